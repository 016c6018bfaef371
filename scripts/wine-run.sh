#!/usr/bin/env bash
# Runs Windows programs under Wine, headless: no window system, no debug channel
# output, and no prompt to install the Mono or Gecko add-ons. <arch> is the
# Windows tree's: win32 (the shipped i386 tree, 32-bit Wine) or win64 (the x86_64
# test tree, 64-bit Wine, for kernels that run no 32-bit program).
#   wine-run.sh <arch> <prefix> --fresh          removes <prefix> and makes a new one
#   wine-run.sh <arch> <prefix> --stop           ends the prefix's Wine processes
#   wine-run.sh <arch> <prefix> <program> [args] runs <program>; exits with its status
set -euo pipefail
case "$1" in
  win32) loader=/usr/lib/wine/wine ;;
  win64) loader=/usr/lib/wine/wine64 ;;
  *) echo "wine-run.sh: unknown architecture '$1' (win32 or win64)" >&2; exit 2 ;;
esac
export WINEARCH=$1 WINELOADER=$loader WINEPREFIX=$2
shift 2
# No Wine debug output, unless a test asks for a channel it reads (QV_WINEDEBUG).
export WINEDEBUG=${QV_WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
case "${1:-}" in
  --fresh)
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    "$loader" wineboot --init
    wineserver -w
    ;;
  --stop)
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    ;;
  *)
    exec "$loader" "$@"
    ;;
esac
