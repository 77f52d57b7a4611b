#!/usr/bin/env bash
# Fuzzes for long and keeps what it finds: builds the fuzz preset, then runs the harnesses
# (every fuzz/<name>/, or the names given) side by side, each for FUZZ_SECONDS (default 3600).
#
#   scripts/fuzz.sh [NAME...]
#
#   FUZZ_SECONDS=N   how long each harness runs (default 3600; 28800 is a night)
#   FUZZ_CORPUS=DIR  where the corpora live and grow (default ~/.cache/nuvak-fuzz): DIR/NAME/
#                    holds the inputs worth keeping, fed back in on the next run together with
#                    the seeds in fuzz/corpus/NAME/; DIR/artifacts/NAME/ the inputs that failed;
#                    DIR/logs/NAME.log each run's log
#   JOBS=N           cores to use (default nproc): with more cores than harnesses each harness
#                    runs that share of fuzzing processes (libFuzzer's -fork)
#
# The exit status is non-zero when any harness found a crash, leak, timeout or out-of-memory.
# Copy an input worth keeping for everyone into fuzz/corpus/NAME/; scripts/test.sh fuzzes only
# briefly, over those seeds.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
seconds=${FUZZ_SECONDS:-3600}
corpus=${FUZZ_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/nuvak-fuzz}

bash scripts/deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --parallel "$jobs"

if [ $# -gt 0 ]; then
  names=("$@")
else
  mapfile -t names < <(grep . build/fuzz/fuzzers.txt)
fi
[ ${#names[@]} -gt 0 ] || { echo "fuzz: no harness was built (expected fuzz/<name>/*.cc)" >&2; exit 1; }
for name in "${names[@]}"; do
  [ -x "build/fuzz/bin/fuzz_$name" ] || { echo "fuzz: no harness '$name'" >&2; exit 2; }
done

workers=$((jobs / ${#names[@]}))
[ $workers -ge 1 ] || workers=1

mkdir -p "$corpus/logs"
echo "fuzz: ${names[*]} for ${seconds}s each; corpora in $corpus/"

pids=()
for name in "${names[@]}"; do
  mkdir -p "$corpus/$name" "$corpus/artifacts/$name"
  args=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1
        -artifact_prefix="$corpus/artifacts/$name/")
  [ $workers -gt 1 ] && args+=(-fork="$workers")
  [ -f "fuzz/$name.dict" ] && args+=(-dict="fuzz/$name.dict")
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  # New inputs go into the first directory, the kept corpus.
  G_SLICE=always-malloc G_DEBUG=gc-friendly \
    "build/fuzz/bin/fuzz_$name" "${args[@]}" "$corpus/$name" "${seeds[@]}" \
    </dev/null >"$corpus/logs/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    runs=$(awk '/^stat::number_of_executed_units/ {print ", " $2 " runs"}' "$corpus/logs/$name.log")
    echo "fuzz: $name clean, $(find "$corpus/$name" -type f | wc -l) inputs kept$runs"
  else
    failed=1
    tail -n 40 "$corpus/logs/$name.log" >&2
    echo "fuzz: $name failed; inputs in $corpus/artifacts/$name/, log in $corpus/logs/$name.log" >&2
  fi
done
exit $failed
