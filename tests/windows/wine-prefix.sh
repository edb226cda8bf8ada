#!/usr/bin/env bash
# Makes the tests' own wine prefix ($WINEPREFIX) once; wine's first start
# takes half a minute, each later one a second or two.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the wine prefix of the tests}"
wine=${WIRULAK_WINE:-/usr/lib/wine/wine64}
[ -f "$WINEPREFIX/system.reg" ] && exit 0
mkdir -p "$WINEPREFIX"
# No display needed: the prefix is made without windows.
DISPLAY= WINEDEBUG=-all "$wine" wineboot --init >/dev/null 2>&1
# wineboot returns before the registry is on disk.
WINEPREFIX=$WINEPREFIX "$(dirname "$wine")/wineserver" --wait
[ -f "$WINEPREFIX/system.reg" ] || { echo "wine-prefix: no prefix made in $WINEPREFIX" >&2; exit 1; }
echo "wine prefix ready in $WINEPREFIX"
