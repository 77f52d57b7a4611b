#!/usr/bin/env bash
# Runs nuvak-cdr over a table of invocations and checks each one's exit status, standard output
# and standard error. Usage: nuvak-cdr.sh TOOL GOLDEN-DIR (run by ctest as tool_nuvak_cdr).
set -uo pipefail

tool=${1:?usage: nuvak-cdr.sh TOOL GOLDEN-DIR}
golden=${2:?usage: nuvak-cdr.sh TOOL GOLDEN-DIR}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/nuvak-cdr-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export tool golden scratch

# Damaged inputs: a struct cut inside its last member (a short at offset 236), and a long
# (12 octets) with one octet too many.
head -c 237 "$golden/struct_nested.any.cdr" >"$scratch/truncated.cdr"
{ cat "$golden/long.any.cdr"; printf '\0'; } >"$scratch/trailing.cdr"
{ head -c 14 "$golden/fixed.any.cdr"; printf '\x5f'; } >"$scratch/bad_fixed.cdr"

failures=0
# row NAME STATUS STDOUT STDERR COMMAND: runs COMMAND in bash. STDOUT is the exact text, or
# @FILE for the exact bytes of FILE, or ~TEXT for output that contains TEXT; STDERR is exact.
row() {
  local name=$1 status=$2 out=$3 err=$4 command=$5 got ok=1
  bash -c "$command" >"$scratch/out" 2>"$scratch/err"
  got=$?
  [ "$got" = "$status" ] || { echo "$name: exit status $got, expected $status"; ok=0; }
  case $out in
    @*) cmp -s "$scratch/out" "${out:1}" || { echo "$name: stdout differs from ${out:1}"; ok=0; } ;;
    ~*) grep -qF -- "${out:1}" "$scratch/out" || { echo "$name: stdout lacks '${out:1}'"; ok=0; } ;;
    *) [ "$(cat "$scratch/out")" = "$out" ] || { echo "$name: stdout differs"; ok=0; } ;;
  esac
  [ "$(cat "$scratch/err")" = "$err" ] || { echo "$name: stderr differs"; ok=0; }
  if [ $ok = 1 ]; then
    echo "ok   $name"
  else
    failures=$((failures + 1))
    echo "FAIL $name: $command"
    sed 's/^/  stdout: /' "$scratch/out" | head -20
    sed 's/^/  stderr: /' "$scratch/err" | head -20
  fi
}

usage_hint="Try 'nuvak-cdr --help'."
# struct_nested.any.cdr as text: its type, then its value.
nested_type='struct Nested "IDL:Golden/Nested:1.0" { octet o; struct Point "IDL:Golden/Point:1.0" { long x; long y; } p; double d; string s; short h; }'
nested_value='{ o: 127, p: { x: 1, y: -1 }, d: 0.5, s: "nested", h: -3 }'
nested="$nested_type $nested_value"
export nested_type nested_value

row "print a good file" 0 "$nested" "" \
  '"$tool" print "$golden/struct_nested.any.cdr"'
row "print several files, one line each in order, led by its name" 0 \
  "$(printf '%s\n' "$golden/long.any.cdr:long 16909060" "$golden/wstring.any.cdr:wstring L\"ab\"" "$golden/union_enum_none.any.cdr:union UEnum \"IDL:Golden/UEnum:1.0\" switch (enum Color \"IDL:Golden/Color:1.0\" { red, green, blue }) { case red: long r; case green: string g; } { _d: blue }")" "" \
  '"$tool" print "$golden/long.any.cdr" "$golden/wstring.any.cdr" "$golden/union_enum_none.any.cdr"'
row "print several files with -h: no names" 0 "$(printf '%s\n' 'long 16909060' 'void ()')" "" \
  '"$tool" print -h "$golden/long.any.cdr" "$golden/void.any.cdr"'
row "print several files with --no-filename after them" 0 "$(printf '%s\n' 'long 16909060' 'void ()')" "" \
  '"$tool" print "$golden/long.any.cdr" "$golden/void.any.cdr" --no-filename'
row "print standard input among files: named standard input" 0 \
  "$(printf '%s\n' "$golden/long.any.cdr:long 16909060" 'standard input:void ()')" "" \
  '"$tool" print "$golden/long.any.cdr" - <"$golden/void.any.cdr"'
# --indent breaks the type and the value into lines; with several files each line is named.
indented='union UEnum "IDL:Golden/UEnum:1.0" switch (enum Color "IDL:Golden/Color:1.0" {
  red,
  green,
  blue
}) {
  case red: long r;
  case green: string g;
} {
  _d: blue
}'
export indented
row "print --indent 2" 0 "$indented" "" \
  '"$tool" print --indent 2 "$golden/union_enum_none.any.cdr"'
