#!/usr/bin/env bash
# Keystrokes and memory with huge texts in the panel, measured from outside
# the real program (Xvfb and openbox), beside the same keys in a short text:
# a few copies of the prose that the 200 MB text repeats.
#
#   bench_bigtext            10 million lines of "a" and 200 MB of prose lines
#   bench_bigtext --quick    1 million lines and 20 MB, for a quick look
#   bench_bigtext --screen-reader [--quick]
#                            keys in the middle of the 200 MB (20 MB) with a
#                            screen reader listening, and without (below)
#
# Each text is pasted through the clipboard (xclip, then a click on the paste
# button) into a program of its own. Keys go in through XTEST from keyping,
# which times each until the window has answered three _NET_WM_PING sent one
# after the other right after it: the key's work and its repaint (see there).
#
# Keystrokes, at the start (Ctrl+Home), in the middle (a middle click on the
# scroll bar's track and a click into the view, then a wait until the program
# is at rest) and at the end (Ctrl+End) of the text, 20 times each kind, in
# this order after the jump:
#   select     Shift+Right (Shift+Left at the end), five times a round;
#   delete     Delete, taking away the five characters selected;
#   return     Return, a new line break;
#   backspace  BackSpace, taking it away again;
#   letter     "q" typed.
# Printed: median and mean per place, kind and text, the jump by key itself,
# the first key after the jump and the program's CPU time per key (all the
# place's keys together); and per kind
#   ratio key-<kind> <size> <short-text median / big-text median>
# with the big text's median at its slowest place (>= 0.67: within 1.5x).
#
# Memory, from the program's VmRSS while it is idle (its CPU time at rest,
# and 2.5 s after the last click, when it has given back what commands freed):
#   ratio memory-idle <size> <UTF-16 size / (RSS after the paste - RSS empty)>
#     (>= 0.5: the text takes at most twice its UTF-16 size);
#   ratio memory-mix-peak <size> <RSS before the mix / peak RSS in the mix>
#     (>= 0.67: the mix needs at most half as much again);
# and the RSS after a first and a second mix.
#
# At the end the program's text is copied out and the typed letters looked
# for, so a key or click that went astray cannot pass for a fast one. The
# program is $WIRULAK, else the build's app/wirulak.
#
# With --screen-reader the program runs on the accessibility bus of a private
# session with the big prose, alone and with a listener that, as a screen
# reader does, reads the line and the word at the caret whenever it moves
# (tests/e2e/atspi.py listen --read), in ten rounds of each, taking turns.
# Each round in the middle of the text, 4 letters "q" and 4 Right keys (after
# 20 of each not timed), each timed from its send until the window has
# answered the pings and, with the listener, the listener has read both:
#   ratio key-<kind>-reader <size> <median alone / median with the listener>
#     (>= 0.67: a listener costs a key at most half as much again);
# the listener's own time (Python) is in the time with it. On a busy machine
# each process a key wakes waits for a core, and the listener adds several:
# the program's own CPU time per key, which the load does not change, gives
#   ratio key-<kind>-reader-cpu <size> <CPU alone / CPU with the listener>.
set -euo pipefail
root=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)
if [ -z "${WIRULAK:-}" ]; then
    WIRULAK="@WIRULAK_PROGRAM@"
    [[ $WIRULAK != @* ]] || WIRULAK=$root/build/app/wirulak
fi
keyping="@WIRULAK_KEYPING@"
[[ $keyping != @* ]] || keyping=$root/build/bench/keyping
lib="@WIRULAK_E2E_LIB@"
[[ $lib != @* ]] || lib=$root/tests/e2e/lib.sh
export WIRULAK
# shellcheck source=tests/e2e/lib.sh
. "$lib"
trap 'echo "bench_bigtext: failed at line $LINENO" >&2' ERR

lines=10000000
megabytes=200
screen_reader=false
for arg in "$@"; do
    case $arg in
    --quick)
        lines=1000000
        megabytes=20
        ;;
    --screen-reader) screen_reader=true ;;
    *)
        echo "usage: bench_bigtext [--screen-reader] [--quick]" >&2
        exit 2
        ;;
    esac
