#!/usr/bin/env bash
# Runs a Windows QtTest program under wine, in the tests' own WINEPREFIX:
#   wine-test.sh PROGRAM.exe [ARGS...]
# QtTest under wine writes nothing to a redirected standard output, so its log
# goes to a file, printed afterwards. The exit code is the program's: the
# number of failed tests.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the wine prefix of the tests}"
wine=${WIRULAK_WINE:-/usr/lib/wine/wine64}
log=$(mktemp --suffix=.txt)
trap 'rm -f "$log"' EXIT
status=0
WINEDEBUG=${WINEDEBUG:--all} "$wine" "$@" -o "Z:${log//\//\\},txt" || status=$?
cat "$log"
exit "$status"