row "print --indent 2 of several files: every line named" 0 \
  "$(printf '%s\n' "$golden/long.any.cdr:long 16909060"; sed "s|^|$golden/union_enum_none.any.cdr:|" <<<"$indented")" "" \
  '"$tool" print "$golden/long.any.cdr" --indent 2 "$golden/union_enum_none.any.cdr"'
row "print --indent 0: one line" 0 "long 16909060" "" \
  '"$tool" print --indent 0 "$golden/long.any.cdr"'
row "print --indent without a number" 2 "" \
  "$(printf 'nuvak-cdr: print: --indent needs a number of spaces, 0 to 1024\n%s' "$usage_hint")" \
  '"$tool" print --indent x "$golden/long.any.cdr"'
row "encode has no --indent" 2 "" \
  "$(printf "nuvak-cdr: encode: unknown option '--indent'\n%s" "$usage_hint")" \
  '"$tool" encode --indent 2 long 5'
row "print a truncated file: the offset of the member cut short" 1 "" \
  "nuvak-cdr: $scratch/truncated.cdr: offset 236: IDL:omg.org/CORBA/MARSHAL:1.0: cut short" \
  '"$tool" print "$scratch/truncated.cdr"'
row "print goes on after a bad file and still fails" 1 \
  "$(printf '%s\n' "$golden/long.any.cdr:long 16909060" "$golden/void.any.cdr:void ()")" \
  "nuvak-cdr: $scratch/trailing.cdr: offset 12: IDL:omg.org/CORBA/MARSHAL:1.0: bytes left after the value" \
  '"$tool" print "$golden/long.any.cdr" "$scratch/trailing.cdr" "$golden/void.any.cdr"'
row "print an empty file" 1 "" "nuvak-cdr: /dev/null: offset 0: IDL:omg.org/CORBA/MARSHAL:1.0: cut short" \
  '"$tool" print /dev/null'
row "print a fixed value" 0 "fixed<5, 2> 123.45" "" '"$tool" print "$golden/fixed.any.cdr"'
row "print a fixed value whose sign is no sign" 1 "" \
  "nuvak-cdr: $scratch/bad_fixed.cdr: offset 12: IDL:omg.org/CORBA/MARSHAL:1.0: a fixed value with a bad digit or sign" \
  '"$tool" print "$scratch/bad_fixed.cdr"'
row "print a file that does not exist" 1 "" \
  "nuvak-cdr: $scratch/absent.cdr: No such file or directory" \
  '"$tool" print "$scratch/absent.cdr"'
row "print standard input" 0 "$nested" "" \
  '"$tool" print - <"$golden/struct_nested.any.cdr"'
row "print bad standard input" 1 "" \
  "nuvak-cdr: standard input: offset 236: IDL:omg.org/CORBA/MARSHAL:1.0: cut short" \
  '"$tool" print -- - <"$scratch/truncated.cdr"'
row "print --value" 0 "sequence<long> [10, 20, -30]" "" \
  '"$tool" print --value "sequence<long>" "$golden/seq_long.value.cdr"'
row "print --value of a different type" 1 "" \
  "nuvak-cdr: $golden/long.value.cdr: offset 4: IDL:omg.org/CORBA/MARSHAL:1.0: a length or count past the end of the input" \
  '"$tool" print --value string "$golden/long.value.cdr"'
row "print --value with a type that does not read" 1 "" \
  "nuvak-cdr: TYPE-TEXT: offset 0: IDL:nuvak/ParseError:1.0: unknown type name" \
  '"$tool" print --value strin "$golden/long.value.cdr"'
row "encode writes what the peer writes" 0 "@$golden/struct_nested.any.cdr" "" \
  '"$tool" encode "$nested_type" "$nested_value"'
row "encode --value" 0 "@$golden/seq_string.value.cdr" "" \
  '"$tool" encode --value "sequence<string>" "[\"a\", \"\", \"ccc\"]"'
# Short inputs whose values take no octets but whose text would pass the output limit: each is
# refused at once (the timeout turns a text built up to the limit into a failure).
hostile="$golden/../hostile"
for f in chain30 seq_null seq_void_struct array_null seq_empty_array seq_seq_null \
  seq_seq_null_many; do
  export f hostile
  row "print $f.any.cdr: its text is past the limit" 1 "" \
    "nuvak-cdr: $hostile/$f.any.cdr: IDL:omg.org/CORBA/IMP_LIMIT:1.0" \
    'timeout 20 "$tool" print "$hostile/$f.any.cdr"'
