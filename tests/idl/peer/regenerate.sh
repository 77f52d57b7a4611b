#!/usr/bin/env bash
# Regenerates the golden TypeCodes of the IDL corpus from the peer ORB: for every file its IDL
# compiler accepts, that file's C++ stubs, linked with those of the files it includes, are built
# with write_typecodes.cc, which writes each _tc_ constant of the file as a CDR encapsulation
# (NAME.tc: one line per constant, its C++ name and the bytes in hex). Also writes accepted.txt
# (each file accepted, and -D__OMNIIDL__ when it parses only with that macro) and refused.txt.
# The golden set's own recursive.idl (recursive types) gives recursive.tc the same way,
# recursive-rebuilt.tc (the same TypeCodes made again by the peer, see write_typecodes.cc) and
# recursive.values: a sample value of each of its types as the peer encodes it (write_values.cc).
# Needs the peer (libomniorb4-dev, omniidl) and the omniorb-idl package; the tests do not.
# Usage: regenerate.sh [--own] [OUT-DIR]   (default: tests/data/idl-golden; --own: only
# recursive.idl's files)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
own_only=false
if [ "${1:-}" = --own ]; then
  own_only=true
  shift
fi
out="${1:-$here/../../data/idl-golden}"
mkdir -p "$out"
out="$(cd "$out" && pwd)" # the stubs are built elsewhere
own_idl="$here/../../data/idl-golden/recursive.idl"
idl=/usr/share/idl/omniORB
build="$(mktemp -d "${TMPDIR:-/tmp}/nuvak-idl-golden.XXXXXX")"
trap 'rm -rf "$build"' EXIT
flags=$(pkg-config --cflags omniDynamic4)
libs=$(pkg-config --libs omniDynamic4)
inc=(-I"$idl" -I"$idl/COS")

# The peer's compiler now and then crashes when machines are busy: a crash is tried again.
peer() {
  local rc
  for _ in 1 2 3 4 5; do
    rc=0
    "$@" >/dev/null 2>&1 || rc=$?
    [ "$rc" -lt 128 ] && return "$rc"
  done
  return "$rc"
}

# Every TypeCode constant the objects of one file's stubs define, as write_typecodes.cc's TC_LIST:
# its symbol and its C++ name.
tc_list() {
  paste -d' ' <(nm --defined-only "$@") <(nm -C --defined-only "$@") |
    awk '$2 ~ /^[BDRbdr]$/ && $NF ~ /(^|::)_tc_[A-Za-z0-9_]+$/ {print $3, $NF}' | sort -u -k2 |
    awk '{printf "X(%d, \"%s\", \"%s\") ", NR, $2, $1}' || true
}

# The recursive types: their TypeCodes and sample values.
own() {
  mkdir -p "$build/own"
  cd "$build/own"
  peer omniidl -bcxx -Wba "$own_idl"
  g++ -std=c++17 -O0 -w -I. $flags -c recursiveSK.cc -o recursiveSK.o
  g++ -std=c++17 -O0 -w -I. $flags -c recursiveDynSK.cc -o recursiveDynSK.o
  local list
  list=$(tc_list recursiveDynSK.o recursiveSK.o)
  g++ -std=c++17 -O0 -w -I. $flags "-DTC_LIST=$list" "$here/write_typecodes.cc" recursiveSK.o \
    recursiveDynSK.o -o write_typecodes $libs
  ./write_typecodes >"$out/recursive.tc"
  ./write_typecodes --rebuilt >"$out/recursive-rebuilt.tc"
  g++ -std=c++17 -O0 -w -I. $flags "$here/write_values.cc" recursiveSK.o recursiveDynSK.o \
    -o write_values $libs
  ./write_values >"$out/recursive.values"
}

if $own_only; then
  own
  exit 0
fi

rm -f "$out"/*.tc
: >"$out/accepted.txt"
: >"$out/refused.txt"
accepted=()
for f in "$idl"/*.idl "$idl"/COS/*.idl; do
  rel=${f#"$idl"/}
  if ! peer omniidl -bdump "${inc[@]}" "$f"; then
    echo "$rel" >>"$out/refused.txt"
    continue
  fi
  define=-
  peer omniidl -bdump -U__OMNIIDL__ "${inc[@]}" "$f" || define=-D__OMNIIDL__
  echo "$rel $define" >>"$out/accepted.txt"
  accepted+=("$f")
done

# Stubs of every accepted file in one folder, so that each one's includes resolve; a file whose
# stubs the peer's own library already holds (the CORBA module's) fails to build and is left to it.
cd "$build"
# The COS files' stubs include a header of the peer's own build of them; nothing in it is needed.
: >COS_sysdep.h
for f in "${accepted[@]}"; do peer omniidl -bcxx -Wba "${inc[@]}" "$f" || true; done
ls ./*.cc | xargs -P 8 -I{} sh -c "g++ -std=c++17 -O0 -w -I. $flags -c {} -o {}.o 2>/dev/null || true"

for f in "${accepted[@]}"; do
  name=$(basename "$f" .idl)
  [ -f "${name}SK.cc.o" ] || { : >"$out/$name.tc"; continue; }
  objs=("${name}SK.cc.o" "${name}DynSK.cc.o")
  for dep in $(omniidl -E "${inc[@]}" "$f" | grep -o '^# [0-9]* "[^"]*"' | awk '{print $3}' |
      tr -d '"' | sort -u || true); do
    d=$(basename "$dep" .idl)
    [ "$d" != "$name" ] && [ -f "${d}SK.cc.o" ] && objs+=("${d}SK.cc.o" "${d}DynSK.cc.o")
  done
  list=$(tc_list "${name}DynSK.cc.o" "${name}SK.cc.o")
  [ -n "$list" ] || { : >"$out/$name.tc"; continue; }
  g++ -std=c++17 -O0 -w -I. $flags "-DTC_LIST=$list" \
    "$here/write_typecodes.cc" "${objs[@]}" -o "write_$name" $libs
  "./write_$name" >"$out/$name.tc" || echo "no TypeCodes written for $name" >&2
done

own
