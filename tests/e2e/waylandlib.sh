# Harness of the Wayland end-to-end tests, on top of lib.sh: a private
# headless sway, a pointer and a keyboard for it, the real program on Qt's
# Wayland platform (or under sway's Xwayland), read back through wl-paste.
# Source it from a test:
#   . "$(dirname "$0")/waylandlib.sh"
# The test gets the program's path in $WIRULAK and the pointer client's in
# $WIRULAK_VIRTUALPOINTER (set by ctest).
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
: "${WIRULAK_VIRTUALPOINTER:?}"

# start_sway [xwayland]: starts sway on a headless output of 1280x800, with
# Xwayland when asked, a pointer and a keyboard; exports WAYLAND_DISPLAY (an
# absolute path), SWAYSOCK and XDG_RUNTIME_DIR for the test's clients, and
# DISPLAY under Xwayland.
start_sway() {
    local xwayland=disable
    [ "${1:-}" = xwayland ] && xwayland=enable
    # sway refuses to run as root: as root it runs as nobody, in a runtime
    # folder of its own that nobody owns; the test's clients stay root and
    # reach its socket by its absolute path.
    SWAY_DIR=$E2E_TMP/sway
    local run_as=()
    if [ "$(id -u)" -eq 0 ]; then
        # Right under /tmp, which everyone can pass through, whatever TMPDIR
        # the caller has.
        SWAY_DIR=$(mktemp -d /tmp/wirulak-sway.XXXXXX)
        trap 'e2e_cleanup; rm -rf "$SWAY_DIR"' EXIT
        chown nobody:nogroup "$SWAY_DIR"
        run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    else
        mkdir -m 700 "$SWAY_DIR"
    fi
    {
        echo "output HEADLESS-1 resolution 1280x800"
        echo "xwayland $xwayland"
        # The X display Xwayland has, once it lets the test's user in: it
        # takes only its own user's clients unless told otherwise.
        [ $xwayland = enable ] &&
            echo "exec sh -c 'xhost +si:localuser:$(id -un) >/dev/null && echo \$DISPLAY >$SWAY_DIR/display'"
    } >"$SWAY_DIR/config"
    chmod 644 "$SWAY_DIR/config"
    (cd / && exec env -i PATH="$PATH" HOME="$SWAY_DIR" XDG_RUNTIME_DIR="$SWAY_DIR" \
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        "${run_as[@]}" sway -c "$SWAY_DIR/config" >"$E2E_TMP/sway.log" 2>&1) &
    E2E_PIDS+=($!)
    poll "$E2E_TIMEOUT" sway_ready || fail "sway did not start: $(tail -n 5 "$E2E_TMP/sway.log")"

    export XDG_RUNTIME_DIR="$E2E_TMP/runtime"
    mkdir -m 700 -p "$XDG_RUNTIME_DIR"
    unset DISPLAY
    if [ $xwayland = enable ]; then
        poll "$E2E_TIMEOUT" test -s "$SWAY_DIR/display" || fail "sway gave no X display"
        DISPLAY=$(cat "$SWAY_DIR/display")
        export DISPLAY
    fi

    "$WIRULAK_VIRTUALPOINTER" >"$E2E_TMP/pointer.out" 2>&1 &
    E2E_PIDS+=($!)
    poll "$E2E_TIMEOUT" grep -q ready "$E2E_TMP/pointer.out" || fail "no virtual pointer: $(cat "$E2E_TMP/pointer.out")"
    # One wtype that stays for the whole test keeps the virtual keyboard, and
    # its keymap, with the seat: a keyboard that came with each key would
    # reach a client before the client had taken its keymap.
    wtype -s 100000000 &
    E2E_PIDS+=($!)
}

sway_ready() {
    local socket
    for socket in "$SWAY_DIR"/wayland-[0-9]*; do
        [ -S "$socket" ] || continue
        SWAYSOCK=$(ls "$SWAY_DIR"/sway-ipc.*.sock 2>/dev/null | head -n 1)
        [ -n "$SWAYSOCK" ] || return 1
        export WAYLAND_DISPLAY=$socket SWAYSOCK
        swaymsg -t get_version >/dev/null 2>&1
        return
    done
    return 1
}

# The program's windows as sway sees them: "title x y width height focused"
# per line, x and y of the client area on the output. A window shows up once
# it has its title bar: sway first maps it without one, then gives it one and
# moves it down, and a click aimed before that would land beside its target.
windows() {
    swaymsg -t get_tree -r | jq -r --argjson pid "$APP_PID" '
        recurse(.nodes[]?, .floating_nodes[]?) | select(.pid == $pid and .deco_rect.height > 0) |
        "\(.name) \(.rect.x + .window_rect.x) \(.rect.y + .window_rect.y) \(.window_rect.width) \(.window_rect.height) \(.focused)"'
}

