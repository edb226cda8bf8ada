#!/usr/bin/env bash
# wirulak-mix as a user runs it, on files and pipes: the panel's mix (mixtool
# gives it), the inputs as one text, the faults with their messages and exit
# codes, a reader that quits, output as the input comes, and a few hundred
# megabytes streamed in bounded memory.
#   tests/mixcmd.sh   (WIRULAK_MIX and WIRULAK_MIXTOOL name the programs)
set -euo pipefail

mix=${WIRULAK_MIX:?}
mixtool=${WIRULAK_MIXTOOL:?}
WIRULAK=$mix . "$(dirname "$0")/e2e/lib.sh"
cd "$E2E_TMP"

# expect NAME CODE STDOUT-FILE STDERR-TEXT COMMAND...: runs COMMAND and checks its
# exit code, standard output (the file's bytes) and standard error.
expect() {
    local name=$1 code=$2 out=$3 err=$4 actual=0
    shift 4
    "$@" >actual.out 2>actual.err || actual=$?
    [ "$actual" = "$code" ] || fail "$name: exit code $actual, expected $code; standard error: $(cat actual.err)"
    cmp -s actual.out "$out" || fail "$name: standard output $(od -c actual.out | head -3), expected $(od -c "$out" | head -3)"
    [ "$(cat actual.err)" = "$err" ] || fail "$name: standard error: $(cat actual.err)
  expected: $err"
    echo "ok: $name"
}

: >empty
polish='Zażółć gęślą jaźń, ZAŻÓŁĆ GĘŚLĄ JAŹŃ 😀𝄞 Ala ma kota, a kot ma Alę.'
# The panel's mix: mixtool mixes the panel's form (LF breaks) of the text; the
# command keeps each break as written.
for breaks in lf crlf cr; do
    case $breaks in
    lf) sep=$'\n' ;;
    crlf) sep=$'\r\n' ;;
    cr) sep=$'\r' ;;
    esac
    for ((i = 0; i < 200; i++)); do printf '%s %d%s' "$polish" "$i" "$sep"; done >"text.$breaks"
done
"$mixtool" 123456 <text.lf >panel.lf
expect "LF breaks as the panel mixes them" 0 panel.lf "" "$mix" --seed 123456 text.lf
sed 's/$/\r/' panel.lf >panel.crlf
expect "CR LF breaks kept" 0 panel.crlf "" "$mix" --seed 123456 text.crlf
tr '\n' '\r' <panel.lf >panel.cr
expect "CR breaks kept" 0 panel.cr "" "$mix" --seed 123456 text.cr
expect "standard input" 0 panel.lf "" "$mix" --seed=123456 - <text.lf
printf 'Ala ma kota' >ala
printf 'ALA MA koTA' >example
expect "the worked example" 0 example "" "$mix" --seed 0 -- ala
expect "empty" 0 empty "" "$mix" --seed 1 empty

# Files, and standard input among them, make one text.
head -c 5000 text.crlf >part1
tail -c +5001 text.crlf | head -c 3001 >part2 # cuts a CR LF and a character
tail -c +8002 text.crlf >part3
expect "files as one text" 0 panel.crlf "" "$mix" --seed 123456 part1 - part3 <part2

# Without --seed, the seed is the clock's seconds, read around the run.
before=$(date +%s)
"$mix" <text.lf >clock.out
after=$(date +%s)
matched=
for ((seed = before; seed <= after; seed++)); do
    "$mixtool" $((seed % 4294967296)) <text.lf | cmp -s - clock.out && matched=$seed
done
[ -n "$matched" ] || fail "no seed from $before to $after gives the mix made without --seed"
echo "ok: without --seed, the clock's seconds ($matched)"

# Usage.
"$mix" --help >help.out || fail "--help: exit code $?"
head -2 help.out | tr -s ' ' | paste -sd'|' | grep -qx 'Użycie: wirulak-mix \[--seed N\] \[PLIK...\]| wirulak-mix --clipboard \[--seed N\]' ||
    fail "--help: $(head -2 help.out)"
echo "ok: --help"
"$mix" --version | grep -qx 'wirulak-mix [0-9.]*' || fail "--version: $("$mix" --version)"
echo "ok: --version"
for bad in 4294967296 -1 abc ''; do
    expect "--seed '$bad'" 2 empty "wirulak-mix: --seed wymaga liczby od 0 do 4294967295, a nie „$bad”
Więcej: wirulak-mix --help" "$mix" --seed "$bad" text.lf
done
expect "unknown option" 2 empty "wirulak-mix: nieznana opcja „--seeed”
Więcej: wirulak-mix --help" "$mix" --seeed 1 text.lf

# Inputs that cannot be read: a message each, the others mixed.
"$mix" --seed 7 part1 part2 part3 >all.out
mkdir folder
expect "inputs that cannot be read" 1 all.out "wirulak-mix: nie można czytać: plik „missing”: nie ma takiego pliku ani folderu
wirulak-mix: nie można czytać: plik „folder”: to jest folder" "$mix" --seed 7 part1 missing part2 folder part3

# Not UTF-8: the offset in its input, the output up to it, exit code 1.
head -n 20 text.lf >valid
at=$(stat -c %s valid)
printf '\xc5' | cat valid - >cut # the first byte of ż
printf '\xff more text' | cat valid - >broken
"$mix" --seed 9 valid >valid.out
expect "not UTF-8" 1 valid.out "wirulak-mix: plik „broken” przestaje być tekstem UTF-8 w bajcie $at (licząc od 0); wynik urywa się przed tym bajtem" \
    "$mix" --seed 9 broken
expect "cut off at the end" 1 valid.out "wirulak-mix: standardowe wejście przestaje być tekstem UTF-8 w bajcie $at (licząc od 0); wynik urywa się przed tym bajtem" \
    "$mix" --seed 9 <cut

# A reader that quits: a quiet end, exit code 1.
set +o pipefail
for ((i = 0; i < 100; i++)); do cat text.lf; done | "$mix" 2>quit.err | head -c 10 >/dev/null
status=("${PIPESTATUS[@]}")
set -o pipefail
[ "${status[1]}" = 1 ] && [ ! -s quit.err ] || fail "reader quit: exit code ${status[1]}, standard error: $(cat quit.err)"
echo "ok: a reader that quits"

# Output as the input comes: the first line is out while the input is open.
mkfifo slow
"$mix" --seed 0 <slow >slow.out &
pid=$!
exec 6>slow
echo 'Ala ma kota' >&6
poll 30 grep -qx 'ALA MA koTA' slow.out || fail "nothing came out while the input stayed open: $(cat slow.out)"
exec 6>&-
wait "$pid"
echo "ok: output as the input comes"

# 300 MB through pipes: the peak resident memory stays small, every byte comes out.
for ((i = 0; i < 20; i++)); do cat text.crlf; done >chunk
chunks=$((300000000 / $(stat -c %s chunk) + 1))
mkfifo out
wc -c <out >count &
peak=$(for ((i = 0; i < chunks; i++)); do cat chunk; done | streaming_peak out "$mix" --seed 3) ||
    fail "streaming: exit code $?"
wait
[ "$(cat count)" = $((chunks * $(stat -c %s chunk))) ] || fail "streaming: $(cat count) bytes out"
[ "$peak" -lt 65536 ] || fail "streaming $(cat count) bytes: peak resident memory $peak kB"
echo "ok: $(cat count) bytes streamed, peak resident memory $peak kB"
