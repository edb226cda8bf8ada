#!/usr/bin/env bash
# What the clipboard keeps of a large copy once the program has ended, and
# how long the program takes to end: the text is pasted from xclip, copied by
# the program, the program is closed, and xclip reads the clipboard back
# (from wirulak-keeper). The end is timed from the click on the close button
# until the process has gone, the keeper's hand-over included, beside the end
# with an empty panel and nothing copied (the median of three).
# Prints "ratio kept-after-exit <size> <bytes read back / bytes copied>",
# 1.00 when every byte was kept and 0.00 when none was, and
# "ratio quit-empty/quit <size> <end when empty / end after the copy>", and
# the bytes and times on the line before. The program is $WIRULAK, else the
# build's.
set -euo pipefail
root=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)
if [ -z "${WIRULAK:-}" ]; then
    WIRULAK="@WIRULAK_PROGRAM@"
    [[ $WIRULAK != @* ]] || WIRULAK=$root/build/app/wirulak
fi
lib="@WIRULAK_E2E_LIB@"
[[ $lib != @* ]] || lib=$root/tests/e2e/lib.sh
pingwindow="@WIRULAK_PINGWINDOW@"
[[ $pingwindow != @* ]] || pingwindow=$root/build/bench/pingwindow
export WIRULAK
E2E_TIMEOUT=120
. "$lib"

# A click that is not lost: now and then the X server hands out the made-up
# button release only at the pointer's next move, and a move off the button
# would make it no click; a move of one pixel on the button brings it.
press() {
    xdotool mousemove --window "$MAIN_WIN" "$1" "$2" click 1 mousemove_relative 1 0
}
offers_text_only() {
    [ "$(xclip -o -selection clipboard -t TARGETS 2>/dev/null)" = "$(printf 'TARGETS\nUTF8_STRING')" ]
}

# Milliseconds from a click on the close button until the program has gone.
quit_ms() {
    local start deadline=$((SECONDS + 120))
    start=$(now)
    press 256 248
    until has_ended "$APP_PID"; do
        [ "$SECONDS" -lt "$deadline" ] || fail "the program did not end"
        sleep 0.002
    done
    wait "$APP_PID" || true
    echo $((($(now) - start) / 1000000))
}

start_x
empty=()
for run in 1 2 3; do
    start_app
    empty+=("$(quit_ms)")
done
empty_ms=$(printf '%s\n' "${empty[@]}" | sort -n | sed -n 2p)
echo "empty panel: the program ended in ${empty[*]} ms"

for mb in ${WIRULAK_KEEPER_SIZES:-64 200}; do
    text=$E2E_TMP/text
    numbered_lines "$text" $((mb * 1048576)) 7 "Zażółć gęślą jaźń, a kot ma Alę; ABC xyz 0123456789 😀"
    bytes=$(stat -c %s "$text")

    start_app
    xclip -quiet -selection clipboard -i <"$text" >/dev/null 2>&1 &
    clip=$!
    E2E_PIDS+=("$clip")
    poll 30 offers_text_only || fail "xclip did not take the clipboard"
    # Each command once the window answers after the one before; a paste
    # that did not happen (now and then one of a huge text right after the
    # start) is pressed again.
    for attempt in 1 2 3; do
        press 81 216
        "$pingwindow" "$MAIN_WIN" 300 >/dev/null || fail "the window did not answer"
        press 257 216
        ! poll 60 has_ended "$clip" || break
    done
    has_ended "$clip" || fail "the copy did not take the clipboard"
    ended=$(quit_ms)
    xclip -o -selection clipboard >"$E2E_TMP/out" 2>/dev/null || true
    kept=$(stat -c %s "$E2E_TMP/out")
    whole=no
    cmp -s "$text" "$E2E_TMP/out" && whole=yes
    echo "${mb}MB: copied $bytes bytes, kept $kept after the end (byte for byte: $whole);" \
        "the program ended in $ended ms"
    awk -v k="$kept" -v b="$bytes" -v size="${mb}MB" -v whole="$whole" -v e="$empty_ms" -v q="$ended" 'BEGIN {
        printf "ratio kept-after-exit %s %.2f\n", size, whole == "yes" ? 1 : k / b
        printf "ratio quit-empty/quit %s %.2f\n", size, e / q }'
    # The next copy starts from a clipboard the keeper no longer holds.
    printf 'x' | xclip -selection clipboard -i -loops 1 >/dev/null 2>&1 &
    E2E_PIDS+=($!)
    poll 30 offers_text_only || true
done
