# sway for waylandlib.sh: a private headless sway, its pointer from
# $WIRULAK_VIRTUALPOINTER (set by ctest), its keyboard from wtype, and the
# windows from its tree.

: "${WIRULAK_VIRTUALPOINTER:?}"

desktop_start() {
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

    client_runtime_dir
    if [ $xwayland = enable ]; then
        poll "$E2E_TIMEOUT" test -s "$SWAY_DIR/display" || fail "sway gave no X display"
        DISPLAY=$(cat "$SWAY_DIR/display")
        export DISPLAY
    fi

    start_ready pointer "$WIRULAK_VIRTUALPOINTER" || fail "no virtual pointer: $(cat "$E2E_TMP/pointer.out")"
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

# A window shows up once it has its title bar: sway first maps it without
# one, then gives it one and moves it down, and a click aimed before that
# would land beside its target. Floating windows are listed bottom to top.
desktop_windows() {
    swaymsg -t get_tree -r | jq -r --argjson pid "$APP_PID" '
        recurse(.nodes[]?, .floating_nodes[]?) | select(.pid == $pid and .deco_rect.height > 0) |
        "\(.name) \(.rect.x + .window_rect.x) \(.rect.y + .window_rect.y) \(.window_rect.width) \(.window_rect.height) \(.focused)"'
}

desktop_clicks() {
    local commands=()
    while [ $# -ge 2 ]; do
        commands+=("seat - cursor set 0 0;" "seat - cursor set $1 $2;"
            "seat - cursor press button1;" "seat - cursor release button1;")
        shift 2
    done
    swaymsg -q "${commands[@]}"
}

desktop_press() { swaymsg -q "seat - cursor set $(($1 + 1)) $2;" "seat - cursor set $1 $2;" "seat - cursor press button1"; }
desktop_move() { swaymsg -q "seat - cursor set $1 $2"; }
desktop_release() { swaymsg -q "seat - cursor release button1"; }
desktop_place() { swaymsg -q "[title=\"^$1\$\"] move position $2 $3"; }

desktop_key() { wtype -k "$1"; }

# The criteria of the program's window with that title.
sway_criteria() { echo "[pid=$APP_PID title=\"^${1//./\\.}\$\"]"; }
desktop_focus() { swaymsg -q "$(sway_criteria "$1") focus"; }
desktop_close() { swaymsg -q "$(sway_criteria "$1") kill"; }

desktop_shell() {
    swaymsg -t get_tree -r | jq -r --argjson pid "$APP_PID" '
        recurse(.nodes[]?, .floating_nodes[]?) | select(.pid == $pid and .name == "wIrUlAk") | .shell'
}

desktop_screenshot() { grim "$1"; }
