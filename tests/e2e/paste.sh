#!/usr/bin/env bash
# A paste from an owner whose text never ends (clippeer's endless owner):
# Esc cancels it, and so does a close request to the main window; left
# alone, it gives up at the ceiling and the error box says so. Each time the
# panel keeps its text, the window answers the window manager all along, the
# pointer shows the wait, and the program goes on: a good text pastes after.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/x11cliplib.sh"
: "${WIRULAK_CLIPPEER:?}"

ceiling_mb=$(paste_ceiling_mb)
peer_gone() { grep -q '^gone ' "$E2E_TMP/peer.out"; }
kib() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$APP_PID/status"; }

# endless_paste WHAT [MS]: a paste from the endless owner, a chunk every MS
# ms; the window answers pings meanwhile. Paced, the paste is still running
# after them, and the pointer shows the wait. Sets IDLE_CURSOR.
endless_paste() {
    start_peer endless ${2:+"$2"}
    xdotool mousemove --window "$MAIN_WIN" 81 216
    sleep 0.2
    IDLE_CURSOR=$(cursor)
    paste
    "$WIRULAK_CLIPPEER" ping "$MAIN_WIN" 1000 >"$E2E_TMP/ping.out"
    read -r _ longest _ _ answered <"$E2E_TMP/ping.out"
    [ "$longest" -lt 1000 ] || fail "$1: the window took $longest ms to answer a ping"
    if [ -z "${2:-}" ]; then
        echo "ok: $1: the window answered $answered pings, the slowest in $longest ms"
        return
    fi
    local busy
    busy=$(cursor)
    [ "$busy" != "$IDLE_CURSOR" ] || fail "$1: the pointer does not show the wait ($busy)"
    ! peer_gone || fail "$1: the paste ended by itself: $(cat "$E2E_TMP/peer.out")"
    echo "ok: $1: the window answered $answered pings, the slowest in $longest ms; pointer $IDLE_CURSOR, then $busy"
}

# cancelled WHAT SINCE: the paste ended (the owner saw the program's
# requestor window go), the program goes on with its pointer back, and the
# panel still holds $PANEL, which a copy then puts on the clipboard.
cancelled() {
    poll "$E2E_TIMEOUT" peer_gone || fail "$1: the paste went on"
    local gone
    gone=$(awk '$1 == "gone" { print $2 }' "$E2E_TMP/peer.out")
    echo "ok: $1: the paste ended $(((gone - $2) / 1000000)) ms after it was cancelled"
    sleep 0.5
    running || fail "$1: the program ended"
    poll "$E2E_TIMEOUT" find_window '^wIrUlAk$' || fail "$1: the main window is gone"
    no_error_box || fail "$1: an error box for a cancel"
    [ "$(cursor)" = "$IDLE_CURSOR" ] || fail "$1: the pointer still shows the wait"
    copy
    poll "$E2E_TIMEOUT" has_ended "$PEER_PID" || fail "$1: the copy after the paste did not happen"
    expect_clipboard "$1: the panel kept its text" "$PANEL"
}

start_x
start_app

# Clicks while a paste runs follow it, in order: a mix and a copy clicked
# while 10 MB come in mix the pasted text and copy the mix.
polish_lines "$E2E_TMP/big" 10485760
clip_in "$E2E_TMP/big"
paste
mix
copy
wait_copied 60
xclip -o -selection clipboard >"$E2E_TMP/mixed"
if cmp -s "$E2E_TMP/big" "$E2E_TMP/mixed" ||
    ! cmp -s <(LC_ALL=C tr 'A-Z' 'a-z' <"$E2E_TMP/big") <(LC_ALL=C tr 'A-Z' 'a-z' <"$E2E_TMP/mixed"); then
    fail "the mix and the copy clicked during the paste did not follow it"
fi
echo "ok: the mix and the copy clicked during the paste followed it"
PANEL=$E2E_TMP/mixed

# Esc, held long enough to repeat: none of its repeats ends the program.
endless_paste "Esc" 20
start=$(date +%s%N)
xdotool keydown Escape
sleep 1.5
xdotool keyup Escape
cancelled "Esc" "$start"

# A paste of a good text after it.
printf 'inny tekst' >"$E2E_TMP/other"
clip_in "$E2E_TMP/other"
paste
copy
wait_copied
expect_clipboard "a paste after the cancel" "$E2E_TMP/other"
PANEL=$E2E_TMP/other

# A close request to the main window, as the window manager's close button
# or a taskbar sends it.
endless_paste "close request" 20
start=$(date +%s%N)
wmctrl -i -c "$MAIN_WIN"
cancelled "close request" "$start"

# Left alone, as fast as it goes, until the ceiling: the error box says so,
# and the memory the program took stays within what that many bytes make.
before=$(kib VmRSS)
endless_paste "ceiling"
poll 120 error_box || fail "ceiling: no error box"
peak=$(kib VmHWM)
dismiss_error_box "ceiling of $ceiling_mb MB"
grep -q '^gone ' "$E2E_TMP/peer.out" || fail "ceiling: the paste did not end"
sent=$(awk '$1 == "gone" { print $3 }' "$E2E_TMP/peer.out")
echo "ok: ceiling: $((sent >> 20)) MB sent; memory $((before >> 10)) MB before, at most $((peak >> 10)) MB"
[ "$sent" -le $(((ceiling_mb + 1) << 20)) ] || fail "ceiling: $sent bytes taken past $ceiling_mb MB"
[ "$((peak - before))" -le $(((2 * ceiling_mb + 128) << 10)) ] ||
    fail "ceiling: memory grew by $(((peak - before) >> 10)) MB for $ceiling_mb MB"
copy
poll "$E2E_TIMEOUT" has_ended "$PEER_PID" || fail "ceiling: the copy after the paste did not happen"
expect_clipboard "ceiling: the panel kept its text" "$PANEL"
running || fail "ceiling: the program ended"
