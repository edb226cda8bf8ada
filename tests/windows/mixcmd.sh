#!/usr/bin/env bash
# wirulak-mix.exe under wine, through pipes and files as a Windows user runs
# it: the bytes come out as they went in but for the letters (CR LF, a lone
# CR and a Ctrl+Z included, which text mode would change), mixed as the
# panel mixes them (mixtool.exe); files named in Polish; the faults with their
# messages and exit codes, and a reader that quits.
#   WIRULAK_MIX      wirulak-mix.exe
#   WIRULAK_MIXTOOL  mixtool.exe, the panel's mix of a text
#   WINEPREFIX       the tests' wine prefix (tests/windows/wine-prefix.sh)
set -euo pipefail
: "${WIRULAK_MIX:?}" "${WIRULAK_MIXTOOL:?}" "${WINEPREFIX:?}"
wine=${WIRULAK_WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=${WINEDEBUG:--all}
# Wine takes the arguments' bytes in the locale's character set.
export LC_ALL=C.UTF-8
tmp=$(mktemp -d)
trap '"$(dirname "$wine")/wineserver" -k 2>/dev/null || true; rm -rf "$tmp"' EXIT
cd "$tmp"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
mix() { "$wine" "$WIRULAK_MIX" "$@"; }
panel() { perl -0777 -pe 's/\r\n?/\n/g'; }

printf 'Zażółć\r\ngęślą\rjaźń\x1a Ala ma kota 😀\nAla ma kota, a kot ma Alę.\r\n' >text
mix --seed 42 <text >out || fail "exit code $?"
[ "$(tr 'A-Z' 'a-z' <out | od -An -c)" = "$(tr 'A-Z' 'a-z' <text | od -An -c)" ] ||
    fail "bytes changed besides letters: $(od -c out)"
echo "ok: standard input to standard output in bytes"
# mixtool.exe reads and writes in text mode: no Ctrl+Z for it, and its
# line breaks made the panel's again.
tr -d '\032' <text >text.noz
mix --seed 42 <text.noz >out.noz
"$wine" "$WIRULAK_MIXTOOL" 42 < <(panel <text.noz) | panel >panel.out
panel <out.noz | cmp -s - panel.out || fail "not the panel's mix: $(od -c out.noz), panel: $(od -c panel.out)"
echo "ok: the panel's mix"

cp text 'żółw ąę.txt'
mix --seed 42 'żółw ąę.txt' | cmp -s - out || fail "a file named in Polish"
echo "ok: a file named in Polish"

code=0
mix --seed 42 missing text >files.out 2>files.err || code=$?
[ "$code" = 1 ] && cmp -s files.out out &&
    [ "$(cat files.err)" = "wirulak-mix: nie można czytać: plik „missing”: nie ma takiego pliku ani folderu" ] ||
    fail "a missing file: exit code $code, $(cat files.err)"
echo "ok: a missing file"

code=0
printf 'abc\xc5(' | mix --seed 0 >bad.out 2>bad.err || code=$?
[ "$code" = 1 ] && [ "$(cat bad.out)" = ABC ] &&
    [ "$(cat bad.err)" = "wirulak-mix: standardowe wejście przestaje być tekstem UTF-8 w bajcie 3 (licząc od 0); wynik urywa się przed tym bajtem" ] ||
    fail "not UTF-8: exit code $code, output $(cat bad.out), $(cat bad.err)"
echo "ok: not UTF-8"

for ((i = 0; i < 16; i++)); do cat text text text text; done >chunk
set +o pipefail
for ((i = 0; i < 2000; i++)); do cat chunk; done | mix 2>quit.err | head -c 10 >/dev/null
code=${PIPESTATUS[1]}
set -o pipefail
[ "$code" = 1 ] && [ ! -s quit.err ] || fail "a reader that quits: exit code $code, $(cat quit.err)"
echo "ok: a reader that quits"

mix --help | head -1 | grep -qx 'Użycie: wirulak-mix \[--seed N\] \[PLIK...\]' || fail "--help: $(mix --help | head -1)"
echo "ok: --help"
