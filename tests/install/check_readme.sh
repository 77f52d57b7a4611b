#!/usr/bin/env bash
# Builds every C and C++ block of README.md against installed headers, with the warnings the
# project builds with as errors, and runs each one: a reader who copies a block gets code that
# compiles and does what the text says. Called by check_install.sh once it has installed.
#
# A block fenced as ```c is built as C99, one fenced as ```cpp as C++17; other blocks are left
# alone. A block that defines main is a whole program, built as it stands. Any other block is a
# fragment and must be led by an HTML comment naming a preamble defined below, on the line just
# before its fence (blank lines between are allowed):
#
#   <!-- fragment: any -->
#   ```c
#   CORBA_sequence_octet *bytes = Nuvak_cdr_encode(any, &ev);
#   ```
#
# The fragment is then compiled as the body of main, between the preamble's opening (headers it
# includes, the variables it declares) and its closing (what frees them), and run too.
set -euo pipefail

readme= prefix= libdir=lib cc=cc cxx=c++ cflags= pkg_config=pkg-config work=
for arg in "$@"; do
  case $arg in
    --readme=*) readme=${arg#*=} ;;
    --prefix=*) prefix=${arg#*=} ;;
    --libdir=*) libdir=${arg#*=} ;;
    --cc=*) cc=${arg#*=} ;;
    --cxx=*) cxx=${arg#*=} ;;
    --cflags=*) cflags=${arg#*=} ;;
    --pkg-config=*) pkg_config=${arg#*=} ;;
    --work=*) work=${arg#*=} ;;
    *) echo "check_readme: unknown argument: $arg" >&2; exit 2 ;;
  esac
done
[ -n "$readme" ] && [ -n "$prefix" ] && [ -n "$work" ] ||
  { echo "check_readme: --readme, --prefix and --work are required" >&2; exit 2; }

# The preambles: each prints the lines before a fragment (open) and after it (close).
preamble_open() {
  case $1 in
    env) # an environment, and the headers a fragment that reports errors uses
      cat <<'EOF'
#include <stdio.h>
#include <string.h>
#include <nuvak/dynamic-any.h>
int main(void) {
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
EOF
      ;;
    any) # the same, and `any`: an any of the README's first example, Person { 42, "Ada" }
      preamble_open env
      cat <<'EOF'
  CORBA_any *any = Nuvak_any_from_string(
      NULL, "struct Person \"IDL:demo/Person:1.0\" { long age; string name; } { age: 42, name: \"Ada\" }",
      &ev);
  if (ev._major != CORBA_NO_EXCEPTION)
    return 1;
EOF
      ;;
    *) return 1 ;;
  esac
}
preamble_close() {
  case $1 in
    env)
      cat <<'EOF'
  if (ev._major != CORBA_NO_EXCEPTION)
    return 1;
  return 0;
}
EOF
      ;;
    any)
      echo '  CORBA_free(any);'
      preamble_close env
      ;;
    *) return 1 ;;
  esac
}

# Splits the README into blocks: work/block-N.{c,cpp}, and work/block-N.pre naming the preamble
# of a fragment. Prints "N LANG LINE" for each block.
awk -v dir="$work" '
  skipping { if (/^```$/) skipping = 0; next }
  /^<!-- fragment: [A-Za-z0-9_-]+ -->$/ { pre = $3; next }
  !inside && /^```(c|cpp)$/ {
    inside = 1; n++; lang = substr($0, 4); file = dir "/block-" n "." lang
    printf "" >file
    if (pre != "") { print pre >(dir "/block-" n ".pre"); close(dir "/block-" n ".pre") }
    print n, lang, NR; pre = ""; next
  }
  inside && /^```$/ { inside = 0; close(file); next }
  inside { print >file; next }
  /^```/ { skipping = 1; pre = ""; next }
  /^[[:space:]]*$/ { next }
  { pre = "" }
' "$readme" >"$work/blocks.txt"

read -r -a pc_flags <<<"$("$pkg_config" --cflags --libs nuvak)"
read -r -a extra_flags <<<"$cflags"
count=0
while read -r n lang line; do
  src=$work/block-$n.$lang
  if grep -qE '\bmain[[:space:]]*\(' "$src"; then
    what="program"
    prog=$src
  else
    [ -f "$work/block-$n.pre" ] || {
      echo "check_readme: README.md:$line: a fragment needs a <!-- fragment: NAME --> line before it" >&2
      exit 1
    }
    pre=$(cat "$work/block-$n.pre")
    what="fragment ($pre)"
    prog=$work/wrapped-$n.$lang
    {
      preamble_open "$pre" || { echo "check_readme: README.md:$line: no preamble $pre" >&2; exit 1; }
      echo "#line $((line + 1)) \"README.md\""
      cat "$src"
      preamble_close "$pre"
    } >"$prog"
  fi
  echo "== README.md:$line: $lang $what"
  if [ "$lang" = c ]; then
    "$cc" -std=c99 -Wall -Wextra -Werror -pedantic "${extra_flags[@]}" -x c "$prog" \
      -o "$work/block-$n" "${pc_flags[@]}" -Wl,-rpath,"$prefix/$libdir"
  else
    "$cxx" -std=c++17 -Wall -Wextra -Werror -pedantic "${extra_flags[@]}" -x c++ "$prog" \
      -o "$work/block-$n" "${pc_flags[@]}" -Wl,-rpath,"$prefix/$libdir"
  fi
  "$work/block-$n" || { echo "check_readme: README.md:$line: the block exited with $?" >&2; exit 1; }
  count=$((count + 1))
done <"$work/blocks.txt"

[ "$count" -gt 0 ] || { echo "check_readme: no C or C++ block found in $readme" >&2; exit 1; }
echo "check_readme: $count blocks built and run"