# find_wl_window TITLE: sets WIN_X, WIN_Y, WIN_W and WIN_H to the program's
# window with that title.
find_wl_window() {
    local line
    line=$(windows | awk -v title="$1" '$1 == title')
    [ -n "$line" ] || return 1
    read -r _ WIN_X WIN_Y WIN_W WIN_H WIN_FOCUSED <<<"$line"
}

is_focused() {
    find_wl_window "$1" && [ "$WIN_FOCUSED" = true ]
}

# start_wl_app [PLATFORM]: starts the program, on the Qt platform given or
# else on the one Qt picks itself in a Wayland session, and waits for its main
# window; sets APP_PID, MAIN_X, MAIN_Y.
start_wl_app() {
    if [ $# -gt 0 ]; then
        QT_QPA_PLATFORM=$1 "$WIRULAK" >"$E2E_TMP/app.log" 2>&1 &
    else
        env -u QT_QPA_PLATFORM XDG_SESSION_TYPE=wayland "$WIRULAK" >"$E2E_TMP/app.log" 2>&1 &
    fi
    APP_PID=$!
    E2E_PIDS+=("$APP_PID")
    poll "$E2E_TIMEOUT" is_focused wIrUlAk || fail "the main window did not appear focused: $(windows)"
    MAIN_X=$WIN_X
    MAIN_Y=$WIN_Y
}

# wl_click X Y: a left click at client coordinates of the main window. The
# pointer comes from outside the window each time: a window that has just
# appeared under a pointer that did not move is not told the pointer is in it,
# and its clicks would go nowhere.
wl_click() {
    swaymsg -q "seat - cursor set 0 0; seat - cursor set $((MAIN_X + $1)) $((MAIN_Y + $2));" \
        "seat - cursor press button1; seat - cursor release button1"
}

# The shell of the program's main window: xdg_shell for a Wayland client,
# xwayland for an X11 one.
main_shell() {
    swaymsg -t get_tree -r | jq -r --argjson pid "$APP_PID" '
        recurse(.nodes[]?, .floating_nodes[]?) | select(.pid == $pid and .name == "wIrUlAk") | .shell'
}

# The keeper serving this compositor, if any.
wl_keeper_pid() { serving_keeper "WAYLAND_DISPLAY=$WAYLAND_DISPLAY" -f -x wirulak-wayland-keeper; }
no_wl_keeper() { ! wl_keeper_pid >/dev/null; }

# wl_copy FILE: wl-copy serves FILE as the selection until another client
# takes it; sets COPY_PID.
wl_copy() {
    wl-copy --foreground --type text/plain\;charset=utf-8 <"$1" >/dev/null 2>&1 &
    COPY_PID=$!
    E2E_PIDS+=("$COPY_PID")
    poll "$E2E_TIMEOUT" selection_is "$1" || fail "wl-copy did not take the selection"
}

selection_is() {
    cmp -s "$1" <(wl-paste --no-newline 2>/dev/null)
}

# The program's copy has taken the selection once the wl-copy of the last
# wl_copy has ended; the clicks are handled in order, so by then every command
# clicked before the copy is done.
wait_copied() {
    poll "${1:-$E2E_TIMEOUT}" has_ended "$COPY_PID" || fail "the copy did not take the selection"
}

# expect_selection WHAT FILE: the selection's UTF-8 text is FILE byte for byte.
expect_selection() {
    wl-paste --no-newline --type text/plain\;charset=utf-8 >"$E2E_TMP/out" 2>"$E2E_TMP/paste.err" ||
        fail "$1: wl-paste could not read the selection: $(cat "$E2E_TMP/paste.err")"
    if ! cmp -s "$2" "$E2E_TMP/out"; then
        printf 'FAIL: %s\n  expected: %s (%s bytes)\n  actual:   %s (%s bytes)\n' "$1" \
            "$(head -c 100 "$2" | od -An -c | head -n 2)" "$(wc -c <"$2")" \
            "$(head -c 100 "$E2E_TMP/out" | od -An -c | head -n 2)" "$(wc -c <"$E2E_TMP/out")" >&2
        exit 1
    fi
    echo "ok: $1"
}

# The main window's buttons, where the window stands in either test.
paste() { wl_click 81 216; }
mix() { wl_click 169 216; }
copy() { wl_click 257 216; }

# paste_mix_copy WHAT FILE: FILE's text from wl-copy is pasted, mixed and
# copied; the copy must be the mixer's result for a clock second of the run.
paste_mix_copy() {
    local first last seed
    wl_copy "$2"
    first=$(date +%s)
    paste
    mix
    copy
    wait_copied
    last=$(date +%s)
    wl-paste --no-newline >"$E2E_TMP/mixed"
    for ((seed = first; seed <= last; seed++)); do
        "$WIRULAK_MIXTOOL" $((seed & 0xFFFFFFFF)) <"$2" >"$E2E_TMP/expected"
        cmp -s "$E2E_TMP/expected" "$E2E_TMP/mixed" && break
    done
    expect_selection "$1" "$E2E_TMP/expected"
}
