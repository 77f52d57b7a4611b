#!/usr/bin/env bash
# Installs what is missing, builds the x86-64 preset's example programs and runs each of them.
# JOBS=N builds with N jobs (default: one per core), e.g. JOBS=2 scripts/example.sh.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=${JOBS:-$(nproc)}
case $jobs in
  '' | *[!0-9]* | 0) echo "example.sh: JOBS must be a positive number, not '$jobs'" >&2; exit 2 ;;
esac

bash scripts/deps.sh
cmake --preset x86-64
mapfile -t examples < <(grep -v '^$' build/x86-64/examples.txt || true)
if [ ${#examples[@]} -eq 0 ]; then
  echo "example.sh: there are no examples/*.c" >&2
  exit 1
fi
cmake --build --preset x86-64 --parallel "$jobs" --target "${examples[@]}"

failed=()
for name in "${examples[@]}"; do
  printf '\n===== %s\n' "$name"
  if ! G_SLICE=always-malloc "build/x86-64/bin/$name"; then
    failed+=("$name")
  fi
done

echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "example.sh: failed: ${failed[*]}" >&2
  exit 1
fi
echo "example.sh: all ${#examples[@]} example programs succeeded"
