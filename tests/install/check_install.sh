#!/usr/bin/env bash
# Installs a build tree into a scratch prefix, runs the installed nuvak-cdr, checks the data
# symbols the installed library exports against tests/install/data_symbols.txt, then builds
# tests/install/consumer.c against it with `pkg-config --cflags --libs nuvak` (as PIE and as
# non-PIE) and through find_package(nuvak), builds tests/install/consumer.cpp (the C++
# interface) through find_package(nuvak) and through pkg-config, and runs each program; last, it
# builds and runs every C and C++ block of README.md (check_readme.sh). Run by
# ctest as install_consumer; the options come from CMakeLists.txt.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_dir= config= libdir=lib bindir=bin cc=cc cxx=c++ cflags= pkg_config=pkg-config pkg_config_libdir=
cmake=cmake generator=

for arg in "$@"; do
  case $arg in
    --build-dir=*) build_dir=${arg#*=} ;;
    --config=*) config=${arg#*=} ;;
    --libdir=*) libdir=${arg#*=} ;;
    --bindir=*) bindir=${arg#*=} ;;
    --cc=*) cc=${arg#*=} ;;
    --cxx=*) cxx=${arg#*=} ;;
    --cflags=*) cflags=${arg#*=} ;;
    --pkg-config=*) pkg_config=${arg#*=} ;;
    --pkg-config-libdir=*) pkg_config_libdir=${arg#*=} ;;
    --cmake=*) cmake=${arg#*=} ;;
    --generator=*) generator=${arg#*=} ;;
    *) echo "check_install: unknown argument: $arg" >&2; exit 2 ;;
  esac
done
[ -n "$build_dir" ] || { echo "check_install: --build-dir is required" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/nuvak-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

step() { echo "== $*"; }

step "install into $prefix"
install_args=(--install "$build_dir" --prefix "$prefix")
[ -n "$config" ] && install_args+=(--config "$config")
"$cmake" "${install_args[@]}"

for f in include/nuvak/corba.h include/nuvak/typecode.h include/nuvak/values.h \
         include/nuvak/dynamic-any.h include/nuvak/corba.hpp \
         include/nuvak/dynamic-any.hpp include/nuvak/idl.h include/nuvak/idl.hpp \
         "$libdir/libnuvak.so" \
         "$libdir/pkgconfig/nuvak.pc" "$libdir/cmake/nuvak/nuvakConfig.cmake" \
         "$libdir/cmake/nuvak/nuvakConfigVersion.cmake" "$bindir/nuvak-cdr"; do
  [ -e "$prefix/$f" ] || { echo "check_install: $f was not installed" >&2; exit 1; }
done

step "run the installed nuvak-cdr"
# It finds the installed library on its own, wherever the prefix is.
tool=$prefix/$bindir/nuvak-cdr
out=$("$tool" encode "sequence<long>" "[1, -2]" | "$tool" print -)
echo "$out"
[ "$out" = "sequence<long> [1, -2]" ] ||
  { echo "check_install: the installed nuvak-cdr did not read back what it wrote" >&2; exit 1; }

# The pkg-config search path: the scratch prefix first, then (for a cross-width build) the
# directory holding the matching glib-2.0.pc.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
if [ -n "$pkg_config_libdir" ]; then
  export PKG_CONFIG_LIBDIR=$pkg_config_libdir
fi

step "data symbols of the installed library"
lib=$prefix/$libdir/libnuvak.so
case $(readelf -h "$lib" | awk '/Class:/ {print $2}') in
  ELF64) column=2 ;;
  *) column=3 ;;
esac
grep -v '^#' "$here/data_symbols.txt" | awk -v c=$column '{print $1, $c}' | sort >"$scratch/data.expected"
# (A sanitizer build adds symbols of its own, which are left out.)
readelf --dyn-syms -W "$lib" | awk '$4 == "OBJECT" && $7 != "UND" {print $8, $3}' | sed 's/@[^ ]*//' |
  grep -vE '^(__odr_asan|__asan|__ubsan|__sanitizer|__lsan|__sancov)' | sort >"$scratch/data.exported"
if ! diff -u "$scratch/data.expected" "$scratch/data.exported"; then
  echo "check_install: the exported data symbols or their sizes changed (see above)" >&2
  exit 1
fi

