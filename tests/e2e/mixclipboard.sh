#!/usr/bin/env bash
# wirulak-mix --clipboard as a keyboard shortcut runs it, against real
# clipboard peers: on X11 (Xvfb, xclip, clippeer) or, with WIRULAK_DESKTOP
# set, on a headless Wayland desktop (wl-copy, wl-paste, wlowner). A table
# of texts is mixed in place exactly as the filter mixes it, and stays on the
# clipboard after both the command and the text's first owner have ended;
# then no text, a text the program would not paste whole, a silent owner and
# an endless one each leave the clipboard as it was, with a message.
#   tests/e2e/mixclipboard.sh   (WIRULAK_MIX names the command)
set -euo pipefail
: "${WIRULAK_MIX:?}"
if [ -n "${WIRULAK_DESKTOP:-}" ]; then
    . "$(dirname "$0")/waylandlib.sh"
    : "${WIRULAK_WLOWNER:?}"
    desktop_start
    # set_clipboard FILE: FILE's text is the clipboard's, from a peer that
    # ends when another takes it; OWNER_PID is the peer.
    set_clipboard() {
        wl_copy "$1"
        OWNER_PID=$COPY_PID
    }
    read_clipboard() { wl-paste --no-newline --type text/plain\;charset=utf-8; }
    keeper() { wl_keeper_pid; }
    # start_bad_owner MODE: an owner that never writes (silent) or whose text
    # has no end (endless).
    start_bad_owner() {
        local mode=neverwrite
        [ "$1" = endless ] && mode=huge
        start_ready owner "$WIRULAK_WLOWNER" "$mode" || fail "$1: the owner did not take the selection"
        OWNER_PID=$READY_PID
    }
else
    . "$(dirname "$0")/lib.sh"
    . "$(dirname "$0")/x11cliplib.sh"
    start_x
    set_clipboard() {
        clip_in "$1" "${2:-UTF8_STRING}"
        OWNER_PID=$CLIP_PID
    }
    read_clipboard() { xclip -o -selection clipboard -t UTF8_STRING; }
    keeper() { keeper_pid; }
    start_bad_owner() {
        start_peer "$1"
        OWNER_PID=$PEER_PID
    }
fi
cd "$E2E_TMP"

# run_mix SEED: the command, its exit code in MIX_EXIT, its standard error in
# mix.err, its time in ms in MIX_MS.
run_mix() {
    local start
    start=$(now)
    MIX_EXIT=0
    "$WIRULAK_MIX" --clipboard --seed "$1" 2>mix.err || MIX_EXIT=$?
    MIX_MS=$((($(now) - start) / 1000000))
}

# expect_clipboard_file WHAT FILE: the clipboard serves FILE byte for byte.
expect_clipboard_file() {
    read_clipboard >clip.out 2>clip.err || fail "$1: the clipboard could not be read: $(cat clip.err)"
    cmp -s "$2" clip.out || fail "$1: the clipboard holds $(wc -c <clip.out) bytes: $(head -c 80 clip.out | od -An -c | head -n 2)
  expected $(wc -c <"$2") bytes: $(head -c 80 "$2" | od -An -c | head -n 2)"
}

# left_alone WHAT CODE MESSAGE: the command ended with CODE and MESSAGE, and
# the owner still holds the clipboard; no keeper took it.
left_alone() {
    [ "$MIX_EXIT" = "$2" ] || fail "$1: exit code $MIX_EXIT, expected $2; standard error: $(cat mix.err)"
    grep -qF -- "$3" mix.err || fail "$1: standard error: $(cat mix.err)
  expected: $3"
    ! keeper >/dev/null || fail "$1: a keeper took the clipboard"
    [ -z "${OWNER_PID:-}" ] || ! has_ended "$OWNER_PID" || fail "$1: the owner lost the clipboard"
}

