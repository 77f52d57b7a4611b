#!/usr/bin/env bash
# Checks that every C and C++ source is formatted as .clang-format says. Changes nothing; to
# fix a file run: clang-format -i FILE
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

clang_format=${CLANG_FORMAT:-clang-format}
command -v "$clang_format" >/dev/null || { echo "format-check: $clang_format not found" >&2; exit 2; }

dirs=()
for d in include orb memory text cdr idl dynany tests bench examples fuzz tools; do
  [ -d "$d" ] && dirs+=("$d")
done
[ ${#dirs[@]} -gt 0 ] || { echo "format-check: no source directories" >&2; exit 2; }

mapfile -d '' files < <(find "${dirs[@]}" -type f \
  \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.c' \) -not -path 'fuzz/corpus/*' \
  -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "format-check: no files to check"; exit 0; }

bad=()
for f in "${files[@]}"; do
  "$clang_format" --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done

if [ ${#bad[@]} -gt 0 ]; then
  for f in "${bad[@]}"; do
    "$clang_format" --dry-run -Werror "$f" 2>&1 | head -20 >&2 || true
  done
  echo "format-check: ${#bad[@]} of ${#files[@]} files need formatting:" >&2
  printf '  %s\n' "${bad[@]}" >&2
  echo "fix with: $clang_format -i ${bad[*]}" >&2
  exit 1
fi
echo "format-check: ${#files[@]} files formatted"
