#!/usr/bin/env bash
# Builds everything and runs every test: a normal build as shipped (RelWithDebInfo,
# with the export and installation checks), an AddressSanitizer +
# UndefinedBehaviorSanitizer build, a ThreadSanitizer build of the threaded
# tests, the 32-bit Windows build (mingw-w64) with its tests run under Wine, and
# a short run of every fuzz target. The sanitizer builds are Debug builds: they
# keep the assertions.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh

jobs=$(nproc)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CTEST_OUTPUT_ON_FAILURE=1

configure() { # <dir> <build type> <extra cmake args...>
  local dir=$1 type=$2; shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DQV_WERROR=ON "$@" >/dev/null
}

echo "== normal build (RelWithDebInfo)"
configure build/normal RelWithDebInfo
cmake --build build/normal -j "$jobs"
(cd build/normal && ctest -j "$jobs" --timeout 300)

echo "== address and undefined-behaviour sanitizer build"
configure build/asan Debug -DQV_SANITIZE=address,undefined -DQV_BENCHMARKS=OFF
cmake --build build/asan -j "$jobs"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest -j "$jobs" --timeout 600 -LE exports)

echo "== thread sanitizer build (threaded tests)"
# g++ 12's ThreadSanitizer cannot map its shadow memory when the kernel randomizes
# mmap with more than 28 bits ("unexpected memory mapping"); lower it where we may.
rnd=/proc/sys/vm/mmap_rnd_bits
if [ -r "$rnd" ] && [ "$(cat "$rnd")" -gt 28 ]; then
  sysctl -q -w vm.mmap_rnd_bits=28 2>/dev/null || echo "warning: $rnd is $(cat "$rnd"); TSan may fail" >&2
fi
configure build/tsan Debug -DQV_SANITIZE=thread -DQV_BENCHMARKS=OFF
cmake --build build/tsan -j "$jobs" --target tsan_tests
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest -j "$jobs" --timeout 600 -L tsan)

echo "== 32-bit Windows build (mingw-w64), tested under Wine"
# The tests make a fresh Wine prefix first and end its processes last; should
# anything stop in between, no Wine process outlives this script either.
trap 'scripts/wine-run.sh "$root/build/win/wineprefix" --stop' EXIT
cmake -S . -B build/win -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
cmake --build build/win -j "$jobs"
(cd build/win && ctest -j "$jobs" --timeout 300)

echo "== fuzz targets (clang, address and undefined-behaviour sanitizers), 30 s each side by side"
bash scripts/fuzz.sh 30
