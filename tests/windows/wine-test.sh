#!/usr/bin/env bash
# Runs a Windows QtTest program under wine, in the tests' own WINEPREFIX, on a
# private X server with a window manager, as Windows always has a desktop:
#   wine-test.sh PROGRAM.exe [ARGS...]
# QtTest under wine writes nothing to a redirected standard output, so its log
# goes to a file, printed afterwards. The exit code is the program's: the
# number of failed tests.
: "${WINEPREFIX:?WINEPREFIX must name the wine prefix of the tests}"
WIRULAK=$1
. "$(dirname "$0")/../e2e/lib.sh"
wine=${WIRULAK_WINE:-/usr/lib/wine/wine64}
# Wine's session belongs to this X server: it ends with the test.
trap '"$(dirname "$wine")/wineserver" -k 2>/dev/null || true; e2e_cleanup' EXIT

start_x
log="$E2E_TMP/log.txt"
status=0
WINEDEBUG=${WINEDEBUG:--all} "$wine" "$@" -o "Z:${log//\//\\},txt" || status=$?
cat "$log"
exit "$status"
