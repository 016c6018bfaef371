#!/usr/bin/env bash
# Compares a binary's defined dynamic symbols with a checked-in list.
# Usage: check_exports.sh <binary> <expected-list>
set -euo pipefail
bin=$1 expected=$2
# (grep finds nothing for a binary or list without exports: that is no failure)
actual=$(nm -D --defined-only "$bin" | awk '{print $3}' | { grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' || true; } | LC_ALL=C sort -u)
want=$({ grep -v -E '^\s*(#|$)' "$expected" || true; } | LC_ALL=C sort -u)
if [ "$actual" != "$want" ]; then
  echo "exports of $(basename "$bin") differ from $(basename "$expected") (< expected, > actual):"
  diff <(echo "$want") <(echo "$actual") || true
  exit 1
fi
echo "exports of $(basename "$bin"): $(echo "$want" | grep -c . || true) symbols, as listed"
