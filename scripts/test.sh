#!/usr/bin/env bash
# Builds and tests every configuration:
#   - x86-64, i386, asan and asan-i386 presets: configure, build, ctest
#   - tsan preset: the thread tests (Threads*) under ThreadSanitizer
#   - the x86-64 unit tests again under valgrind memcheck
#   - the format check and clang-tidy's bug-prone checks over the library
#   - the fuzz harnesses (one per fuzz/<name>/ directory), each for FUZZ_SECONDS over its seed
#     corpus fuzz/corpus/<name>/
# Every step runs even when an earlier one failed (unless what it needs is missing); the exit
# status is non-zero when any step failed.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${FUZZ_SECONDS:-120}
presets=(x86-64 i386 asan asan-i386 tsan)

results=()
failures=0

banner() { printf '\n===== %s\n' "$*"; }

# record NAME STATUS SECONDS
record() {
  results+=("$(printf '%-5s %-28s %5ss' "$2" "$1" "$3")")
  [ "$2" = FAIL ] && failures=$((failures + 1))
  return 0
}

# step NAME COMMAND...: runs the command, records PASS or FAIL; returns its status.
step() {
  local name=$1 start status
  shift
  banner "$name"
  start=$(date +%s)
  "$@"
  status=$?
  if [ $status -eq 0 ]; then
    record "$name" PASS $(($(date +%s) - start))
  else
    echo "test.sh: step '$name' failed (exit $status)" >&2
    record "$name" FAIL $(($(date +%s) - start))
  fi
  return $status
}

skip() {
  banner "$1"
  echo "skipped: $2"
  record "$1" SKIP 0
}

summary() {
  banner "summary"
  printf '%s\n' "${results[@]}"
  local passed=0 failed=0 r
  for r in "${results[@]}"; do
    case $r in
      PASS*) passed=$((passed + 1)) ;;
      FAIL*) failed=$((failed + 1)) ;;
    esac
  done
  echo
  echo "steps: $passed passed, $failed failed"
}

# --- dependencies ---

if ! step "dependencies" bash scripts/deps.sh; then
  summary
  exit 1
fi

# --- configure, build and test each preset ---

build_preset() {
  cmake --preset "$1" && cmake --build --preset "$1" --parallel "$jobs"
}

declare -A built=()
for p in "${presets[@]}"; do
  if step "build $p" build_preset "$p"; then
    built[$p]=1
    step "ctest $p" ctest --preset "$p" --parallel "$jobs" --output-on-failure
  else
    skip "ctest $p" "the build failed"
  fi
done

# --- valgrind memcheck over the x86-64 unit tests ---

run_valgrind() {
  local bin=build/x86-64/bin/nuvak_tests
  if [ ! -x "$bin" ]; then
    echo "valgrind: $bin was not built" >&2
    return 1
  fi
  G_SLICE=always-malloc G_DEBUG=gc-friendly GTEST_DEATH_TEST_STYLE=threadsafe \
    valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=definite,indirect --error-exitcode=99 --num-callers=30 \
    --suppressions=scripts/valgrind.supp \
    "$bin" --gtest_filter=-*DeathTest* --gtest_brief=1
}

if [ -z "$(find tests -name '*_test.cc' -print -quit 2>/dev/null)" ]; then
  skip "valgrind nuvak_tests" "there are no tests/*_test.cc"
elif [ -n "${built[x86-64]:-}" ]; then
  step "valgrind nuvak_tests" run_valgrind
else
  banner "valgrind nuvak_tests"
  echo "not run: the x86-64 build failed" >&2
  record "valgrind nuvak_tests" FAIL 0
fi

# --- formatting and static checks ---

step "format check" bash scripts/format-check.sh
step "tidy check" bash scripts/tidy-check.sh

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
if step "build fuzz" build_preset fuzz; then
  if ! grep -q . build/fuzz/fuzzers.txt 2>/dev/null; then
    banner "fuzz"
    echo "fuzz: no harness was built (expected fuzz/<name>/*.cc)" >&2
    record "fuzz" FAIL 0
  fi
  while read -r name; do
    [ -n "$name" ] && step "fuzz $name" run_fuzzer "$name"
  done <build/fuzz/fuzzers.txt
fi

summary
[ $failures -eq 0 ]