# The consumer takes the address of every public function and constant, listed from the
# installed headers.
headers=("$prefix/include/nuvak/corba.h" "$prefix/include/nuvak/typecode.h"
         "$prefix/include/nuvak/values.h" "$prefix/include/nuvak/dynamic-any.h"
         "$prefix/include/nuvak/idl.h")
{
  echo '#include <nuvak/dynamic-any.h>'
  echo '#include <nuvak/idl.h>'
  echo 'void *const consumer_public_names[] = {'
  grep -vhE '^[[:space:]]*(//|#)' "${headers[@]}" | tr '\n' ' ' | grep -oE 'NUVAK_API[^;{(]*\(' |
    sed -E 's/[[:space:]]*\($//; s/.*[^A-Za-z0-9_]//' | grep -v '^__' | sort -u |
    sed 's/.*/  (void *)\&&,/'
  cat "${headers[@]}" | grep -oE '^NUVAK_TC\([A-Za-z0-9_]+\)' |
    sed -E 's/^NUVAK_TC\((.*)\)$/  (void *)\1,/'
  echo '};'
  echo 'const unsigned long consumer_public_name_count ='
  echo '    sizeof consumer_public_names / sizeof consumer_public_names[0];'
} >"$scratch/names.c"

read -r -a pc_flags <<<"$("$pkg_config" --cflags --libs nuvak)"
read -r -a extra_flags <<<"$cflags"
for mode in pie no-pie; do
  step "build the consumer with pkg-config ($mode)"
  if [ $mode = pie ]; then mode_flags=(-fPIE -pie); else mode_flags=(-fno-pie -no-pie); fi
  "$cc" -std=c99 -Wall -Wextra -Werror "${extra_flags[@]}" "${mode_flags[@]}" "$here/consumer.c" \
    "$scratch/names.c" -o "$scratch/consumer-$mode" "${pc_flags[@]}" -Wl,-rpath,"$prefix/$libdir"
  out=$("$scratch/consumer-$mode")
  echo "$out"
  [ "$out" = OK ] || { echo "check_install: the $mode consumer did not print OK" >&2; exit 1; }
done

step "build the consumer with find_package(nuvak)"
configure_args=(-S "$here/cmake-consumer" -B "$scratch/cmake-build"
                -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc"
                -DCMAKE_C_FLAGS="$cflags" -DCMAKE_BUILD_TYPE=Release
                -DCONSUMER_NAMES="$scratch/names.c")
[ -n "$generator" ] && configure_args+=(-G "$generator")
"$cmake" "${configure_args[@]}" >"$scratch/cmake-configure.log" 2>&1 ||
  { cat "$scratch/cmake-configure.log" >&2; exit 1; }
"$cmake" --build "$scratch/cmake-build" >"$scratch/cmake-build.log" 2>&1 ||
  { cat "$scratch/cmake-build.log" >&2; exit 1; }
out=$("$scratch/cmake-build/consumer")
echo "$out"
[ "$out" = OK ] || { echo "check_install: the find_package consumer did not print OK" >&2; exit 1; }

step "build the C++ consumer with find_package(nuvak)"
configure_args=(-S "$here/cmake-consumer-cpp" -B "$scratch/cmake-build-cpp"
                -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx"
                -DCMAKE_CXX_FLAGS="$cflags" -DCMAKE_BUILD_TYPE=Release)
[ -n "$generator" ] && configure_args+=(-G "$generator")
"$cmake" "${configure_args[@]}" >"$scratch/cmake-configure-cpp.log" 2>&1 ||
  { cat "$scratch/cmake-configure-cpp.log" >&2; exit 1; }
"$cmake" --build "$scratch/cmake-build-cpp" >"$scratch/cmake-build-cpp.log" 2>&1 ||
  { cat "$scratch/cmake-build-cpp.log" >&2; exit 1; }
out=$("$scratch/cmake-build-cpp/consumer_cpp")
echo "$out"
[ "$out" = OK ] || { echo "check_install: the C++ find_package consumer did not print OK" >&2; exit 1; }

step "build the C++ consumer with pkg-config"
"$cxx" -std=c++17 -Wall -Wextra -Werror -pedantic "${extra_flags[@]}" "$here/consumer.cpp" \
  -o "$scratch/consumer-cpp-pc" "${pc_flags[@]}" -Wl,-rpath,"$prefix/$libdir"
out=$("$scratch/consumer-cpp-pc")
echo "$out"
[ "$out" = OK ] || { echo "check_install: the C++ pkg-config consumer did not print OK" >&2; exit 1; }

step "build and run the code in README.md"
mkdir "$scratch/readme"
bash "$here/check_readme.sh" --readme="$here/../../README.md" --prefix="$prefix" \
  --libdir="$libdir" --cc="$cc" --cxx="$cxx" --cflags="$cflags" --pkg-config="$pkg_config" \
  --work="$scratch/readme"

echo "check_install: OK"