# The texts, each line break kind and the panel's draws across them.
polish='Zażółć gęślą jaźń, ZAŻÓŁĆ GĘŚLĄ JAŹŃ 😀𝄞 Ala ma kota.'
printf '%s\n%s\r\n%s\r%s' "$polish" "$polish" "$polish" "$polish" >breaks
printf 'Ala ma kota' >ala
polish_lines large 3000000
printf 'Ala ma kota, a kot ma Al\xea.' >latin1 # Latin-1, as an X11 owner's STRING
printf 'Ala ma kota\0\0' >nul.end

# Name | file | the text the command mixes | X11 target.
cases=(
    "line breaks|breaks|breaks|UTF8_STRING"
    "the worked example|ala|ala|UTF8_STRING"
    "3 MB of Polish lines|large|large|UTF8_STRING"
    "NULs at the end|nul.end|ala|UTF8_STRING"
)
[ -z "${WIRULAK_DESKTOP:-}" ] && iconv -f latin1 -t utf-8 latin1 >latin1.utf8 &&
    cases+=("Latin-1 (STRING)|latin1|latin1.utf8|STRING")
seed=1765000000
for row in "${cases[@]}"; do
    IFS='|' read -r name file text target <<<"$row"
    seed=$((seed + 1))
    "$WIRULAK_MIX" --seed "$seed" "$text" >expected
    set_clipboard "$file" "$target"
    run_mix "$seed"
    [ "$MIX_EXIT" = 0 ] && [ ! -s mix.err ] || fail "$name: exit code $MIX_EXIT: $(cat mix.err)"
    # It ends once the keeper owns the clipboard: the first owner has lost it.
    poll "$E2E_TIMEOUT" has_ended "$OWNER_PID" || fail "$name: the owner still holds the clipboard"
    keeper >/dev/null || fail "$name: no keeper holds the clipboard"
    expect_clipboard_file "$name: mixed in place" expected
    # Again, as a shortcut pressed twice: the keeper's text mixed anew.
    "$WIRULAK_MIX" --seed $((seed + 1)) expected >expected.again
    run_mix $((seed + 1))
    [ "$MIX_EXIT" = 0 ] || fail "$name, again: exit code $MIX_EXIT: $(cat mix.err)"
    expect_clipboard_file "$name: mixed again" expected.again
    echo "ok: $name (${MIX_MS} ms)"
done

# No text: the clipboard taken from the keeper by an owner of nothing.
keeper_before=$(keeper)
kill "$keeper_before"
poll "$E2E_TIMEOUT" has_ended "$keeper_before" || fail "the keeper did not end"
OWNER_PID=
run_mix 1
left_alone "no text" 0 "w schowku nie ma tekstu; schowek zostaje bez zmian"
echo "ok: no text"

# A NUL with more text after it would lose that text in the write-back.
printf 'Ala\0ma kota' >nul.inside
set_clipboard nul.inside
run_mix 1
left_alone "a NUL inside" 1 "znak NUL"
expect_clipboard_file "a NUL inside: the clipboard as it was" nul.inside
echo "ok: a NUL inside"

# Owners that misbehave: within about a second, or at the ceiling.
start_bad_owner silent
run_mix 1
left_alone "a silent owner" 1 "przestał odpowiadać; schowek zostaje bez zmian"
[ "$MIX_MS" -lt 2000 ] || fail "a silent owner: ${MIX_MS} ms"
echo "ok: a silent owner, ${MIX_MS} ms"
kill "$OWNER_PID"
# The ceiling in seconds only where a test build lowers it: the program's own
# is up to 1 GiB, as much as Wayland's endless owner sends.
if [ "${WIRULAK_TEST_PASTE_CEILING_MB:-0}" -gt 0 ]; then
    start_bad_owner endless
    run_mix 1
    left_alone "an endless text" 1 "za duży: wymieszać można najwyżej $(paste_ceiling_mb) MB; schowek zostaje bez zmian"
    echo "ok: an endless text, ${MIX_MS} ms"
fi
