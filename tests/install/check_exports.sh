#!/usr/bin/env bash
# Compares what libnuvak.so exports with what the public headers declare: every NUVAK_API
# function and TypeCode constant must be exported, and nothing else the library defines may be
# (the objects are built with hidden visibility, so an extra export is a leaked internal).
# Usage: check_exports.sh LIBRARY HEADER...
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: $0 LIBRARY HEADER..." >&2; exit 2; }
lib=$1
shift

scratch=$(mktemp -d "${TMPDIR:-/tmp}/nuvak-exports.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Declared: the identifier before the first '(' of each NUVAK_API declaration (they may span
# lines; comments and preprocessor lines left out), and NAME_struct for each NUVAK_TC(NAME).
grep -vhE '^[[:space:]]*(//|#)' "$@" | tr '\n' ' ' | grep -oE 'NUVAK_API[^;{(]*\(' |
  sed -E 's/[[:space:]]*\($//; s/.*[^A-Za-z0-9_]//' | grep -v '^__' >"$scratch/declared.raw" || true
cat "$@" | grep -oE '^NUVAK_TC\([A-Za-z0-9_]+\)' | sed -E 's/^NUVAK_TC\((.*)\)$/\1_struct/' \
  >>"$scratch/declared.raw" || true
sort -u "$scratch/declared.raw" >"$scratch/declared"

# Exported: defined dynamic symbols, leaving out what the toolchain adds to every library.
nm -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' |
  grep -vE '^(_init|_fini|_edata|_end|__bss_start|_ITM_.*|__gmon_start__|__asan.*|__odr_asan.*|__ubsan.*|__sanitizer.*|__lsan.*|__sancov.*)$' |
  sort -u >"$scratch/exported"

declared_count=$(wc -l <"$scratch/declared")
[ "$declared_count" -gt 0 ] || { echo "check_exports: no declarations found in $*" >&2; exit 2; }

missing=$(comm -23 "$scratch/declared" "$scratch/exported")
extra=$(comm -13 "$scratch/declared" "$scratch/exported")
status=0
if [ -n "$missing" ]; then
  echo "check_exports: declared in the headers but not exported by $(basename "$lib"):" >&2
  sed 's/^/  /' <<<"$missing" >&2
  status=1
fi
if [ -n "$extra" ]; then
  echo "check_exports: exported by $(basename "$lib") but not declared in the headers:" >&2
  sed 's/^/  /' <<<"$extra" >&2
  status=1
fi
[ $status -eq 0 ] && echo "check_exports: all $declared_count public symbols exported, nothing else"
exit $status
