#!/usr/bin/env bash
# Installs a build tree into a scratch prefix, then builds tests/install/consumer.c against it
# twice, once with `pkg-config --cflags --libs nuvak` and once through find_package(nuvak), and
# runs both programs. Run by ctest as install_consumer; the options come from CMakeLists.txt.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_dir= config= libdir=lib cc=cc cflags= pkg_config=pkg-config pkg_config_libdir=
cmake=cmake generator=

for arg in "$@"; do
  case $arg in
    --build-dir=*) build_dir=${arg#*=} ;;
    --config=*) config=${arg#*=} ;;
    --libdir=*) libdir=${arg#*=} ;;
    --cc=*) cc=${arg#*=} ;;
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

for f in include/nuvak/corba.h include/nuvak/dynamic-any.h "$libdir/libnuvak.so" \
         "$libdir/pkgconfig/nuvak.pc" "$libdir/cmake/nuvak/nuvakConfig.cmake" \
         "$libdir/cmake/nuvak/nuvakConfigVersion.cmake"; do
  [ -e "$prefix/$f" ] || { echo "check_install: $f was not installed" >&2; exit 1; }
done

# The pkg-config search path: the scratch prefix first, then (for a cross-width build) the
# directory holding the matching glib-2.0.pc.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
if [ -n "$pkg_config_libdir" ]; then
  export PKG_CONFIG_LIBDIR=$pkg_config_libdir
fi

step "build the consumer with pkg-config"
read -r -a pc_flags <<<"$("$pkg_config" --cflags --libs nuvak)"
read -r -a extra_flags <<<"$cflags"
"$cc" -std=c99 -Wall -Wextra -Werror "${extra_flags[@]}" "$here/consumer.c" \
  -o "$scratch/consumer-pc" "${pc_flags[@]}" -Wl,-rpath,"$prefix/$libdir"
out=$("$scratch/consumer-pc")
echo "$out"
[ "$out" = OK ] || { echo "check_install: the pkg-config consumer did not print OK" >&2; exit 1; }

step "build the consumer with find_package(nuvak)"
configure_args=(-S "$here/cmake-consumer" -B "$scratch/cmake-build"
                -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc"
                -DCMAKE_C_FLAGS="$cflags" -DCMAKE_BUILD_TYPE=Release)
[ -n "$generator" ] && configure_args+=(-G "$generator")
"$cmake" "${configure_args[@]}" >"$scratch/cmake-configure.log" 2>&1 ||
  { cat "$scratch/cmake-configure.log" >&2; exit 1; }
"$cmake" --build "$scratch/cmake-build" >"$scratch/cmake-build.log" 2>&1 ||
  { cat "$scratch/cmake-build.log" >&2; exit 1; }
out=$("$scratch/cmake-build/consumer")
echo "$out"
[ "$out" = OK ] || { echo "check_install: the find_package consumer did not print OK" >&2; exit 1; }

echo "check_install: OK"