done
keys=20
# Today's code takes its time with huge texts: each wait may last minutes.
limit=300

# Where things are in the main window, in its client coordinates.
paste_button="81 216"
mix_button="169 216"
copy_button="257 216"
scroll_track_middle="324 100"

# --- The program and its driver ---------------------------------------------

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$APP_PID/stat"; }
tick_hz=$(getconf CLK_TCK)
status_kb() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$APP_PID/status"; }

# drive COMMAND: one command of keyping; sets TOOK to the microseconds until
# the last ping's answer and logs the answer (all three times).
drive() {
    local answer
    echo "$1" >&"${KP[1]}"
    read -r -u "${KP[0]}" answer || fail "keyping ended on: $1"
    echo "$1: $answer" >>"$E2E_TMP/keyping.log"
    [[ $answer == ok* ]] || fail "no answer within $limit s to: $1"
    TOOK=${answer##* }
}

# Waits until the program has used at most 20 ms of CPU in the last second:
# the work of a paste or mix is done, and what the panel does in the
# background after it too. Sets QUIET_AT to the time (date +%s%N) when the
# quiet second began, to a quarter of a second.
wait_idle() {
    local start samples=() times=()
    start=$(date +%s%N)
    drive ping
    while :; do
        samples+=("$(cpu_ticks)")
        times+=("$(date +%s%N)")
        if [ ${#samples[@]} -gt 4 ]; then
            samples=("${samples[@]:1}")
            times=("${times[@]:1}")
            [ $((samples[4] - samples[0])) -gt 2 ] || break
        fi
        [ $((times[-1] - start)) -lt $((limit * 1000000000)) ] || fail "the program did not come to rest in $limit s"
        sleep 0.25
    done
    QUIET_AT=${times[0]}
}

start_program() {
    # shellcheck disable=SC2119 # the program takes no arguments
    start_app
    coproc KP { "$keyping" "$MAIN_WIN" 3 "$limit"; }
    driver_pid=$KP_PID
    E2E_PIDS+=("$driver_pid")
    echo "== $MAIN_WIN" >>"$E2E_TMP/keyping.log"
    wait_idle
}

stop_program() {
    # Killed, not closed: at its end it would hand the copied text to a keeper.
    eval "exec ${KP[1]}>&-"
    wait "$driver_pid" 2>/dev/null || true
    kill "$APP_PID"
    wait "$APP_PID" 2>/dev/null || true
}

written() { awk '$1 == "wchar:" { print $2 }' "/proc/$1/io"; }

# The program has read all of the clipboard's bytes once xclip has written
# them all: its paste waits for each chunk, and in between its CPU is at rest.
sent_all() { [ $(($(written "$1") - $2)) -ge "$3" ]; }

# paste_file FILE: xclip serves the file, the paste button takes it in; a
# click the program did not see (xclip has sent nothing after a while) is
# made again. Sets PASTE_MS to the milliseconds from the click until the
# program came to rest.
paste_file() {
    local xclip_pid size before start
    size=$(stat -c %s "$1")
    xclip -quiet -selection clipboard -i <"$1" >/dev/null 2>&1 &
    xclip_pid=$!
    E2E_PIDS+=("$xclip_pid")
    poll "$E2E_TIMEOUT" offers_text_only || fail "xclip did not take the clipboard"
    before=$(written "$xclip_pid")
    for _ in 1 2 3; do
        start=$(date +%s%N)
        drive "click $paste_button"
        if poll 20 sent_all "$xclip_pid" "$before" 1; then
            poll "$limit" sent_all "$xclip_pid" "$before" "$size" || fail "the paste did not read the text in $limit s"
            wait_idle
            PASTE_MS=$(((QUIET_AT - start) / 1000000))
            return 0
        fi
    done
    fail "the paste did not ask for the text"
}

# --- Keys ---------------------------------------------------------------------

# key TEXT PLACE KIND SPEC: one timed key.
key() {
    drive "key $4"
    echo "$1 $2 $3 $TOOK" >>"$E2E_TMP/times"
}

# keys_at TEXT PLACE: the jump to the place and the keys there.
keys_at() {
    local text=$1 place=$2 view_y=$3 direction=Right i j cpu_before
    case $place in
    start)
        drive "key ctrl+Home"
        echo "$text $place jump $TOOK" >>"$E2E_TMP/times"
        ;;
    end)
        drive "key ctrl+End"
        echo "$text $place jump $TOOK" >>"$E2E_TMP/times"
        direction=Left
        ;;
    middle)
        # The scroll bar's middle button jumps to where it is pressed.
        [ "$text" = short ] || drive "click $scroll_track_middle 2"
        drive "click 60 $view_y"
        # The window manager takes a click first (it raises the window on
        # it) and only then lets the program have it, so the pings may be
        # answered before the click is seen: the keys wait till it is over.
        wait_idle
        ;;
    esac
    cpu_before=$(cpu_ticks)
    drive "key shift+$direction"
    echo "$text $place first $TOOK" >>"$E2E_TMP/times"
    echo "$text $place select $TOOK" >>"$E2E_TMP/times"
    for ((i = 0; i < keys; i++)); do
        for ((j = i == 0 ? 1 : 0; j < 5; j++)); do
            key "$text" "$place" select "shift+$direction"
        done
        key "$text" "$place" delete Delete
    done
    for ((i = 0; i < keys; i++)); do
        key "$text" "$place" return Return
        key "$text" "$place" backspace BackSpace
    done
    for ((i = 0; i < keys; i++)); do
        key "$text" "$place" letter q
    done
    # The program's CPU time per key beside the answers' times: a key whose
    # work went on after the answers would show here.
    echo "$text $place cpu/key $((($(cpu_ticks) - cpu_before) * 1000000 / tick_hz / (9 * keys)))" >>"$E2E_TMP/times"
}

