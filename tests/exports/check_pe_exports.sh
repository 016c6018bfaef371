#!/usr/bin/env bash
# Checks a Windows PE file of the 32-bit tree: it is an i386 PE file, its export
# table equals a checked-in list, and it imports no DLL of the compiler's runtime
# (nor any DLL named with --not-imported, which it may only load delayed).
# Usage: check_pe_exports.sh <objdump> <file> <expected-list> [--not-imported <dll>]...
set -euo pipefail
objdump=$1 file=$2 expected=$3
shift 3
dump=$("$objdump" -p "$file")
name=$(basename "$file")
fail=0
if ! grep -q 'file format pei-i386' <<<"$dump"; then
  echo "$name is not an i386 PE file"
  fail=1
fi
# The names of the export table: the lines after "[Ordinal/Name Pointer] Table".
actual=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^[ \t]*\[ *[0-9]+\]/ {print $NF; next} on {on=0}' \
         <<<"$dump" | LC_ALL=C sort -u)
want=$({ grep -v -E '^\s*(#|$)' "$expected" || true; } | LC_ALL=C sort -u)
if [ "$actual" != "$want" ]; then
  echo "exports of $name differ from $(basename "$expected") (< expected, > actual):"
  diff <(echo "$want") <(echo "$actual") || true
  fail=1
fi
imports=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$dump" | LC_ALL=C sort -u)
forbidden=(libstdc++-6.dll libgcc_s_dw2-1.dll libgcc_s_sjlj-1.dll libwinpthread-1.dll)
while [ $# -gt 0 ]; do
  [ "$1" = --not-imported ] && forbidden+=("$(tr '[:upper:]' '[:lower:]' <<<"$2")")
  shift 2
done
for dll in "${forbidden[@]}"; do
  if grep -qx "$dll" <<<"$imports"; then
    echo "$name imports $dll"
    fail=1
  fi
done
[ $fail = 0 ] && echo "$name: i386, $(echo "$want" | grep -c . || true) exports as listed, imports: $(echo $imports)"
exit $fail
