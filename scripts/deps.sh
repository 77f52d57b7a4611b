#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
# As root it runs apt-get itself; otherwise it prints the line to run.
set -euo pipefail

# g++-multilib brings the 32-bit runtimes, AddressSanitizer's and UBSan's included (asan-i386).
# omniorb-idl brings the IDL files the front end is tested on (/usr/share/idl/omniORB).
pkgs=(cmake ninja-build g++ g++-multilib clang libclang-rt-14-dev pkg-config googletest libbenchmark-dev
      libglib2.0-dev libglib2.0-dev:i386 rapidjson-dev valgrind clang-format clang-tidy
      omniorb-idl)

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

need_i386=0
for p in "${missing[@]}"; do [[ $p == *:i386 ]] && need_i386=1; done

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]}" >&2
  echo "run as root:" >&2
  [ $need_i386 -eq 1 ] && echo "  dpkg --add-architecture i386" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

if [ $need_i386 -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
