#!/usr/bin/env bash
# Builds everything and runs every test, stage by stage:
#   normal   the build as shipped (RelWithDebInfo), with the export and installation checks
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer build
#   tsan     ThreadSanitizer build of the threaded tests
#   windows  both Windows trees (mingw-w64): the shipped i386 tree and the x86_64
#            test tree; the tests run under 32-bit Wine where the kernel runs
#            i386 programs, otherwise under 64-bit Wine from the x86_64 tree (the
#            i386 tree's static checks run on every machine)
#   fuzz     a short run of every fuzz target
# Usage: test.sh [stage...]   (none: every stage, in this order)
# QV_WINE_ARCH=x86_64 (or i386) makes the windows stage run that tree's tests
# whatever the kernel can do. The sanitizer builds are Debug builds: they keep the
# assertions.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

all_stages=(normal asan tsan windows fuzz)
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=("${all_stages[@]}")
for stage in "${stages[@]}"; do
  [[ " ${all_stages[*]} " == *" $stage "* ]] || {
    echo "test.sh: unknown stage '$stage' (stages: ${all_stages[*]})" >&2
    exit 2
  }
done

bash scripts/deps.sh

jobs=$(nproc)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CTEST_OUTPUT_ON_FAILURE=1

configure() { # <dir> <build type> <extra cmake args...>
  local dir=$1 type=$2; shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DQV_WERROR=ON "$@" >/dev/null
}

stage_normal() {
  configure build/normal RelWithDebInfo
  cmake --build build/normal -j "$jobs"
  (cd build/normal && ctest -j "$jobs" --timeout 300)
}

stage_asan() {
  configure build/asan Debug -DQV_SANITIZE=address,undefined -DQV_BENCHMARKS=OFF
  cmake --build build/asan -j "$jobs"
  (cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest -j "$jobs" --timeout 600 -LE exports)
}

stage_tsan() {
  # g++ 12's ThreadSanitizer cannot map its shadow memory when the kernel randomizes
  # mmap with more than 28 bits ("unexpected memory mapping"); lower it where we may.
  local rnd=/proc/sys/vm/mmap_rnd_bits
  if [ -r "$rnd" ] && [ "$(cat "$rnd")" -gt 28 ]; then
    sysctl -q -w vm.mmap_rnd_bits=28 2>/dev/null || echo "warning: $rnd is $(cat "$rnd"); TSan may fail" >&2
  fi
  configure build/tsan Debug -DQV_SANITIZE=thread -DQV_BENCHMARKS=OFF
  cmake --build build/tsan -j "$jobs" --target tsan_tests
  (cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest -j "$jobs" --timeout 600 -L tsan)
}

# Whether this kernel runs i386 programs: 32-bit Wine's own loader asked for its
# version, with a time limit (a kernel without 32-bit support refuses it at once).
# Prints why not when it cannot.
runs_i386() {
  local loader=/usr/lib/wine/wine
  if [ ! -x "$loader" ]; then
    echo "32-bit Wine is not installed"
    return 1
  fi
  if ! timeout 10 "$loader" --version >/dev/null 2>&1; then
    echo "32-bit Wine's loader does not start: this kernel runs no i386 program"
    return 1
  fi
}

stage_windows() {
  # The tests make a fresh Wine prefix first and end its processes last; should
  # anything stop in between, no Wine process outlives this script either.
  trap 'scripts/wine-run.sh win32 "$root/build/win/wineprefix" --stop 2>/dev/null || true
        scripts/wine-run.sh win64 "$root/build/win64/wineprefix" --stop 2>/dev/null || true' EXIT
  # Both trees are built on every machine, so neither rots unseen.
  configure build/win Debug -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
  cmake --build build/win -j "$jobs"
  configure build/win64 Debug -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
  cmake --build build/win64 -j "$jobs"

  local arch why
  case "${QV_WINE_ARCH:-}" in
    i386|x86_64) arch=$QV_WINE_ARCH why="QV_WINE_ARCH=$QV_WINE_ARCH" ;;
    "")
      if why=$(runs_i386); then
        arch=i386 why="this kernel runs i386 programs"
      else
        arch=x86_64
      fi
      ;;
    *) echo "test.sh: QV_WINE_ARCH must be i386 or x86_64, not '$QV_WINE_ARCH'" >&2; return 2 ;;
  esac
  if [ "$arch" = i386 ]; then
    echo "== Windows tests: 32-bit Wine runs the i386 tree's tests ($why)"
    (cd build/win && ctest -j "$jobs" --timeout 300)
  else
    echo "== Windows tests: 64-bit Wine runs the x86_64 tree's tests ($why); the i386 tree's static checks:"
    (cd build/win && ctest -j "$jobs" --timeout 300 -L exports)
    (cd build/win64 && ctest -j "$jobs" --timeout 300)
  fi
}

stage_fuzz() {
  echo "(clang, address and undefined-behaviour sanitizers, 30 s each side by side)"
  bash scripts/fuzz.sh 30
}

for stage in "${stages[@]}"; do
  echo "== stage $stage"
  start=$SECONDS
  "stage_$stage"
  echo "== stage $stage passed in $((SECONDS - start)) s"
done
