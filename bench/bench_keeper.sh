#!/usr/bin/env bash
# What the clipboard keeps of a large copy once the program has ended: the
# text is pasted from xclip, copied by the program, the program is closed,
# and xclip reads the clipboard back (from wirulak-keeper).
# Prints "ratio kept-after-exit <size> <bytes read back / bytes copied>",
# 1.00 when every byte was kept and 0.00 when none was, and the bytes and
# times on the line before. The program is $WIRULAK, else the build's.
set -euo pipefail
root=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)
if [ -z "${WIRULAK:-}" ]; then
    WIRULAK="@WIRULAK_PROGRAM@"
    [[ $WIRULAK != @* ]] || WIRULAK=$root/build/app/wirulak
fi
lib="@WIRULAK_E2E_LIB@"
[[ $lib != @* ]] || lib=$root/tests/e2e/lib.sh
export WIRULAK
E2E_TIMEOUT=120
. "$lib"

now() { date +%s%N; }
offers_text_only() {
    [ "$(xclip -o -selection clipboard -t TARGETS 2>/dev/null)" = "$(printf 'TARGETS\nUTF8_STRING')" ]
}

start_x
for mb in ${WIRULAK_KEEPER_SIZES:-64 200}; do
    text=$E2E_TMP/text
    LC_ALL=C awk -v size=$((mb * 1048576)) 'BEGIN { for (i = 0; n < size; i++) {
        s = sprintf("Wiersz %07d: Zażółć gęślą jaźń, a kot ma Alę; ABC xyz 0123456789 😀\n", i)
        printf "%s", s; n += length(s) } }' >"$text"
    bytes=$(stat -c %s "$text")

    start_app
    xclip -quiet -selection clipboard -i <"$text" >/dev/null 2>&1 &
    clip=$!
    E2E_PIDS+=("$clip")
    poll 30 offers_text_only || fail "xclip did not take the clipboard"
    click_at "$MAIN_WIN" 81 216
    click_at "$MAIN_WIN" 257 216
    poll 300 has_ended "$clip" || fail "the copy did not take the clipboard"
    start=$(now)
    click_at "$MAIN_WIN" 256 248
    wait_exit 120
    ended=$(($(now) - start))
    xclip -o -selection clipboard >"$E2E_TMP/out" 2>/dev/null || true
    kept=$(stat -c %s "$E2E_TMP/out")
    whole=no
    cmp -s "$text" "$E2E_TMP/out" && whole=yes
    echo "${mb}MB: copied $bytes bytes, kept $kept after the end (byte for byte: $whole);" \
        "the program ended in $((ended / 1000000)) ms"
    awk -v k="$kept" -v b="$bytes" -v size="${mb}MB" -v whole="$whole" 'BEGIN {
        printf "ratio kept-after-exit %s %.2f\n", size, whole == "yes" ? 1 : k / b }'
    # The next copy starts from a clipboard the keeper no longer holds.
    printf 'x' | xclip -selection clipboard -i -loops 1 >/dev/null 2>&1 &
    E2E_PIDS+=($!)
    poll 30 offers_text_only || true
done
