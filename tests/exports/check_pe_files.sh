#!/usr/bin/env bash
# Checks every PE file under the given folders: each is of the given format
# (objdump's name: pei-i386, pei-x86-64) and imports no DLL of the compiler's
# runtime, and no such DLL lies beside them.
# Usage: check_pe_files.sh <objdump> <format> <folder>...
set -euo pipefail
objdump=$1 format=$2
shift 2
fail=0 count=0
while IFS= read -r -d '' file; do
  count=$((count + 1))
  dump=$("$objdump" -p "$file")
  if ! grep -q "file format $format\$" <<<"$dump"; then
    echo "$file is not a $format file"
    fail=1
  fi
  if grep -qiE 'DLL Name: (libstdc\+\+-6|libgcc_s_[a-z0-9_-]+|libwinpthread-1)\.dll' <<<"$dump"; then
    echo "$file imports a DLL of the compiler's runtime"
    fail=1
  fi
done < <(find "$@" -type f \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.yxx' \) -print0)
runtime=$(find "$@" -type f \( -iname 'libstdc++*.dll' -o -iname 'libgcc*.dll' -o -iname 'libwinpthread*.dll' \))
if [ -n "$runtime" ]; then
  echo "DLLs of the compiler's runtime lie beside the files: $runtime"
  fail=1
fi
[ "$count" -gt 0 ] || { echo "no PE file found"; fail=1; }
[ $fail = 0 ] && echo "$count PE files: $format, the compiler's runtime linked statically"
exit $fail
