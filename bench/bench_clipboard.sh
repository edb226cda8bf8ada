#!/usr/bin/env bash
# Paste, mix and copy of 1 MB and 10 MB texts of many lines, and of a 1 MB
# word with no spaces, through the real X11 clipboard (Xvfb and openbox),
# beside xclip moving the same bytes in and out; then 200 MB, command by
# command.
#
#   program: from the click on paste until xclip has read back what the copy
#            put on the clipboard and the window answers again (paste, mix
#            and copy are clicked at once; the program handles them in
#            order);
#   xclip:   one xclip putting the text on the clipboard and another reading
#            it back.
#   copy:    the copy alone of the text the panel holds, until xclip has
#            read it back: the clipboard's own part, without the panel's
#            layout of the pasted and the mixed text.
#   200MB:   each command clicked on its own and timed until it is done
#            (the copy until xclip has read it back), and the time the window
#            then takes to answer (bench/pingwindow), which must stay short.
# Prints "ratio <what> <size> <xclip time / program time>", the median of
# five runs each (three of 200 MB). The program is $WIRULAK, else the
# build's app/wirulak.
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
. "$lib"

runs=5
# poll's 50 ms steps would be a good part of a 1 MB run.
fast_poll() { poll_every 0.002 120 "$@"; }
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

# Whether the program took the clipboard from xclip within SECONDS. A copy
# whose click was lost leaves xclip serving: it is stopped, and the run is
# done again rather than failed.
copy_taken() {
    poll_every 0.002 "$1" has_ended "$CLIP_PID" && return
    kill "$CLIP_PID" 2>/dev/null
    return 1
}

# Serves FILE with xclip until another program takes the clipboard.
clip_in() {
    xclip -quiet -selection clipboard -i <"$1" >/dev/null 2>&1 &
    CLIP_PID=$!
    E2E_PIDS+=("$CLIP_PID")
    fast_poll offers_text_only || fail "xclip did not take the clipboard"
}

# Milliseconds until the window answers again.
ping_ms() { "$pingwindow" "$MAIN_WIN" 600 || fail "the window did not answer"; }

# Writes SIZE bytes of Polish prose lines to FILE.
prose() { numbered_lines "$1" "$2" 6 "Zażółć gęślą jaźń, a kot ma Alę; ABC xyz 0123456789"; }

# Whether FILE is the mix of TEXT: the same letters, not all in the same case.
is_mix_of() {
    ! cmp -s "$1" "$2" && cmp -s <(LC_ALL=C tr 'A-Z' 'a-z' <"$1") <(LC_ALL=C tr 'A-Z' 'a-z' <"$2")
}

start_x
start_app

for size in ${WIRULAK_BENCH_SIZES:-1MB 10MB 1MBword}; do
    mb=${size%%MB*}
    text=$E2E_TMP/text$size
    if [ "$size" = 1MBword ]; then
        LC_ALL=C awk -v size=1048576 'BEGIN { for (n = 0; n < size; n += 26) printf "abcdefghijklmnopqrstuvwxyz" }' >"$text"
    else
        prose "$text" $((mb * 1048576))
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
            if copy_taken 20; then
                xclip -o -selection clipboard >"$E2E_TMP/out"
                ping_ms >/dev/null
                elapsed=$(($(now) - start))
                is_mix_of "$E2E_TMP/out" "$text" && break
            fi
            lost=$((lost + 1))
            [ "$lost" -le 10 ] || fail "the copy is not the mix of the pasted text"
        done
        program_times+=("$elapsed")

        # The copy alone, of the text the panel holds: the clipboard's part.
        printf 'x' >"$E2E_TMP/marker"
        while :; do
            clip_in "$E2E_TMP/marker"
            start=$(now)
            click 257 216
            copy_taken 20 && break
            lost=$((lost + 1))
            [ "$lost" -le 10 ] || fail "the copy did not take the clipboard"
        done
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

# 200 MB, one command at a time. xclip's own time is a run of its own before
# each run of the program's.
#
# A click that is not lost: the made-up button release that the X server
# now and then hands out only at the pointer's next move comes with a move
# of one pixel, still on the button.
press() {
    xdotool mousemove --window "$MAIN_WIN" "$1" "$2" click 1 mousemove_relative 1 0
}
help_shown() {
    HELP_WIN=$(xdotool search --all --onlyvisible --pid "$APP_PID" --name '^pomoc$' 2>/dev/null | head -n 1)
    [ -n "$HELP_WIN" ]
}
# Milliseconds from START until a command is done: user input waits while a
# command runs, even while a paste waits for the clipboard's owner and the
# window answers meanwhile, so the Help window, asked for right after the
# command, shows once the command is done (its showing counted too); Esc
# closes it again.
done_ms() {
    press 82 248
    fast_poll help_shown || fail "the help window did not show"
    echo $((($(now) - $1) / 1000000))
    # Esc on the main window would end the program.
    fast_poll is_active "$HELP_WIN" || fail "the help window did not become active"
    xdotool key Escape
    fast_poll is_active "$MAIN_WIN" || fail "the main window is not active after the help window"
}

if [ -z "${WIRULAK_BENCH_SKIP_HUGE:-}" ]; then
    text=$E2E_TMP/text200
    prose "$text" $((200 * 1048576))
    xclip_times=()
    total_times=()
    answers=()
    lost=0
    for ((run = 0; run < 3; run++)); do
        LC_ALL=C tr 'a-z' 'b-za' <"$text" >"$text.next" && mv "$text.next" "$text"
        start=$(now)
        clip_in "$text"
        xclip -o -selection clipboard >"$E2E_TMP/out"
        xclip_ms=$((($(now) - start) / 1000000))
        rm -f "$E2E_TMP/out"

        while :; do
            clip_in "$text"
            start=$(now)
            press 81 216
            paste_ms=$(done_ms "$start")
            paste_answer=$(ping_ms)
            start=$(now)
            press 169 216
            mix_ms=$(done_ms "$start")
            mix_answer=$(ping_ms)
            start=$(now)
            press 257 216
            if copy_taken 120; then
                xclip -o -selection clipboard >"$E2E_TMP/out"
                copy_ms=$((($(now) - start) / 1000000))
                copy_answer=$(ping_ms)
                is_mix_of "$E2E_TMP/out" "$text" && break
            fi
            lost=$((lost + 1))
            [ "$lost" -le 5 ] || fail "the copy is not the mix of the pasted text"
        done
        rm -f "$E2E_TMP/out"
        xclip_times+=("$xclip_ms")
        total_times+=($((paste_ms + mix_ms + copy_ms)))
        answers+=("$paste_answer" "$mix_answer" "$copy_answer")
        echo "200MB run $run: xclip in and out $xclip_ms ms; paste $paste_ms ms (answer then $paste_answer ms)," \
            "mix $mix_ms ms (answer then $mix_answer ms), copy and xclip out $copy_ms ms (answer then $copy_answer ms)"
    done
    x=$(median "${xclip_times[@]}")
    p=$(median "${total_times[@]}")
    echo "200MB: runs done again for a lost click: $lost; the window's answer right after a command," \
        "at most: $(printf '%s\n' "${answers[@]}" | sort -n | tail -n 1) ms"
    awk -v x="$x" -v p="$p" 'BEGIN { printf "ratio paste+mix+copy/xclip 200MB %.2f\n", x / p }'
fi
