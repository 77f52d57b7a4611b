#!/usr/bin/env bash
# Runs clang-tidy's bug-prone checks (.clang-tidy) over the library sources, with the compile
# commands of the x86-64 build (configure that preset first). Changes nothing.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

clang_tidy=${CLANG_TIDY:-clang-tidy}
command -v "$clang_tidy" >/dev/null || clang_tidy=clang-tidy-14
command -v "$clang_tidy" >/dev/null || { echo "tidy-check: clang-tidy not found" >&2; exit 2; }
db=build/x86-64/compile_commands.json
[ -f "$db" ] || { echo "tidy-check: $db is missing; run: cmake --preset x86-64" >&2; exit 2; }

# The build's link-time optimisation flags are GCC's, which clang does not parse: they go from
# the copy of the compile commands that clang-tidy reads.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -e 's/ -flto=auto//g' -e 's/ -ffat-lto-objects//g' "$db" >"$work/compile_commands.json"

mapfile -t files < <(ls orb/*.cpp memory/*.cpp text/*.cpp cdr/*.cpp idl/*.cpp dynany/*.cpp)
"$clang_tidy" -p "$work" --quiet "${files[@]}"
echo "tidy-check: ${#files[@]} files clean"