done
# Parts of one name that alternate are declared afresh each time the text returns to one: a few
# such returns print, but shadowed20's 42 parts would be declared 3^20 times and are refused at
# once (unbounded, the text would reach the limit only after seconds).
row "print shadowed20.any.cdr: its parts are declared again too often" 1 "" \
  "nuvak-cdr: $hostile/shadowed20.any.cdr: IDL:omg.org/CORBA/IMP_LIMIT:1.0" \
  'timeout 2 "$tool" print "$hostile/shadowed20.any.cdr"'
shadow_type="struct Top { struct N { long a; } x; struct N { short b; } y; struct N { long a; } z; }"
shadow_value="{ x: { a: 1 }, y: { b: 2 }, z: { a: 3 } }"
export shadow_type shadow_value
row "encode then print a type whose parts shadow each other" 0 "$shadow_type $shadow_value" "" \
  '"$tool" encode "$shadow_type" "$shadow_value" | "$tool" print -'
row "print a short sequence of empty structs" 0 \
  "sequence<struct S { void v; }> [{ v: () }, { v: () }, { v: () }]" "" \
  '"$tool" encode "sequence<struct S { void v; }>" "[{ v: () }, { v: () }, { v: () }]" | "$tool" print -'
row "encode then print: the same text back" 0 "$nested" "" \
  '"$tool" encode "$nested_type" "$nested_value" | "$tool" print -'
row "encode --value then print --value" 0 'wstring L"caf\u00e9"' "" \
  '"$tool" encode --value wstring "L\"caf\\u00e9\"" | "$tool" print --value wstring -'
row "encode a value that does not read" 1 "" \
  "nuvak-cdr: VALUE-TEXT: offset 5: IDL:nuvak/ParseError:1.0: expected an integer" \
  '"$tool" encode "struct P { long x; }" "{ x: 1.5 }"'
row "encode a value no peer reads back" 1 "" \
  "nuvak-cdr: encode: IDL:omg.org/CORBA/MARSHAL:1.0: a boolean other than 0 or 1" \
  '"$tool" encode boolean 2'
row "encode a length too large for an array" 1 "" \
  "nuvak-cdr: TYPE-TEXT: offset 12: IDL:nuvak/ParseError:1.0: number out of range" \
  '"$tool" encode "array<long, 4294967296>" "[]"'
row "no command" 2 "" "$(printf 'nuvak-cdr: no command given\n%s' "$usage_hint")" '"$tool"'
row "unknown command" 2 "" "$(printf "nuvak-cdr: unknown command 'show'\n%s" "$usage_hint")" \
  '"$tool" show x.cdr'
row "print without a file" 2 "" \
  "$(printf 'nuvak-cdr: print: no FILE given (- reads standard input)\n%s' "$usage_hint")" \
  '"$tool" print'
row "print --value without its type" 2 "" \
  "$(printf 'nuvak-cdr: print: --value needs a TYPE-TEXT\n%s' "$usage_hint")" \
  '"$tool" print --value'
row "print with an unknown option" 2 "" \
  "$(printf "nuvak-cdr: print: unknown option '-x'\n%s" "$usage_hint")" \
  '"$tool" print -x "$golden/long.any.cdr"'
row "encode with one argument" 2 "" \
  "$(printf 'nuvak-cdr: encode: needs a TYPE-TEXT and a VALUE-TEXT\n%s' "$usage_hint")" \
  '"$tool" encode long'
row "--help" 0 "~Exit status: 0 when every input was read, 1 for bad data" "" '"$tool" --help'
row "--help after a command's operands" 0 "~Exit status:" "" '"$tool" encode long 5 --help'

# Options stand anywhere before a --; an unknown one is named wherever it stands.
for place in '--bogus long 5' 'long --bogus 5' 'long 5 --bogus' '--value --bogus long 5'; do
  row "encode with an unknown option: encode $place" 2 "" \
    "$(printf "nuvak-cdr: encode: unknown option '--bogus'\n%s" "$usage_hint")" \
    "\"\$tool\" encode $place"
done
row "print with an unknown option after a file" 2 "" \
  "$(printf "nuvak-cdr: print: unknown option '--bogus'\n%s" "$usage_hint")" \
  '"$tool" print "$golden/long.any.cdr" --bogus'
row "print --value after the files, without its type" 2 "" \
  "$(printf 'nuvak-cdr: print: --value needs a TYPE-TEXT\n%s' "$usage_hint")" \
  '"$tool" print "$golden/long.any.cdr" --value'
row "print --value after the files" 0 "sequence<long> [10, 20, -30]" "" \
  '"$tool" print "$golden/seq_long.value.cdr" --value "sequence<long>"'
# A VALUE-TEXT may begin with a single -: a negative number, -inf.
row "encode a negative value, --value after it" 0 "long -5" "" \
  '"$tool" encode long -5 --value | "$tool" print --value long -'
