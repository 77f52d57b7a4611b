#!/usr/bin/env bash
# No C++ exception may cross the library's C API, so the objects built without exceptions must
# not call anything that throws either: operator new (the standard containers), the standard
# library's throw helpers and the exception runtime must not be among the symbols they need.
# Usage: check_no_exceptions.sh OBJECT...
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 OBJECT..." >&2; exit 2; }

failed=0
for obj in "$@"; do
  bad=$(nm -u "$obj" | awk '{print $NF}' | sed 's/@.*//' |
    grep -E '^(_Znw|_Zna|_ZSt[0-9]+__throw_|__cxa_(throw|rethrow|allocate_exception|begin_catch|end_catch)$|__gxx_personality)' ||
    true)
  if [ -n "$bad" ]; then
    echo "$(basename "$obj") needs symbols that throw or catch C++ exceptions:" >&2
    c++filt <<<"$bad" | sed 's/^/  /' >&2
    failed=1
  fi
done
[ $failed -eq 0 ] || exit 1
echo "$# objects need nothing of the C++ exception machinery"
