#!/usr/bin/env bash
# Checks that a library with the expert framework compiled in exports only its own
# entry points: nothing of the framework (classes, tables, type information,
# helpers) may be visible outside. Code that the compiler instantiates from the C++
# library's own headers keeps that library's default visibility; a deliverable's
# version script keeps it local, so it is left out here.
# Usage: check_framework_exports.sh <library> <entry point>...
set -euo pipefail
lib=$1
shift
want=$(printf '%s\n' "$@" | LC_ALL=C sort -u)
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' |
  { grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' || true; } |
  { grep -v -E '^_Z(N|NK)?(St|9__gnu_cxx)' || true; } | LC_ALL=C sort -u)
if [ "$actual" != "$want" ]; then
  echo "exports of $(basename "$lib") besides the C++ library's (< expected, > actual):"
  diff <(echo "$want") <(echo "$actual") || true
  exit 1
fi
echo "exports of $(basename "$lib"): only its entry points"
