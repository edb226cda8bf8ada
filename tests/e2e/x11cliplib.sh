# The program's clipboard commands against xclip and the misbehaving peers
# (clippeer) on the X server of lib.sh, the error box, and the X11 keeper.
# Source it after lib.sh:
#   . "$(dirname "$0")/x11cliplib.sh"

# clip_in FILE [TARGET]: xclip serves FILE on the clipboard; CLIP_PID is xclip.
clip_in() {
    xclip -quiet -selection clipboard -t "${2:-UTF8_STRING}" -i <"$1" >/dev/null 2>&1 &
    CLIP_PID=$!
    E2E_PIDS+=("$CLIP_PID")
    poll "$E2E_TIMEOUT" offers_only "${2:-UTF8_STRING}" || fail "xclip did not take the clipboard"
}

# The previous owner offers more targets than xclip's one and TARGETS.
offers_only() {
    [ "$(timeout 5 xclip -o -selection clipboard -t TARGETS 2>/dev/null)" = "$(printf 'TARGETS\n%s' "$1")" ]
}

# start_peer MODE [MS]: clippeer owns the clipboard and misbehaves (see
# tests/tools/clippeer.cpp); PEER_PID is it, its output in $E2E_TMP/peer.out.
start_peer() {
    start_ready peer "$WIRULAK_CLIPPEER" owner "$@" || fail "$1: the owner did not take the clipboard"
    PEER_PID=$READY_PID
}

# The pointer's cursor (XFixes) as "NAME WxH CHECKSUM"; busy_cursor IDLE: it
# is another than IDLE, as while a paste waits.
cursor() { "$WIRULAK_CLIPPEER" cursor || fail "no cursor through XFixes"; }
busy_cursor() { [ "$(cursor)" != "$1" ]; }

paste() { click_at "$MAIN_WIN" 81 216; }
mix() { click_at "$MAIN_WIN" 169 216; }
copy() { click_at "$MAIN_WIN" 257 216; }

# The xclip that served the last clip_in ends once the program's copy has
# taken the clipboard; the clicks are handled in order, so by then every
# command clicked before the copy is done.
wait_copied() {
    poll "${1:-$E2E_TIMEOUT}" has_ended "$CLIP_PID" || fail "the copy did not take the clipboard"
}

# expect_clipboard WHAT FILE: the clipboard's UTF-8 text is FILE byte for byte.
expect_clipboard() {
    xclip -o -selection clipboard >"$E2E_TMP/out" || fail "$1: xclip could not read the clipboard"
    if ! cmp -s "$2" "$E2E_TMP/out"; then
        printf 'FAIL: %s\n  expected: %s\n  actual:   %s\n' "$1" "$(head -c 200 "$2" | od -An -c | head -n 4)" \
            "$(head -c 200 "$E2E_TMP/out" | od -An -c | head -n 4)" >&2
        exit 1
    fi
    echo "ok: $1"
}

# The program's error box: a window of its own other than the main window,
# captioned with the program's title as the main window is. Sets FOUND_WIN.
error_box() {
    local id
    for id in $(xdotool search --all --onlyvisible --pid "$APP_PID" --name '^wIrUlAk$' 2>/dev/null); do
        if [ "$id" != "$MAIN_WIN" ]; then
            FOUND_WIN=$id
            return 0
        fi
    done
    return 1
}
no_error_box() { ! error_box; }

# dismiss_error_box WHAT: the box is up and active; Enter presses its OK.
dismiss_error_box() {
    poll "$E2E_TIMEOUT" error_box || fail "$1: no error box"
    local box=$FOUND_WIN
    poll "$E2E_TIMEOUT" is_active "$box" || fail "$1: the error box is not active"
    xdotool key Return
    poll "$E2E_TIMEOUT" no_error_box || fail "$1: the error box did not close"
    echo "ok: $1: the error box showed"
}

# The keeper serving this display, if any.
keeper_pid() { serving_keeper "DISPLAY=$DISPLAY" -x wirulak-keeper; }
no_keeper() { ! keeper_pid >/dev/null; }
