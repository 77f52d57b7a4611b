#!/usr/bin/env bash
# No C++ exception may cross the library's C API, so the library must neither throw nor call
# anything that throws: operator new (the standard containers), the standard library's throw
# helpers, and the exception runtime must not be among the symbols libnuvak.so needs.
# Usage: check_no_exceptions.sh LIBRARY
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 LIBRARY" >&2; exit 2; }

needed=$(nm -u "$1" | awk '{print $NF}' | sed 's/@.*//')
bad=$(grep -E '^(_Znw|_Zna|_ZSt[0-9]+__throw_|__cxa_(throw|rethrow|allocate_exception|begin_catch|end_catch)$|__gxx_personality)' \
  <<<"$needed" || true)
if [ -n "$bad" ]; then
  echo "libnuvak needs symbols that throw or catch C++ exceptions:" >&2
  c++filt <<<"$bad" | sed 's/^/  /' >&2
  exit 1
fi
echo "no symbol of the C++ exception machinery is needed"
