#!/usr/bin/env bash
# Builds and tests every configuration:
#   - x86-64, i386, asan and asan-i386 presets: configure, build, ctest
#   - tsan preset: the thread tests (Threads*) under ThreadSanitizer
#   - the x86-64 unit tests again under valgrind memcheck
#   - the format check and clang-tidy's bug-prone checks over the library
#   - the fuzz harnesses (one per fuzz/<name>/ directory), side by side, each for FUZZ_SECONDS
#     (default 30) over a copy of its seed corpus fuzz/corpus/<name>/; scripts/fuzz.sh fuzzes
#     for hours and keeps what it finds
# Every step runs even when an earlier one failed (unless what it needs is missing); the exit
# status is non-zero when any step failed.
#
# The builds and their test runs go one after the other, each using every core (JOBS, default
# nproc); beside them run the steps that need no build or only a finished one (the format and
# tidy checks, valgrind, the fuzzers), so that no core waits on a step that uses one. Each step's
# output is printed whole when it ends, and kept in build/test-logs/.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
fuzz_seconds=${FUZZ_SECONDS:-30}
presets=(x86-64 i386 asan asan-i386 tsan)

logs=build/test-logs
state=$logs/.state
rm -rf "$logs"
mkdir -p "$state"

banner() { printf '\n===== %s\n' "$*"; }

# Each step's result is a file in $state, named so that sorting them gives the order of the
# summary: the key (two digits) and the step's name, holding "STATUS SECONDS".
slug() { printf '%s' "$1" | tr -c 'A-Za-z0-9._-' '_'; }

# record KEY NAME STATUS SECONDS
record() {
  printf '%s %s\n' "$3" "$4" >"$state/$1 $(slug "$2").result"
  printf '%s\n' "$2" >"$state/$1 $(slug "$2").name"
}

# show NAME LOG: prints the step's banner and output in one piece, whatever else is running.
show() {
  (
    flock 9
    banner "$1"
    cat "$2"
  ) 9>"$state/print.lock"
}

# step KEY NAME COMMAND...: runs the command with its output in build/test-logs/NAME.log,
# records PASS or FAIL and prints the output; returns the command's status.
step() {
  local key=$1 name=$2 log start status
  shift 2
  log=$logs/$(slug "$name").log
  echo "----- started: $name"
  start=$(date +%s)
  "$@" >"$log" 2>&1 </dev/null
  status=$?
  if [ $status -eq 0 ]; then
    record "$key" "$name" PASS $(($(date +%s) - start))
  else
    echo "test.sh: step '$name' failed (exit $status)" >>"$log"
    record "$key" "$name" FAIL $(($(date +%s) - start))
  fi
  show "$name" "$log"
  return $status
}

# fail_now KEY NAME MESSAGE and skip KEY NAME REASON: steps that cannot run.
fail_now() {
  printf '%s\n' "$3" >"$logs/$(slug "$2").log"
  record "$1" "$2" FAIL 0
  show "$2" "$logs/$(slug "$2").log"
}
skip() {
  printf 'skipped: %s\n' "$3" >"$logs/$(slug "$2").log"
  record "$1" "$2" SKIP 0
  show "$2" "$logs/$(slug "$2").log"
}

# mark WHAT ok|fail and await WHAT: how the steps beside the builds learn that one is done.
mark() { echo "$2" >"$state/$1.done"; }
await() {
  while [ ! -f "$state/$1.done" ]; do sleep 1; done
  [ "$(cat "$state/$1.done")" = ok ]
}

