#!/usr/bin/env bash
# Runs Windows programs under 32-bit Wine, headless: no window system, no debug
# channel output, and no prompt to install the Mono or Gecko add-ons.
#   wine-run.sh <prefix> --fresh          removes <prefix> and makes a new one
#   wine-run.sh <prefix> --stop           ends the prefix's Wine processes
#   wine-run.sh <prefix> <program> [args] runs <program>; exits with its status
set -euo pipefail
export WINEPREFIX=$1
shift
# No Wine debug output, unless a test asks for a channel it reads (QV_WINEDEBUG).
export WINEDEBUG=${QV_WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
unset DISPLAY WAYLAND_DISPLAY
case "${1:-}" in
  --fresh)
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    wineboot --init
    wineserver -w
    ;;
  --stop)
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    ;;
  *)
    exec wine "$@"
    ;;
esac