row "encode -inf after --" 0 "double -inf" "" '"$tool" encode -- double -inf | "$tool" print -'

# JSON: the wrapped form of an encapsulated any, the value alone with its type given, and back.
row "print --json a good file" 0 \
  '{"type":"struct Nested \"IDL:Golden/Nested:1.0\" { octet o; struct Point \"IDL:Golden/Point:1.0\" { long x; long y; } p; double d; string s; short h; }","value":{"o":127,"p":{"x":1,"y":-1},"d":0.5,"s":"nested","h":-3}}' "" \
  '"$tool" print --json "$golden/struct_nested.any.cdr"'
row "print --json --indent 2 --value" 0 "$(printf '[\n  10,\n  20,\n  -30\n]')" "" \
  '"$tool" print --json --indent 2 --value "sequence<long>" "$golden/seq_long.value.cdr"'
row "encode --json, then print it as text" 0 'sequence<struct P { long x; string s; }> [{ x: -1, s: "a" }]' "" \
  '"$tool" encode --json "sequence<struct P { long x; string s; }>" '"'"'[{"s":"a","x":-1}]'"'"' | "$tool" print -'
row "encode --json a value that does not fit" 1 "" \
  "nuvak-cdr: VALUE-TEXT: offset 4: IDL:nuvak/ParseError:1.0: expected an integer at [1]" \
  '"$tool" encode --json "sequence<long>" '"'"'[1, "x"]'"'"''

# IDL files: types named by scoped name or repository id, -I and -D, the types command.
mkdir -p "$scratch/idl"
cat >"$scratch/idl/shapes.idl" <<'IDL'
#include <common.idl>
module Shapes {
  struct Point { Coord x, y; };
  typedef sequence<Point, LIMIT> Path;
};
IDL
mkdir -p "$scratch/idl/inc"
printf '#pragma prefix "acme.com"\ntypedef long Coord;\n' >"$scratch/idl/inc/common.idl"
idl_opts='--idl "$scratch/idl/shapes.idl" -I "$scratch/idl/inc" -D LIMIT=4'
path_type='typedef sequence<struct Point "IDL:Shapes/Point:1.0" { typedef long Coord "IDL:acme.com/Coord:1.0" x; Coord y; }, 4> Path "IDL:Shapes/Path:1.0"'
row "encode and print a value through its IDL type, by scoped name and by id" 0 \
  "$path_type [{ x: 1, y: 2 }]" "" \
  '"$tool" '"$idl_opts"' encode --value ::Shapes::Path "[{ x: 1, y: 2 }]" >"$scratch/path.cdr" &&
   "$tool" '"$idl_opts"' print --value IDL:Shapes/Path:1.0 "$scratch/path.cdr"'
row "IDL options among the command's" 0 "$path_type [{ x: 1, y: 2 }]" "" \
  '"$tool" print --value Shapes::Path -I"$scratch/idl/inc" --idl "$scratch/idl/shapes.idl" -DLIMIT=4 "$scratch/path.cdr"'
row "types prints each type on a line" 0 \
  "$(printf '%s\n%s\n%s' 'typedef long Coord "IDL:acme.com/Coord:1.0"' 'struct Point "IDL:Shapes/Point:1.0" { typedef long Coord "IDL:acme.com/Coord:1.0" x; Coord y; }' "$path_type")" "" \
  '"$tool" -I "$scratch/idl/inc" -D LIMIT=4 types "$scratch/idl/shapes.idl"'
row "an IDL error names its place" 1 "" \
  "nuvak-cdr: $scratch/idl/shapes.idl:4:27: 'LIMIT' is not declared" \
  '"$tool" -I "$scratch/idl/inc" types "$scratch/idl/shapes.idl"'
row "--idl without its FILE" 2 "" "$(printf 'nuvak-cdr: --idl needs a FILE\n%s' "$usage_hint")" \
  '"$tool" print --idl'

# Output that cannot be written is reported once, with status 1.
full="nuvak-cdr: standard output: No space left on device"
row "--help to a full disk" 1 "" "$full" '"$tool" --help >/dev/full'
row "print --help to a full disk" 1 "" "$full" '"$tool" print --help >/dev/full'
row "print to a full disk" 1 "" "$full" '"$tool" print "$golden/long.any.cdr" >/dev/full'
row "encode to a full disk" 1 "" "$full" '"$tool" encode "sequence<long>" "[$(seq -s, 1 5000)]" >/dev/full'

if [ $failures -ne 0 ]; then
  echo "nuvak-cdr.sh: $failures invocations failed" >&2
  exit 1
fi
echo "nuvak-cdr.sh: all invocations as expected"
