#!/usr/bin/env bash
# wirulak.exe as a file: a 64-bit Windows GUI program that needs nothing but
# Windows itself (every DLL it imports is one of the system's, here those of
# the tests' wine prefix: no libgcc, libstdc++, winpthread or Qt DLL), with
# the icon MAINICON and the Polish version block among its resources.
#   executable.sh WIRULAK.EXE   (WINEPREFIX: the tests' wine prefix)
set -euo pipefail
exe=$1
: "${WINEPREFIX:?WINEPREFIX must name the wine prefix of the tests}"
system32="$WINEPREFIX/drive_c/windows/system32"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

headers=$(x86_64-w64-mingw32-objdump -p "$exe")
grep -q 'file format pei-x86-64' <<<"$headers" || fail "not a 64-bit Windows program"
grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers" || fail "not a GUI program: $(grep '^Subsystem' <<<"$headers")"
echo "ok: 64-bit Windows GUI program, $(stat -c %s "$exe") bytes"

dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | sort -fu)
[ -n "$dlls" ] || fail "no imports found"
missing=()
while read -r dll; do
    # API sets are names the system's loader maps to its own DLLs.
    [[ $dll != api-ms-win-* ]] || continue
    # Windows names are case-blind.
    [ -n "$(find "$system32" -maxdepth 1 -iname "$dll" -print -quit)" ] || missing+=("$dll")
done <<<"$dlls"
[ ${#missing[@]} -eq 0 ] || fail "needs DLLs Windows does not have: ${missing[*]}"
echo "ok: imports only the system's DLLs ($(wc -l <<<"$dlls") of them)"

resources=$(x86_64-w64-mingw32-windres -J coff -O rc -i "$exe")
grep -q '^"MAINICON" 14 ' <<<"$resources" || fail "no icon group MAINICON"
grep -q 'BLOCK "041504E2"' <<<"$resources" || fail "no Polish version block"
echo "ok: icon MAINICON and the Polish version block"
