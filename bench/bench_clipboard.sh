#!/usr/bin/env bash
# Paste, mix and copy of 1 MB and 10 MB texts of many lines, and of a 1 MB
# word with no spaces, through the real X11 clipboard (Xvfb and openbox),
# beside xclip moving the same bytes in and out.
#
#   program: from the click on paste until xclip has read back what the copy
#            put on the clipboard (paste, mix and copy are clicked at once;
#            the program handles them in order);
#   xclip:   one xclip putting the text on the clipboard and another reading
#            it back.
#   copy:    the copy alone of the text the panel holds, until xclip has
#            read it back: the clipboard's own part, without the panel's
#            layout of the pasted and the mixed text.
# Prints "ratio <what> <size> <xclip time / program time>", the median of
# five runs each. The program is $WIRULAK, else the build's app/wirulak.
set -euo pipefail
root=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)
if [ -z "${WIRULAK:-}" ]; then
    WIRULAK="@WIRULAK_PROGRAM@"
    [[ $WIRULAK != @* ]] || WIRULAK=$root/build/app/wirulak
fi
lib="@WIRULAK_E2E_LIB@"
[[ $lib != @* ]] || lib=$root/tests/e2e/lib.sh
export WIRULAK
. "$lib"

runs=5
now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$(((${#@} + 1) / 2))p"; }

# poll's 50 ms steps would be a good part of a 1 MB run.
fast_poll() {
    local deadline=$((SECONDS + 120))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.002
    done
}
offers_text_only() {
    [ "$(xclip -o -selection clipboard -t TARGETS 2>/dev/null)" = "$(printf 'TARGETS\nUTF8_STRING')" ]
}

# Clicks at each X Y pair in turn, from one xdotool: a process started per
# click would count its own start-up as the program's time. xdotool's click
# sleeps 100 ms after each click unless told otherwise. Now and then the X
# server hands out a made-up button release only after the pointer's next
# move, outside the button, and the click is lost; the runs look for that.
click() {
    local commands=()
    while [ $# -ge 2 ]; do
        commands+=(mousemove --window "$MAIN_WIN" "$1" "$2" click --delay 1 1)
        shift 2
    done
    xdotool "${commands[@]}"
}

# Serves FILE with xclip until another program takes the clipboard.
clip_in() {
    xclip -quiet -selection clipboard -i <"$1" >/dev/null 2>&1 &
    CLIP_PID=$!
    E2E_PIDS+=("$CLIP_PID")
    fast_poll offers_text_only || fail "xclip did not take the clipboard"
}

start_x
start_app

for size in 1MB 10MB 1MBword; do
    mb=${size%%MB*}
    text=$E2E_TMP/text$size
    if [ "$size" = 1MBword ]; then
        LC_ALL=C awk -v size=1048576 'BEGIN { for (n = 0; n < size; n += 26) printf "abcdefghijklmnopqrstuvwxyz" }' >"$text"
    else
        LC_ALL=C awk -v size=$((mb * 1048576)) 'BEGIN { for (i = 0; n < size; i++) {
            s = sprintf("Wiersz %06d: Zażółć gęślą jaźń, a kot ma Alę; ABC xyz 0123456789\n", i)
            printf "%s", s; n += length(s) } }' >"$text"
    fi

    xclip_times=()
    program_times=()
    copy_times=()
    lost=0
    for ((run = 0; run < runs; run++)); do
        # Each run's text differs from the last (its ASCII letters moved on by
        # one), so a paste that did not happen cannot pass for a fast one.
        LC_ALL=C tr 'a-z' 'b-za' <"$text" >"$text.next" && mv "$text.next" "$text"
        start=$(now)
        clip_in "$text"
        xclip -o -selection clipboard >"$E2E_TMP/out"
        xclip_times+=($(($(now) - start)))
        cmp -s "$text" "$E2E_TMP/out" || fail "xclip did not move the text"

        # The copy must be this run's text, mixed: a run that lost a click
        # did less than the whole work and is done again.
        while :; do
            clip_in "$text"
            start=$(now)
            click 81 216 169 216 257 216
            fast_poll has_ended "$CLIP_PID" || fail "the copy did not take the clipboard"
            xclip -o -selection clipboard >"$E2E_TMP/out"
            elapsed=$(($(now) - start))
            if ! cmp -s "$E2E_TMP/out" "$text" &&
                cmp -s <(LC_ALL=C tr 'A-Z' 'a-z' <"$E2E_TMP/out") <(LC_ALL=C tr 'A-Z' 'a-z' <"$text"); then
                break
            fi
            lost=$((lost + 1))
            [ "$lost" -le 10 ] || fail "the copy is not the mix of the pasted text"
        done
        program_times+=("$elapsed")

        # The copy alone, of the text the panel holds: the clipboard's part.
        printf 'x' >"$E2E_TMP/marker"
        clip_in "$E2E_TMP/marker"
        start=$(now)
        click 257 216
        fast_poll has_ended "$CLIP_PID" || fail "the copy did not take the clipboard"
        xclip -o -selection clipboard >"$E2E_TMP/out"
        copy_times+=($(($(now) - start)))
    done
    x=$(median "${xclip_times[@]}")
    p=$(median "${program_times[@]}")
    c=$(median "${copy_times[@]}")
    echo "$size: xclip in and out $((x / 1000000)) ms, paste+mix+copy and xclip out $((p / 1000000)) ms," \
        "copy and xclip out $((c / 1000000)) ms; runs done again for a lost click: $lost"
    awk -v x="$x" -v p="$p" -v c="$c" -v size="$size" 'BEGIN {
        printf "ratio paste+mix+copy/xclip %s %.2f\n", size, x / p
        printf "ratio copy/xclip %s %.2f\n", size, x / c }'
done
