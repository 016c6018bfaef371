#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build/fuzz and runs them
# side by side for a fixed time each, starting from their checked-in seeds.
#
#   scripts/fuzz.sh [seconds] [target...]     (default: 30 seconds, every target)
#
# A crash, a leak, undefined behaviour, a time-out or running out of memory ends
# the script with status 1 after printing the target's log; the input that did it
# is kept in build/fuzz/artifacts/. Inputs that reach new code collect in
# build/fuzz/corpus/<target>/ and are used again by the next run (copy the good
# ones into the seed directory to keep them). For a long run on one parser:
#   scripts/fuzz.sh 3600 scaffin_json_fuzz
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-30}
shift || true
jobs=$(nproc)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON -DQV_FUZZ=ON \
      -DQV_BENCHMARKS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzz_targets

mkdir -p build/fuzz/artifacts build/fuzz/logs
pids=() names=()
while IFS='|' read -r name program seeds; do
  [ -n "$name" ] || continue
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  mkdir -p "build/fuzz/corpus/$name"
  log="build/fuzz/logs/$name.log"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/artifacts/$name-" "build/fuzz/corpus/$name" "$seeds" >"$log" 2>&1 &
  pids+=($!) names+=("$name")
done < build/fuzz/fuzz-targets.txt
if [ ${#pids[@]} -eq 0 ]; then
  echo "no fuzz target named: $*" >&2
  exit 2
fi

failed=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz $name: $(grep -E '^stat::number_of_executed_units' "build/fuzz/logs/$name.log" | awk '{print $2}') runs in ${seconds} s, no fault"
  else
    failed=1
    echo "fuzz $name: FAULT (log build/fuzz/logs/$name.log)" >&2
    tail -n 60 "build/fuzz/logs/$name.log" >&2
  fi
done
exit $failed
