#!/usr/bin/env bash
# Makes the tests' own wine prefix ($WINEPREFIX) once; wine's first start
# takes half a minute, each later one a second or two.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the wine prefix of the tests}"
wine=${WIRULAK_WINE:-/usr/lib/wine/wine64}
fonts="$WINEPREFIX/drive_c/windows/Fonts"
[ -f "$fonts/tahomabd.ttf" ] && exit 0
mkdir -p "$WINEPREFIX"
# No display needed: the prefix is made without windows.
DISPLAY= WINEDEBUG=-all "$wine" wineboot --init >/dev/null 2>&1
# wineboot returns before the registry is on disk.
WINEPREFIX=$WINEPREFIX "$(dirname "$wine")/wineserver" --wait
[ -f "$WINEPREFIX/system.reg" ] || { echo "wine-prefix: no prefix made in $WINEPREFIX" >&2; exit 1; }
# Every Windows has Tahoma among its fonts. Debian's wine ships one
# (fonts-wine) in a folder its font loader does not look in, so it goes where
# Windows keeps its fonts.
mkdir -p "$fonts"
cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$fonts/"
echo "wine prefix ready in $WINEPREFIX"
