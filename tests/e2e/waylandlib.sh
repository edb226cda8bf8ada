# Harness of the end-to-end tests on Wayland desktops, on top of lib.sh: a
# private headless compositor, with Xwayland when asked, a pointer and a
# keyboard for it, the real program on Qt's Wayland platform (or as an X11
# client under Xwayland), read back through wl-paste. Source it from a test:
#   . "$(dirname "$0")/waylandlib.sh"
# The compositor is $WIRULAK_DESKTOP (sway, kwin or gnome; sway when unset):
# <name>lib.sh starts it and says what it shows of the program's windows:
#   desktop_start [xwayland]  starts it; exports WAYLAND_DISPLAY (an absolute
#                             path) and XDG_RUNTIME_DIR for the test's
#                             clients, and DISPLAY under Xwayland;
#   desktop_windows           the program's windows, one "title x y width
#                             height focused" a line, x and y of the client
#                             area on the screen, from the bottom of the
#                             stacking order to its top;
#   desktop_clicks X Y...     left clicks at those points of the screen, the
#                             pointer coming from outside the window each
#                             time: a window that has just appeared under a
#                             pointer that did not move is not told the
#                             pointer is in it, and its clicks would go
#                             nowhere;
#   desktop_press X Y, desktop_move X Y, desktop_release
#                             a drag with the first button: pressed at that
#                             point, the pointer moved, released;
#   desktop_place TITLE X Y   another program's window moved there;
#   desktop_key NAME          a key typed (Escape);
#   desktop_focus TITLE       the window given the focus, as a taskbar can;
#   desktop_close TITLE       a close request to the window, as its caption
#                             bar's button sends;
#   desktop_shell             the main window's shell: xdg_shell or xwayland;
#   desktop_screenshot FILE   a PNG of the screen.
# The test gets the program's path in $WIRULAK (set by ctest).
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
WIRULAK_DESKTOP=${WIRULAK_DESKTOP:-sway}
. "$(dirname "${BASH_SOURCE[0]}")/${WIRULAK_DESKTOP}lib.sh"

# With WIRULAK_E2E_SCREENSHOTS naming a folder, a failing test leaves a
# picture of the screen there.
if [ -n "${WIRULAK_E2E_SCREENSHOTS:-}" ]; then
    fail() {
        desktop_screenshot "$WIRULAK_E2E_SCREENSHOTS/$(basename "$0" .sh)-$WIRULAK_DESKTOP.png" 2>/dev/null || true
        echo "FAIL: $*" >&2
        exit 1
    }
fi

# The runtime folder of the test's own clients.
client_runtime_dir() {
    export XDG_RUNTIME_DIR="$E2E_TMP/runtime"
    mkdir -m 700 -p "$XDG_RUNTIME_DIR"
    unset DISPLAY
}

# Xwayland, started by the compositor, listens in the X server's socket folder.
x11_socket_dir() {
    [ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix 2>/dev/null ||
        fail "/tmp/.X11-unix is missing, and only root may make it"
}

# start_bus [system]: a private D-Bus bus that starts no services of the
# machine's; prints its address.
start_bus() {
    local config=$E2E_TMP/bus.conf
    [ -e "$config" ] || cat >"$config" <<'EOF2'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF2
    dbus-daemon --config-file="$config" --nofork --print-address >"$E2E_TMP/bus-${1:-session}" 2>/dev/null &
    E2E_PIDS+=($!)
    poll "$E2E_TIMEOUT" test -s "$E2E_TMP/bus-${1:-session}" || return 1
    head -n 1 "$E2E_TMP/bus-${1:-session}"
}

# The compositor's session bus, which the test's own D-Bus calls use too.
# What the desktop starts on it (input methods, portals) is ended with the
# test: every process whose environment names the bus.
start_session_bus() {
    DBUS_SESSION_BUS_ADDRESS=$(start_bus) || fail "no session bus"
    export DBUS_SESSION_BUS_ADDRESS
    trap 'end_session_processes; e2e_cleanup' EXIT
}

end_session_processes() {
    local dir pids=()
    for dir in /proc/[0-9]*; do
        [ "${dir#/proc/}" != $$ ] && [ "${dir#/proc/}" != "$BASHPID" ] || continue
        { tr '\0' '\n' <"$dir/environ"; } 2>/dev/null |
            grep -qxF "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" && pids+=("${dir#/proc/}")
    done
    [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true
}

# x11_client_area WINDOW: "x y width height" of an X window on the screen.
x11_client_area() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print x, y, w, h }'
}

# find_wl_window TITLE: sets WIN_X, WIN_Y, WIN_W and WIN_H to the program's
# window with that title.
find_wl_window() {
    local line
    line=$(desktop_windows | awk -v title="$1" '$1 == title')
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
    poll "$E2E_TIMEOUT" is_focused wIrUlAk || fail "the main window did not appear focused: $(desktop_windows)"
    # A window manager may move a window once more after showing it (an X
    # window manager once it has framed it): its place counts once it stays.
    poll_stays wIrUlAk
    MAIN_X=$WIN_X
    MAIN_Y=$WIN_Y
}

# poll_stays TITLE: waits until the window stands where it stood 0.3 s
# before; sets WIN_X, WIN_Y, WIN_W and WIN_H to it.
poll_stays() {
    STAYS_AT=
    poll "$E2E_TIMEOUT" stays "$1" || fail "$1 does not stay put: $(desktop_windows)"
}
stays() {
    local at=$STAYS_AT
    sleep 0.3
    find_wl_window "$1" || return 1
    STAYS_AT="$WIN_X $WIN_Y"
    [ "$at" = "$STAYS_AT" ]
}