# check_places TEXT: the program's text copied out; the typed letters stand
# at its start, in its middle and at its end.
check_places() {
    local found count
    drive "click $copy_button"
    wait_idle
    xclip -o -selection clipboard >"$E2E_TMP/out" || fail "$1: the copy did not take the clipboard"
    count=$(wc -l <"$E2E_TMP/out")
    found=$(grep -n -i -o 'q\{20\}' "$E2E_TMP/out" | cut -d: -f1 | tr '\n' ' ')
    rm -f "$E2E_TMP/out"
    read -r -a found <<<"$found"
    [ ${#found[@]} -eq 3 ] || fail "$1: the typed letters are not where they were typed: lines ${found[*]:-none} of $count"
    # A few lines' middle is any line between; a big text's is near its half.
    if [ "${found[0]}" -ne 1 ] || [ "${found[2]}" -lt "$count" ] || [ "${found[1]}" -le 1 ] ||
        [ "${found[1]}" -ge "${found[2]}" ] || { [ "$1" != short ] &&
            { [ $((found[1] * 10)) -lt $((count * 3)) ] || [ $((found[1] * 10)) -gt $((count * 7)) ]; }; }; then
        fail "$1: the typed letters are on lines ${found[*]} of $count, not at the start, middle and end"
    fi
    echo "$1: typed letters found on lines ${found[*]} of $count"
}

# --- The mix ------------------------------------------------------------------

# Sets FIRST_WORD to the first word of the panel's text, through the
# panel's own select and copy keys (a word, not a line on the screen: the
# mix moves where lines wrap, upper case letters being wider).
first_word() {
    drive "key ctrl+Home"
    drive "key ctrl+shift+Right"
    drive "key ctrl+c"
    FIRST_WORD=$(xclip -o -selection clipboard)
    [ -n "$FIRST_WORD" ] || fail "the panel's copy key gave nothing"
}

# One click on the mix button, with the peak RSS reset before it; sets
# MIX_MS to the milliseconds from the click until the program came to rest,
# MIX_PEAK_KB and MIX_AFTER_KB. A click the program did not see (the first
# word's letters have kept their case) is made again: its figures would be
# those of no mix at all.
mix() {
    local before=$FIRST_WORD start
    for _ in 1 2 3; do
        echo 5 >"/proc/$APP_PID/clear_refs"
        start=$(date +%s%N)
        drive "click $mix_button"
        wait_idle
        MIX_MS=$(((QUIET_AT - start) / 1000000))
        MIX_PEAK_KB=$(status_kb VmHWM)
        MIX_AFTER_KB=$(status_kb VmRSS)
        first_word
        [ "${FIRST_WORD,,}" = "${before,,}" ] || fail "the mix changed more than the letters' case: $FIRST_WORD"
        # Each mix comes a second or more after the last, with another seed.
        [ "$FIRST_WORD" = "$before" ] || return 0
    done
    fail "the mix button did not mix"
}

# --- With a screen reader ------------------------------------------------------

atspi=$(dirname "$lib")/atspi.py
reader_rounds=10

# epoch_us: now, in microseconds.
epoch_us() {
    local t=$EPOCHREALTIME
    echo $((10#${t/./}))
}

# on_cpu PID: the nanoseconds the process has run, to the scheduler's
# precision (its clock ticks are 10 ms, more than a key takes).
on_cpu() { cut -d' ' -f1 "/proc/$1/schedstat"; }

start_listener() {
    local line
    rm -f "$E2E_TMP/reader"
    mkfifo "$E2E_TMP/reader"
    /usr/bin/python3 "$atspi" listen --read >"$E2E_TMP/reader" 2>>"$E2E_TMP/reader.log" &
    LISTENER_PID=$!
    E2E_PIDS+=("$LISTENER_PID")
    exec {READER}<"$E2E_TMP/reader"
    read -r -t 30 -u "$READER" line && [ "$line" = listening ] || fail "the listener did not start"
}

stop_listener() {
    kill "$LISTENER_PID"
    wait "$LISTENER_PID" 2>/dev/null || true
    exec {READER}<&-
}

# reader_keys SIDE COUNT: COUNT keys of each kind in the middle of the big
# prose; with the listener (SIDE "listener") each waits for its "read" line
# on READER too.
reader_keys() {
    local side=$1 count=$2 kind key i start done_at line read_us cpu_before listener_before=0
    drive "click $scroll_track_middle 2"
    drive "click 60 100"
    wait_idle
    if [ "$side" = listener ]; then
        # What the listener read after the jump.
        while read -r -t 1 -u "$READER" line; do :; done
    fi
    for kind in letter right; do
        key=q
        [ $kind = letter ] || key=Right
        cpu_before=$(on_cpu "$APP_PID")
        [ "$side" != listener ] || listener_before=$(on_cpu "$LISTENER_PID")
        for ((i = 0; i < count; i++)); do
            start=$(epoch_us)
            drive "key $key"
            done_at=$(epoch_us)
            if [ "$side" = listener ]; then
                line=
                while [[ $line != read\ * ]]; do
                    read -r -t "$limit" -u "$READER" line || fail "the listener read nothing after a key"
                done
                read_us=$((${line##* } / 1000))
                [ "$read_us" -le "$done_at" ] || done_at=$read_us
            fi
            echo "$side $kind $((done_at - start))" >>"$E2E_TMP/reader-times"
        done
        echo "$side $kind-cpu $(($(on_cpu "$APP_PID") - cpu_before)) $count" >>"$E2E_TMP/reader-times"
        [ "$side" != listener ] ||
            echo "$side $kind-listener-cpu $(($(on_cpu "$LISTENER_PID") - listener_before)) $count" >>"$E2E_TMP/reader-times"
    done
}

# The keys alone and with the listener in turns, a few rounds each, so that
# a change of the machine's load during the run falls on both sides alike.
screen_reader_keys() {
    local round
    start_a11y_bus
    start_program
    paste_file "$prose_text"
    # The first keys at a place lay out its paragraphs: neither side pays for that.
    reader_keys warm-up "$keys"
    for ((round = 0; round < reader_rounds; round++)); do
        reader_keys alone $((keys * 2 / reader_rounds))
        start_listener
        reader_keys listener $((keys * 2 / reader_rounds))
        stop_listener
    done
    stop_program
    awk -v size="$prose_size" '
        function median(list, n,    i, j, t) {
            for (i = 2; i <= n; i++)
                for (j = i; j > 1 && list[j - 1] > list[j]; j--) { t = list[j]; list[j] = list[j - 1]; list[j - 1] = t }
            return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
        }
        $2 ~ /-cpu$/ { cpu[$1 SUBSEP $2] += $3; cpuKeys[$1 SUBSEP $2] += $4; next }
        { k = $1 SUBSEP $2; v[k, ++n[k]] = $3 }
        END {
            split("letter right", kinds, " ")
            for (q = 1; q <= 2; q++) {
                for (s = 1; s <= 2; s++) {
                    side = s == 1 ? "alone" : "listener"; k = side SUBSEP kinds[q]
                    for (i = 1; i <= n[k]; i++) l[i] = v[k, i]
                    m[side] = median(l, n[k])
                    c = side SUBSEP kinds[q] "-cpu"; perKey[side] = cpu[c] / cpuKeys[c] / 1e6
                }
                c = "listener" SUBSEP kinds[q] "-listener-cpu"
                printf "%s %s: %.2f ms alone, %.2f ms with the listener (medians of %d keys each); CPU per key: the program %.2f ms alone, %.2f ms with the listener, the listener %.2f ms\n",
                    kinds[q], size, m["alone"] / 1000, m["listener"] / 1000, n["alone" SUBSEP kinds[q]],
                    perKey["alone"], perKey["listener"], cpu[c] / cpuKeys[c] / 1e6
                printf "ratio key-%s-reader %s %.2f\n", kinds[q], size, m["alone"] / m["listener"]
                printf "ratio key-%s-reader-cpu %s %.2f\n", kinds[q], size, perKey["alone"] / perKey["listener"]
            }
        }' "$E2E_TMP/reader-times"
}

# --- Texts --------------------------------------------------------------------

start_x

# A paragraph of prose whose lines are short and long (several lines wrapped
# in the panel) and one empty, without a "q": four times as the short text,
# whose keys are the baseline (the selections deleted at its three places take
# 300 characters), and over and over as the big one, so that the two
# differ only in size and not in what a key lays out and paints.
prose='Rano nad jeziorem unosiła się mgła, a rybacy wypływali łodziami na środek wody.
Stary Wojciech mówił, że najlepsze ryby biorą tuż przed wschodem słońca, kiedy wiatr jeszcze śpi, a tafla jest gładka jak szkło; młodsi śmiali się z niego, ale i tak wstawali o czwartej.
The morning fog lay over the lake while the fishermen rowed out to the middle of the water.
Old Wojciech used to say that the best fish bite just before sunrise, when the wind is still asleep and the surface is smooth as glass, and although the younger men laughed at him, they got up at four all the same, packed their nets and went down to the shore without a word.
Zażółć gęślą jaźń.

'
short_text=$E2E_TMP/short
printf '%s%s%s%s' "$prose" "$prose" "$prose" "$prose" >"$short_text"
lines_text=$E2E_TMP/lines
prose_text=$E2E_TMP/prose
perl -e 'print "a\n" x $ARGV[0]' "$lines" >"$lines_text"
PROSE="$prose" perl -e 'my $block = $ENV{PROSE} x 4096; my $n = 0;
    while ($n < $ARGV[0]) { print $block; $n += length $block; }' $((megabytes * 1048576)) >"$prose_text"
lines_size=$((lines / 1000000))Mlines
prose_size=${megabytes}MB

if $screen_reader; then
    screen_reader_keys
    exit 0
fi

# The program's time for the keys in each text, then its memory with the big
# ones; one program per text.
for text in short "$lines_size" "$prose_size"; do
    case $text in
    short) file=$short_text view_y=70 ;;
    "$lines_size") file=$lines_text view_y=100 ;;
    *) file=$prose_text view_y=100 ;;
    esac
    chars=$(LC_ALL=C.UTF-8 wc -m <"$file")
    start_program
    empty_kb=$(status_kb VmRSS)
    paste_file "$file"
    # Idle: two seconds after the last click the program gives back what a
    # command freed and keeps only the text.
    sleep 2.5
    paste_kb=$(status_kb VmRSS)
    echo "$text: $chars characters, $(($(wc -l <"$file"))) lines; pasted and at rest after about $PASTE_MS ms"
    for place in start middle end; do
        keys_at "$text" "$place" "$view_y"
    done

    if [ "$text" != short ]; then
        first_word
        wait_idle
        before_kb=$(status_kb VmRSS)
        mix
        mix_ms=$MIX_MS peak_kb=$MIX_PEAK_KB mixed_kb=$MIX_AFTER_KB
        mix
        peak2_kb=$MIX_PEAK_KB mixed2_kb=$MIX_AFTER_KB
        awk -v text="$text" -v chars="$chars" -v empty="$empty_kb" -v pasted="$paste_kb" -v before="$before_kb" \
            -v peak="$peak_kb" -v mixed="$mixed_kb" -v peak2="$peak2_kb" -v mixed2="$mixed2_kb" -v mix="$mix_ms" 'BEGIN {
            mb = 1024
            printf "%s memory: UTF-16 %.1f MB; RSS empty %.1f MB, after the paste %.1f MB (+%.1f MB, %.2fx the UTF-16 size)\n",
                text, chars * 2 / 1048576, empty / mb, pasted / mb, (pasted - empty) / mb, (pasted - empty) * 1024 / (chars * 2)
            printf "%s mix: at rest after about %d ms; RSS before %.1f MB, peak %.1f MB, after %.1f MB; second mix: peak %.1f MB, after %.1f MB\n",
                text, mix, before / mb, peak / mb, mixed / mb, peak2 / mb, mixed2 / mb
            printf "ratio memory-idle %s %.2f\n", text, chars * 2 / ((pasted - empty) * 1024)
            printf "ratio memory-mix-peak %s %.2f\n", text, before / peak }'
    fi
    check_places "$text"
    stop_program
done

# --- Figures ------------------------------------------------------------------

echo
echo "Milliseconds per key from its send until the window answered (median / mean of each place):"
awk -v big="$lines_size $prose_size" '
    function median(list, n,    sorted, i, j, t) {
        for (i = 1; i <= n; i++) sorted[i] = list[i]
        for (i = 2; i <= n; i++)
            for (j = i; j > 1 && sorted[j - 1] > sorted[j]; j--) { t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t }
        return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
    }
    {
        k = $1 SUBSEP $2 SUBSEP $3
        n[k]++; v[k, n[k]] = $4; sum[k] += $4
        all[$1 SUBSEP $3, ++count[$1 SUBSEP $3]] = $4
    }
    END {
        split("start middle end", places, " ")
        split("jump first select delete return backspace letter cpu/key", kinds, " ")
        split("short " big, texts, " ")
        for (t = 1; t <= 3; t++) {
            printf "%-9s", texts[t]
            for (p = 1; p <= 3; p++) printf " %21s", places[p]
            printf "\n"
            for (q = 1; q <= 8; q++) {
                line = sprintf("  %-9s", kinds[q]); shown = 0
                for (p = 1; p <= 3; p++) {
                    k = texts[t] SUBSEP places[p] SUBSEP kinds[q]
                    if (!n[k]) { line = line sprintf(" %21s", "-"); continue }
                    for (i = 1; i <= n[k]; i++) l[i] = v[k, i]
                    med[k] = median(l, n[k]); shown = 1
                    line = line sprintf(" %10.2f / %8.2f", med[k] / 1000, sum[k] / n[k] / 1000)
                }
                if (shown) print line
            }
        }
        for (q = 3; q <= 7; q++) {
            kind = kinds[q]; ks = "short" SUBSEP kind
            for (i = 1; i <= count[ks]; i++) l[i] = all[ks, i]
            base = median(l, count[ks])
            for (t = 2; t <= 3; t++) {
                worst = 0
                for (p = 1; p <= 3; p++) {
                    k = texts[t] SUBSEP places[p] SUBSEP kind
                    if (med[k] > worst) { worst = med[k]; at = places[p] }
                }
                printf "ratio key-%s %s %.2f\n", kind, texts[t], base / worst
                detail = detail sprintf("%s %s: short %.2f ms, slowest at the %s %.2f ms\n", kind, texts[t], base / 1000, at, worst / 1000)
            }
        }
        printf "%s", detail
    }' "$E2E_TMP/times"
