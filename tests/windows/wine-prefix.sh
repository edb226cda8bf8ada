#!/usr/bin/env bash
# Makes the tests' own wine prefix ($WINEPREFIX) once; wine's first start
# takes half a minute, each later one a second or two.
#   wine-prefix.sh [--no-tahoma]
# --no-tahoma leaves Tahoma out, as a system without it; wine then takes
# fonts only from fontconfig, which FONTCONFIG_FILE must keep from wine's own.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the wine prefix of the tests}"
wine=${WIRULAK_WINE:-/usr/lib/wine/wine64}
fonts="$WINEPREFIX/drive_c/windows/Fonts"
tahoma=yes ready=$fonts/tahomabd.ttf
[ "${1:-}" = --no-tahoma ] && tahoma=no ready=$WINEPREFIX/system.reg
[ -f "$ready" ] && exit 0
mkdir -p "$WINEPREFIX"
# No display needed: the prefix is made without windows.
DISPLAY= WINEDEBUG=-all "$wine" wineboot --init >/dev/null 2>&1
# wineboot returns before the registry is on disk.
WINEPREFIX=$WINEPREFIX "$(dirname "$wine")/wineserver" --wait
[ -f "$WINEPREFIX/system.reg" ] || { echo "wine-prefix: no prefix made in $WINEPREFIX" >&2; exit 1; }
[ $tahoma = no ] && { echo "wine prefix without Tahoma ready in $WINEPREFIX"; exit 0; }
# Every Windows has Tahoma among its fonts. Debian's wine ships one
# (fonts-wine) in a folder its font loader does not look in, so it goes where
# Windows keeps its fonts.
mkdir -p "$fonts"
cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$fonts/"
echo "wine prefix ready in $WINEPREFIX"
