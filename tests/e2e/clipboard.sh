#!/usr/bin/env bash
# The clipboard commands against real X11 peers: xclip puts text and pictures
# on the clipboard and reads back what the program copied, also after the
# program has ended (through wirulak-keeper, or a clipboard manager).
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/x11cliplib.sh"
: "${WIRULAK_MIXTOOL:?}" "${WIRULAK_CLIPMANAGER:?}" "${WIRULAK_CLIPPEER:?}" "${WIRULAK_KEEPER:?}"

# close_app WHAT: closes the program with its close button; the end must come
# with exit code 0, and well before the 5 s that a clipboard manager that does
# not answer would hold up Qt's own hand-over (how fast it is lies with the
# benchmarks; a busy machine must not fail this).
close_app() {
    local start end
    start=$(date +%s%N)
    click_at "$MAIN_WIN" 256 248
    wait_exit 10
    end=$(date +%s%N)
    expect_eq "$1: exit code" 0 "$APP_EXIT"
    local ms=$(((end - start) / 1000000))
    [ "$ms" -lt 3000 ] || fail "$1: the program took $ms ms to end"
    echo "ok: $1: ended in $ms ms"
}

start_manager() {
    start_ready manager "$WIRULAK_CLIPMANAGER" "$@" || fail "the clipboard manager did not start"
    MANAGER_PID=$READY_PID
}
stop_manager() {
    kill "$MANAGER_PID"
    wait "$MANAGER_PID" 2>/dev/null || true
}

start_x
start_app

# Polish letters, characters outside the BMP and line breaks pass byte for
# byte; CR LF comes back as LF; bytes that are no UTF-8 become U+FFFD each and
# the rest of the text stays.
printf 'Zażółć gęślą jaźń\nŻÓŁW ĄĘŚĆŹŃ\n\n\tkoniec.' >"$E2E_TMP/polish"
printf '😀 𝄞 Zażółć 🎉\n' >"$E2E_TMP/astral"
printf 'pierwsza\r\ndruga\r\n' >"$E2E_TMP/crlf"
printf 'pierwsza\ndruga\n' >"$E2E_TMP/crlf.expected"
printf 'ab\377cd\303(\342\202e' >"$E2E_TMP/invalid"
printf 'ab\357\277\275cd\357\277\275(\357\277\275\357\277\275e' >"$E2E_TMP/invalid.expected"
for row in polish astral crlf invalid; do
    expected=$E2E_TMP/$row
    [ -e "$expected.expected" ] && expected=$expected.expected
    clip_in "$E2E_TMP/$row"
    paste
    copy
    wait_copied
    expect_clipboard "round trip: $row" "$expected"
done

# The panel's own keys copy too. A paste then has the program's own text at
# once, whichever of its connections to the X server holds the clipboard: a
# paste that asked the X server would wait for an answer from itself.
clip_in "$E2E_TMP/polish"
paste
xdotool key ctrl+a ctrl+c
wait_copied
expect_clipboard "the panel's copy key" "$E2E_TMP/polish"
start=$(date +%s%N)
paste
copy
expect_clipboard "paste and copy after the panel's copy key" "$E2E_TMP/polish"
ms=$((($(date +%s%N) - start) / 1000000))
[ "$ms" -lt 2500 ] || fail "paste and copy after the panel's copy key took $ms ms"

# Paste, mix, copy: the mixer's result for the clock's seed.
printf 'Ala ma kota, a kot ma Alę.\nZAŻÓŁĆ gęślą jaźń 123\n' >"$E2E_TMP/plain"
clip_in "$E2E_TMP/plain"
first=$(date +%s)
paste
mix
copy
wait_copied
last=$(date +%s)
xclip -o -selection clipboard >"$E2E_TMP/mixed"
for ((seed = first; seed <= last; seed++)); do
    "$WIRULAK_MIXTOOL" $((seed & 0xFFFFFFFF)) <"$E2E_TMP/plain" >"$E2E_TMP/expected"
    cmp -s "$E2E_TMP/expected" "$E2E_TMP/mixed" && break
done
expect_clipboard "paste, mix, copy" "$E2E_TMP/expected"

# A picture alone is no text: the panel keeps the mix, and a copy replaces
# the picture by it.
printf '%s' 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4//8/AAX+Av4N70a4AAAAAElFTkSuQmCC' |
    base64 -d >"$E2E_TMP/picture.png"
clip_in "$E2E_TMP/picture.png" image/png
paste
copy
wait_copied
expect_clipboard "a picture-only clipboard leaves the panel alone" "$E2E_TMP/mixed"
if xclip -o -selection clipboard -t TARGETS | grep -q '^image/'; then
    fail "the copy left the picture on the clipboard"
fi
echo "ok: the copy removed the picture"

