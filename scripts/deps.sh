#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing:
# the Linux toolchain and libraries, and for the Windows trees the i686 and x86_64
# mingw-w64 cross compilers, 32-bit Wine (which needs the i386 architecture) and
# 64-bit Wine (for kernels that run no 32-bit program; the packages install on both).
set -euo pipefail
pkgs=(cmake ninja-build g++ ccache pkg-config binutils util-linux procps
      libgtest-dev libgmock-dev libbenchmark-dev googletest
      thrift-compiler libthrift-dev libboost-dev
      libsqlite3-dev nlohmann-json3-dev
      g++-mingw-w64-i686-posix binutils-mingw-w64-i686
      g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
      wine wine32:i386 wine64
      clang libclang-rt-14-dev)  # the fuzz targets: clang and its libFuzzer and sanitizer runtimes
sudo_cmd=""
[ "$(id -u)" = 0 ] || sudo_cmd=sudo
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "adding the i386 architecture (32-bit Wine)"
  $sudo_cmd dpkg --add-architecture i386
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