summary() {
  banner "summary"
  local passed=0 failed=0 f status seconds
  for f in "$state"/*.result; do
    [ -e "$f" ] || continue
    read -r status seconds <"$f"
    printf '%-5s %-28s %5ss\n' "$status" "$(cat "${f%.result}.name")" "$seconds"
    case $status in
      PASS) passed=$((passed + 1)) ;;
      FAIL) failed=$((failed + 1)) ;;
    esac
  done
  echo
  echo "steps: $passed passed, $failed failed"
  [ $failed -eq 0 ]
}

# --- dependencies ---

if ! step 00 "dependencies" bash scripts/deps.sh; then
  summary
  exit 1
fi

# --- configure, build and test each preset ---

build_preset() {
  # The x86-64 unit tests run as 16 ctest tests here, as the other presets' do: one process per
  # case costs that run most of its time on a machine of two cores (a failing case is still
  # named in the output).
  local shards=()
  [ "$1" = x86-64 ] && shards=(-DNUVAK_TEST_SHARDS=16)
  cmake --preset "$1" "${shards[@]}" && cmake --build --preset "$1" --parallel "$jobs"
}

builds() {
  local i=10 p
  for p in "${presets[@]}"; do
    if step $i "build $p" build_preset "$p"; then
      mark "$p" ok
      step $((i + 1)) "ctest $p" ctest --preset "$p" --parallel "$jobs" --output-on-failure
    else
      mark "$p" fail
      skip $((i + 1)) "ctest $p" "the build failed"
    fi
    i=$((i + 2))
  done
  if step 50 "build fuzz" build_preset fuzz; then
    mark fuzz ok
  else
    mark fuzz fail
  fi
}

# --- valgrind memcheck over the x86-64 unit tests ---

# The cases are split into JOBS shards, each its own valgrind process; any shard's failure
# fails the step, and its output is shown.
run_valgrind() {
  local bin=build/x86-64/bin/nuvak_tests i status=0 pids=()
  if [ ! -x "$bin" ]; then
    echo "valgrind: $bin was not built" >&2
    return 1
  fi
  for ((i = 0; i < jobs; i++)); do
    G_SLICE=always-malloc G_DEBUG=gc-friendly GTEST_DEATH_TEST_STYLE=threadsafe \
      GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$i \
      valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect \
      --errors-for-leak-kinds=definite,indirect --error-exitcode=99 --num-callers=30 \
      --suppressions=scripts/valgrind.supp \
      "$bin" --gtest_filter=-*DeathTest* --gtest_brief=1 >"$state/valgrind.$i" 2>&1 &
    pids+=($!)
  done
  for ((i = 0; i < jobs; i++)); do
    if wait "${pids[$i]}"; then
      echo "valgrind: shard $((i + 1)) of $jobs clean"
      grep -E '== (ERROR SUMMARY|All heap blocks|   definitely lost)' "$state/valgrind.$i" || true
    else
      status=1
      echo "valgrind: shard $((i + 1)) of $jobs failed:"
      cat "$state/valgrind.$i"
    fi
  done
  return $status
}

valgrind_step() {
  if [ -z "$(find tests -name '*_test.cc' -print -quit 2>/dev/null)" ]; then
    skip 30 "valgrind nuvak_tests" "there are no tests/*_test.cc"
  elif await x86-64; then
    step 30 "valgrind nuvak_tests" run_valgrind
  else
    fail_now 30 "valgrind nuvak_tests" "not run: the x86-64 build failed"
  fi
}

# --- fuzzing ---

# run_fuzzer NAME: runs build/fuzz/bin/fuzz_NAME for fuzz_seconds over a scratch copy of
# fuzz/corpus/NAME/; a crash, leak, timeout or out-of-memory fails it. Crashing inputs are kept
# under build/fuzz/artifacts/NAME/.
run_fuzzer() {
  local name=$1 bin=build/fuzz/bin/fuzz_$1 scratch status
  [ -x "$bin" ] || { echo "fuzz: $bin was not built" >&2; return 1; }
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/nuvak-fuzz-$name.XXXXXX")
  mkdir -p "$scratch/corpus" "$scratch/artifacts"
  if [ -d "fuzz/corpus/$name" ]; then
    cp -R "fuzz/corpus/$name/." "$scratch/corpus/"
  else
    echo "fuzz: no seed corpus fuzz/corpus/$name/, starting empty"
  fi
  local args=(-max_total_time="$fuzz_seconds" -timeout=30 -rss_limit_mb=4096
              -print_final_stats=1 -artifact_prefix="$scratch/artifacts/")
  [ -f "fuzz/$name.dict" ] && args+=(-dict="fuzz/$name.dict")
  echo "fuzz: $name for ${fuzz_seconds}s over $(find "$scratch/corpus" -type f | wc -l) seeds"
  G_SLICE=always-malloc G_DEBUG=gc-friendly \
    "$bin" "${args[@]}" "$scratch/corpus" </dev/null >"$scratch/log" 2>&1
  status=$?
  if [ $status -eq 0 ]; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$scratch/log" || true
  else
    tail -n 80 "$scratch/log" >&2
    mkdir -p "build/fuzz/artifacts/$name"
    cp -R "$scratch/artifacts/." "build/fuzz/artifacts/$name/" 2>/dev/null || true
    cp "$scratch/log" "build/fuzz/artifacts/$name/fuzz.log"
    echo "fuzz: $name failed (exit $status); inputs and log in build/fuzz/artifacts/$name/" >&2
  fi
  rm -rf "$scratch"
  return $status
}

# Each directory fuzz/<name>/ with sources is a harness; building none is a failure, not a skip.
# The harnesses run side by side, each one process.
fuzz_step() {
  local name pids=()
  await fuzz || return 0
  if ! grep -q . build/fuzz/fuzzers.txt 2>/dev/null; then
    fail_now 51 "fuzz" "fuzz: no harness was built (expected fuzz/<name>/*.cc)"
    return 0
  fi
  while read -r name; do
    [ -n "$name" ] || continue
    step 51 "fuzz $name" run_fuzzer "$name" &
    pids+=($!)
  done <build/fuzz/fuzzers.txt
  wait "${pids[@]}"
}

# --- the steps beside the builds ---

beside() {
  step 40 "format check" bash scripts/format-check.sh
  await x86-64 || true # the compile commands tidy reads come with the x86-64 configuration
  if [ -f build/x86-64/compile_commands.json ]; then
    step 41 "tidy check" bash scripts/tidy-check.sh
  else
    fail_now 41 "tidy check" "not run: the x86-64 configuration failed"
  fi
  valgrind_step
}

beside &
beside_pid=$!
fuzz_step &
fuzz_pid=$!
trap 'kill "$beside_pid" "$fuzz_pid" 2>/dev/null' EXIT

builds
wait "$beside_pid" "$fuzz_pid"
trap - EXIT

summary