# The copy outlives the program without a clipboard manager: the keeper
# serves it, writes nowhere, holds no file, and ends when another program
# takes the clipboard.
clip_in "$E2E_TMP/polish"
paste
copy
wait_copied
close_app "no manager"
expect_clipboard "after the end, no manager" "$E2E_TMP/polish"
keeper=$(keeper_pid) || fail "no keeper serves the clipboard"
expect_no_files "$keeper"
expect_eq "the program wrote nothing" "" "$(cat "$E2E_TMP/app.log")"
printf 'inny' >"$E2E_TMP/other"
clip_in "$E2E_TMP/other"
poll "$E2E_TIMEOUT" no_keeper || fail "the keeper did not end when the clipboard was taken"
echo "ok: the keeper ended when another program took the clipboard"

# A hand-over cut short leaves the clipboard as it was: the keeper serves no
# part of a text (here 1000 bytes of the 100000 announced).
{
    printf '\240\206\001\000\000\000\000\000'
    head -c 1000 "$E2E_TMP/polish"
} | "$WIRULAK_KEEPER" && fail "the keeper took a text cut short"
expect_clipboard "a hand-over cut short" "$E2E_TMP/other"

# With a clipboard manager the text goes to it and the keeper ends; with one
# that does not answer the end is not delayed and the keeper stays; one that
# answers success but keeps nothing (wlroots under Xwayland) is not believed:
# the keeper stays and serves.
for manager in saving hanging lying; do
    case $manager in
    saving) start_manager ;;
    hanging) start_manager hang ;;
    lying) start_manager lie ;;
    esac
    start_app
    clip_in "$E2E_TMP/crlf"
    paste
    copy
    wait_copied
    close_app "$manager manager"
    [ $manager != lying ] || poll "$E2E_TIMEOUT" grep -q lied "$E2E_TMP/manager.out" ||
        fail "the keeper did not ask the manager to save the text"
    expect_clipboard "after the end, $manager manager" "$E2E_TMP/crlf.expected"
    if [ $manager = saving ]; then
        poll "$E2E_TIMEOUT" no_keeper || fail "the keeper stayed although the manager saved the text"
        expect_clipboard "the manager holds the text" "$E2E_TMP/crlf.expected"
    else
        keeper_pid >/dev/null || fail "no keeper while the manager $manager"
    fi
    stop_manager
done

# Owners that give no text: the panel keeps its text, the window answers
# the window manager's pings meanwhile, and the paste gives up within a
# second on an owner that sends nothing (one that trickles a byte every 4 s
# included), which the error box then tells; one that refuses is no text,
# and nothing is shown. The copy after it puts the panel's text on the
# clipboard.
start_app
clip_in "$E2E_TMP/polish"
paste
copy
wait_copied
for mode in refuse neverwrite bogus silent trickle; do
    start_peer $mode
    paste
    "$WIRULAK_CLIPPEER" ping "$MAIN_WIN" 1500 >"$E2E_TMP/ping.out"
    read -r _ longest _ _ answered <"$E2E_TMP/ping.out"
    [ "$longest" -lt 1000 ] || fail "$mode: the window took $longest ms to answer a ping"
    echo "ok: $mode: the window answered $answered pings, the slowest in $longest ms"
    case $mode in
    refuse | neverwrite) no_error_box || fail "$mode: an error box for no text" ;;
    *)
        # Up by the end of the pings, 1.5 s after the paste.
        error_box || fail "$mode: the paste did not give up"
        dismiss_error_box "$mode"
        ;;
    esac
    copy
    poll "$E2E_TIMEOUT" has_ended "$PEER_PID" || fail "$mode: the copy after the paste did not happen"
    expect_clipboard "$mode: the panel kept its text" "$E2E_TMP/polish"
done
close_app "after the owners that give no text"

# 10 MB both ways, and after the end: large enough for chunks (INCR) in and
# out, with characters outside the BMP split between chunks.
polish_lines "$E2E_TMP/big" 10485760
start_app
clip_in "$E2E_TMP/big"
paste
copy
wait_copied 60
expect_clipboard "10 MB through paste and copy" "$E2E_TMP/big"
close_app "10 MB"
expect_clipboard "10 MB after the end" "$E2E_TMP/big"

# 64 MB after the end, byte for byte: the keeper holds every byte of it
# before the program lets go.
polish_lines "$E2E_TMP/big" 67108864 7
start_app
clip_in "$E2E_TMP/big"
paste
copy
wait_copied 240
click_at "$MAIN_WIN" 256 248
wait_exit 120
expect_eq "64 MB: exit code" 0 "$APP_EXIT"
expect_clipboard "64 MB after the end" "$E2E_TMP/big"

# A requestor that stops taking chunks keeps the keeper for a few seconds
# at most once another program has the clipboard.
"$WIRULAK_CLIPPEER" stall >"$E2E_TMP/stall.out" 2>&1 &
E2E_PIDS+=($!)
poll "$E2E_TIMEOUT" grep -q stalled "$E2E_TMP/stall.out" || fail "the stalled requestor got no chunk"
clip_in "$E2E_TMP/other"
poll 6 no_keeper || fail "a stalled requestor kept the keeper alive"
echo "ok: the keeper gave up on a stalled requestor"
