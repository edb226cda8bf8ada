# GNOME Shell for waylandlib.sh: a private headless gnome-shell on a virtual
# monitor, with its own session and system buses; windows, a virtual pointer
# and keyboard, and screenshots through its D-Bus interfaces, which its unsafe
# mode opens to the tests.

desktop_start() {
    local x11=(--no-x11)
    [ "${1:-}" = xwayland ] && x11=()
    GNOME_DIR=$E2E_TMP/gnome
    mkdir -m 700 -p "$GNOME_DIR/home"
    [ ${#x11[@]} -gt 0 ] || x11_socket_dir
    start_session_bus
    # Without a system bus of its own it dies in its login manager code.
    local system_bus
    system_bus=$(start_bus system) || fail "no system bus"
    # Settings in memory: nothing of the test's is written, and no dconf
    # service is needed.
    (cd / && exec env -i PATH="$PATH" HOME="$GNOME_DIR/home" XDG_RUNTIME_DIR="$GNOME_DIR" \
        DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" DBUS_SYSTEM_BUS_ADDRESS="$system_bus" \
        GSETTINGS_BACKEND=memory XDG_SESSION_TYPE=wayland \
        gnome-shell --headless --wayland --virtual-monitor 1280x800 --unsafe-mode \
        --wayland-display wayland-gnome "${x11[@]}" >"$E2E_TMP/gnome-shell.log" 2>&1) &
    E2E_PIDS+=($!)
    poll 120 gnome_started || fail "GNOME Shell did not start: $(tail -n 5 "$E2E_TMP/gnome-shell.log")"
    # The shell ends its start in the overview, and tells a root user with a
    # banner that it should not be one; neither may lie over the windows.
    # Without animations a window stands where it ends up at once.
    gnome_eval "new imports.gi.Gio.Settings({schema_id: 'org.gnome.desktop.interface'})
        .set_boolean('enable-animations', false); Main.messageTray.bannerBlocked = true;
        Main.overview.hide(); true" >/dev/null
    poll "$E2E_TIMEOUT" gnome_settled || fail "the overview did not close"
    gnome_eval "const seat = imports.gi.Clutter.get_default_backend().get_default_seat();
        global.wirulakPointer = seat.create_virtual_device(imports.gi.Clutter.InputDeviceType.POINTER_DEVICE);
        global.wirulakKeyboard = seat.create_virtual_device(imports.gi.Clutter.InputDeviceType.KEYBOARD_DEVICE);
        true" >/dev/null
    export WAYLAND_DISPLAY=$GNOME_DIR/wayland-gnome
    client_runtime_dir
    if [ ${#x11[@]} -eq 0 ]; then
        # Xwayland takes only the clients that know its cookie.
        read -r DISPLAY XAUTHORITY < <(gnome_eval 'GLib.getenv("DISPLAY") + " " + GLib.getenv("XAUTHORITY")')
        export DISPLAY XAUTHORITY
        poll "$E2E_TIMEOUT" xdpyinfo >/dev/null 2>&1 || fail "no X display $DISPLAY"
    fi
}

# gnome_eval EXPRESSION: prints the value of a JavaScript expression in the
# shell; fails when the shell does not answer or the expression throws.
gnome_eval() {
    local answer
    answer=$(gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Eval "$1" 2>/dev/null) || return 1
    [[ $answer == "(true, "* ]] || return 1
    # The value comes as JSON in a GVariant string: (true, '"text"').
    answer=${answer#"(true, '"}
    answer=${answer%"')"}
    jq -r . <<<"$answer"
}

gnome_started() { [ "$(gnome_eval 'Main.layoutManager._startingUp')" = false ]; }
gnome_settled() { [ "$(gnome_eval 'Main.overview.visible || Main.overview.animationInProgress')" = false ]; }

# The program's windows once the shell has placed and shown them.
gnome_windows() {
    echo "global.display.sort_windows_by_stacking(global.get_window_actors().filter(a => a.is_mapped())
        .map(a => a.meta_window)).filter(w => w.get_pid() == $APP_PID)"
}

# Qt draws the caption bar of its Wayland windows itself on GNOME: 30 pixels
# above the client area and 3 around the rest of it, inside the frame GNOME
# knows. An X11 client's client area comes from the X server.
desktop_windows() {
    local title x y w h focused xid
    gnome_eval "$(gnome_windows).map(w => { const f = w.get_frame_rect();
        return [w.get_title(), f.x, f.y, f.width, f.height, w.has_focus(),
                w.get_client_type() == imports.gi.Meta.WindowClientType.X11 ? w.get_description() : 0].join(' '); })
        .join('|')" | tr '|' '\n' | while read -r title x y w h focused xid; do
        [ -n "$title" ] || continue
        if [ "$xid" = 0 ]; then
            echo "$title $((x + 3)) $((y + 30)) $((w - 6)) $((h - 33)) $focused"
        else
            echo "$title $(x11_client_area "$xid") $focused"
        fi
    done
}

# Input from the virtual devices goes through the shell's input thread, and a
# press sent before the pointer's move has been taken reaches the window the
# pointer left: each step waits until the seat shows it. The pointer comes to
# the point from the pixel beside it, not from outside the window: a press
# held on the desktop's background opens its menu.
desktop_clicks() {
    while [ $# -ge 2 ]; do
        desktop_press "$1" "$2"
        desktop_release
        shift 2
    done
}

# gnome_pointer_at X Y: the pointer moved there, and there.
gnome_pointer_at() {
    gnome_eval "global.wirulakPointer.notify_absolute_motion(0, $1, $2); true" >/dev/null
    poll "$E2E_TIMEOUT" gnome_pointer "$1,$2" || fail "the pointer did not move to $1,$2"
}
gnome_pointer() { [ "$(gnome_eval 'global.get_pointer().slice(0, 2).join(",")')" = "$1" ]; }
# gnome_button MASK: the first button is down (256, Clutter's mask of it) or up (0).
gnome_button() { [ "$(gnome_eval 'global.get_pointer()[2] & 256')" = "$1" ]; }

# A drag's steps, with the first button: pressed at X Y (coming from the
# pixel beside it), the pointer moved to X Y, released.
desktop_press() {
    gnome_pointer_at $(($1 + 1)) "$2"
    gnome_pointer_at "$1" "$2"
    gnome_eval "global.wirulakPointer.notify_button(0, 1, 1); true" >/dev/null
    poll "$E2E_TIMEOUT" gnome_button 256 || fail "the shell did not take a press"
}
desktop_move() { gnome_pointer_at "$1" "$2"; }
desktop_release() {
    gnome_eval "global.wirulakPointer.notify_button(0, 1, 0); true" >/dev/null
    poll "$E2E_TIMEOUT" gnome_button 0 || fail "the shell did not take a release"
}

# desktop_place TITLE X Y: another program's window with that title moved
# there (its frame's top left corner).
desktop_place() {
    gnome_eval "global.get_window_actors().map(a => a.meta_window).filter(w => w.get_title() == '$1')[0]
        .move_frame(true, $2, $3); true" >/dev/null
}

desktop_key() {
    local code
    case $1 in
    Escape) code=1 ;;
    *) fail "no key code for $1" ;;
    esac
    gnome_eval "global.wirulakKeyboard.notify_key(0, $code, 1); global.wirulakKeyboard.notify_key(0, $code, 0);
        true" >/dev/null
}

gnome_window() { echo "$(gnome_windows).filter(w => w.get_title() == '$1')[0]"; }
desktop_focus() { gnome_eval "$(gnome_window "$1").activate(global.get_current_time()); true" >/dev/null; }
desktop_close() { gnome_eval "$(gnome_window "$1").delete(global.get_current_time()); true" >/dev/null; }

desktop_shell() {
    case $(gnome_eval "$(gnome_window wIrUlAk).get_client_type()") in
    0) echo xdg_shell ;;
    1) echo xwayland ;;
    esac
}

desktop_screenshot() {
    gdbus call --session --dest org.gnome.Shell.Screenshot --object-path /org/gnome/Shell/Screenshot \
        --method org.gnome.Shell.Screenshot.Screenshot false false "$1" >/dev/null
}
