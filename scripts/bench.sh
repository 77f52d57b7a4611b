#!/usr/bin/env bash
# Installs what is missing, builds the bench preset (Release) and runs nuvak_bench. Arguments
# are passed on to it, e.g. scripts/bench.sh --benchmark_filter=Copy
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/deps.sh
cmake --preset bench
cmake --build --preset bench --parallel "$(nproc)"
bin=build/bench/bin/nuvak_bench
if [ ! -x "$bin" ]; then
  echo "bench.sh: nuvak_bench was not built (no bench/*.cc, or Google Benchmark not found)" >&2
  exit 1
fi
# GLib reads G_SLICE before main runs; nuvak_bench refuses to run without it.
G_SLICE=always-malloc exec "$bin" "$@"