# wl_click X Y: a left click at client coordinates of the main window.
wl_click() { desktop_clicks $((MAIN_X + $1)) $((MAIN_Y + $2)); }

# close_app WHAT: the close button ends the program within 3 s of the click,
# with exit code 0 and nothing on its standard error.
close_app() {
    local start ms
    wl_click 256 248
    start=$(date +%s%N)
    wait_exit 10
    ms=$((($(date +%s%N) - start) / 1000000))
    expect_eq "$1: exit code" 0 "$APP_EXIT"
    [ "$ms" -lt 3000 ] || fail "$1: the program took $ms ms to end"
    expect_eq "$1: the program wrote nothing" "" "$(cat "$E2E_TMP/app.log")"
}

# The program's error box: a window of its own other than the main window,
# captioned with the program's title as the main window is.
error_box() { [ "$(desktop_windows | awk '$1 == "wIrUlAk"' | wc -l)" -gt 1 ]; }
no_error_box() { ! error_box; }

# The keeper serving this compositor, if any.
wl_keeper_pid() { serving_keeper "WAYLAND_DISPLAY=$WAYLAND_DISPLAY" -f -x wirulak-wayland-keeper; }
no_wl_keeper() { ! wl_keeper_pid >/dev/null; }

# wl_copy FILE: wl-copy serves FILE as the selection until another client
# takes it; sets COPY_PID. Where the compositor has no data-control protocol
# (GNOME), wl-copy and wl-paste take the keyboard focus for a moment to reach
# the selection, and a client learns of the selection when it gets the focus:
# the program's window has it back before anything is clicked there.
wl_copy() {
    wl-copy --foreground --type text/plain\;charset=utf-8 <"$1" >/dev/null 2>&1 &
    COPY_PID=$!
    E2E_PIDS+=("$COPY_PID")
    poll "$E2E_TIMEOUT" selection_is "$1" || fail "wl-copy did not take the selection"
    [ -z "${APP_PID:-}" ] || has_ended "$APP_PID" || poll "$E2E_TIMEOUT" program_focused ||
        fail "the program's window did not get the focus back: $(desktop_windows)"
}

program_focused() { desktop_windows | grep -q ' true$'; }

# x11_copy FILE: the same from xclip, an X11 client under Xwayland.
x11_copy() {
    xclip -quiet -i -selection clipboard <"$1" >/dev/null 2>&1 &
    COPY_PID=$!
    E2E_PIDS+=("$COPY_PID")
    poll "$E2E_TIMEOUT" x11_selection_is "$1" || fail "xclip did not take the selection"
}

# A bridge that has not taken a new selection over to X11 yet may leave a
# request unanswered: xclip is not waited for long, two seconds and one more
# for each megabyte, unless X11_READ_SECONDS says otherwise.
x11_selection_is() {
    local seconds=${X11_READ_SECONDS:-$((2 + $(wc -c <"$1") / 1048576))}
    cmp -s "$1" <(timeout "$seconds" xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null)
}

# wl_copy_to_x11 FILE: wl_copy, and then the compositor's Xwayland bridge
# serves the text to X11 clients too.
wl_copy_to_x11() {
    wl_copy "$1"
    poll "$E2E_TIMEOUT" x11_selection_is "$1" || fail "the text did not reach X11 clients"
}

# x11_copy_to_wayland FILE: x11_copy, and then the bridge serves the text to
# Wayland clients too, and the program has learnt of it.
x11_copy_to_wayland() {
    x11_copy "$1"
    poll "$E2E_TIMEOUT" selection_is "$1" || fail "the text did not reach Wayland clients"
    [ -z "${APP_PID:-}" ] || has_ended "$APP_PID" || poll "$E2E_TIMEOUT" program_focused ||
        fail "the program's window did not get the focus back: $(desktop_windows)"
}

# copy_in FILE: FILE's text becomes the selection, from $COPY_IN (wl_copy or
# x11_copy; wl_copy when unset).
copy_in() { "${COPY_IN:-wl_copy}" "$1"; }

selection_is() {
    cmp -s "$1" <(wl-paste --no-newline 2>/dev/null)
}

# The program's copy has taken the selection once the wl-copy of the last
# wl_copy has ended; the clicks are handled in order, so by then every command
# clicked before the copy is done.
wait_copied() {
    poll "${1:-$E2E_TIMEOUT}" has_ended "$COPY_PID" || fail "the copy did not take the selection"
}

# expect_selection WHAT FILE [x11]: the selection's UTF-8 text is FILE byte
# for byte, read by wl-paste, or by xclip as an X11 client under Xwayland.
expect_selection() {
    local read=(wl-paste --no-newline --type text/plain\;charset=utf-8)
    [ "${3:-}" = x11 ] && read=(xclip -o -selection clipboard -t UTF8_STRING)
    "${read[@]}" >"$E2E_TMP/out" 2>"$E2E_TMP/paste.err" ||
        fail "$1: ${read[0]} could not read the selection: $(cat "$E2E_TMP/paste.err")"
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

# paste_mix_copy WHAT FILE: FILE's text from copy_in is pasted, mixed and
# copied; the copy must be the mixer's result for a clock second of the run.
paste_mix_copy() {
    local first last seed
    copy_in "$2"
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
