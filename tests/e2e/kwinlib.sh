# KWin for waylandlib.sh: a private kwin_wayland on a virtual output, with its
# own session bus; input from $WIRULAK_FAKEINPUT (set by ctest) over KWin's
# fake input protocol, and the windows from KWin scripts.

: "${WIRULAK_FAKEINPUT:?}"

desktop_start() {
    local xwayland=()
    [ "${1:-}" = xwayland ] && xwayland=(--xwayland)
    KWIN_DIR=$E2E_TMP/kwin
    mkdir -m 700 -p "$KWIN_DIR/home/.local/share/applications"
    # The installed kwin_wayland carries a file capability, which a container
    # refuses to run; a plain copy runs, under the name KWin expects.
    cp "$(command -v kwin_wayland)" "$KWIN_DIR/kwin_wayland"
    # KWin offers its fake input only to a program whose desktop file asks
    # for it, and finds that file through KDE's service cache.
    cat >"$KWIN_DIR/home/.local/share/applications/wirulak-fakeinput.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=wIrUlAk tests' input
Exec=$(readlink -f "$WIRULAK_FAKEINPUT")
NoDisplay=true
X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
EOF
    HOME=$KWIN_DIR/home XDG_RUNTIME_DIR=$KWIN_DIR kbuildsycoca5 >"$E2E_TMP/sycoca.log" 2>&1 ||
        fail "kbuildsycoca5 failed: $(tail -n 3 "$E2E_TMP/sycoca.log")"
    [ ${#xwayland[@]} -eq 0 ] || x11_socket_dir
    start_session_bus
    (cd / && exec env -i PATH="$PATH" HOME="$KWIN_DIR/home" XDG_RUNTIME_DIR="$KWIN_DIR" \
        DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" KWIN_COMPOSE=Q \
        "$KWIN_DIR/kwin_wayland" --virtual --width 1280 --height 800 --socket wayland-kwin --no-lockscreen \
        "${xwayland[@]}" >"$E2E_TMP/kwin.log" 2>&1) &
    KWIN_PID=$!
    E2E_PIDS+=("$KWIN_PID")
    poll "$E2E_TIMEOUT" kwin_ready || fail "KWin did not start: $(tail -n 5 "$E2E_TMP/kwin.log")"
    export WAYLAND_DISPLAY=$KWIN_DIR/wayland-kwin
    client_runtime_dir
    if [ ${#xwayland[@]} -gt 0 ]; then
        poll "$E2E_TIMEOUT" kwin_xwayland || fail "KWin gave no X display: $(tail -n 5 "$E2E_TMP/kwin.log")"
        export DISPLAY
    fi
    # The seat has a pointer and a keyboard only while a fake device exists.
    start_ready fakeinput "$WIRULAK_FAKEINPUT" hold || fail "no fake input: $(cat "$E2E_TMP/fakeinput.out")"
}

kwin_ready() {
    [ -S "$KWIN_DIR/wayland-kwin" ] &&
        gdbus call --session --dest org.kde.KWin --object-path /Scripting \
            --method org.kde.kwin.Scripting.isScriptLoaded none >/dev/null 2>&1
}

# Xwayland's display, as KWin started it: its first argument.
kwin_xwayland() {
    local pid
    pid=$(pgrep -P "$KWIN_PID" -x Xwayland) || return 1
    DISPLAY=$(tr '\0' '\n' <"/proc/$pid/cmdline" | sed -n 2p)
    DISPLAY=$DISPLAY xdpyinfo >/dev/null 2>&1
}

# kwin_eval EXPRESSION: prints the value of a JavaScript expression in KWin's
# scripting, which answers only through its log; each script has a name of
# its own, also when called from a subshell.
kwin_eval() {
    local name=wirulak$(date +%s%N) id
    printf 'print("%s=" + (function () { return %s; })());\n' "$name" "$1" >"$KWIN_DIR/$name.js"
    id=$(gdbus call --session --dest org.kde.KWin --object-path /Scripting \
        --method org.kde.kwin.Scripting.loadScript "$KWIN_DIR/$name.js" "$name" | tr -dc 0-9)
    gdbus call --session --dest org.kde.KWin --object-path "/$id" --method org.kde.kwin.Script.run >/dev/null
    poll "$E2E_TIMEOUT" grep -aq "^js: $name=" "$E2E_TMP/kwin.log" || fail "KWin did not run a script: $1"
    gdbus call --session --dest org.kde.KWin --object-path /Scripting \
        --method org.kde.kwin.Scripting.unloadScript "$name" >/dev/null
    grep -a "^js: $name=" "$E2E_TMP/kwin.log" | head -n 1 | cut -d= -f2-
}

# The program's windows with that pid, by stacking order; an X11 client's
# client area comes from the X server, KWin's geometry is of its frame.
desktop_windows() {
    local title x y w h active xid
    kwin_eval "workspace.clientList().filter(c => c.pid == $APP_PID)
        .sort((a, b) => a.stackingOrder - b.stackingOrder)
        .map(c => [c.caption, c.bufferGeometry.x, c.bufferGeometry.y, c.bufferGeometry.width,
                   c.bufferGeometry.height, c.active, c.windowId || 0].join(' ')).join('|')" |
        tr '|' '\n' | while read -r title x y w h active xid; do
        [ -n "$title" ] || continue
        [ "$xid" = 0 ] || read -r x y w h < <(x11_client_area "$xid")
        echo "$title $x $y $w $h $active"
    done
}

desktop_clicks() { "$WIRULAK_FAKEINPUT" $(printf 'click %s %s ' "$@"); }

desktop_key() {
    case $1 in
    Escape) "$WIRULAK_FAKEINPUT" key 1 ;;
    *) fail "no key code for $1" ;;
    esac
}

kwin_window() { echo "workspace.clientList().filter(c => c.pid == $APP_PID && c.caption == '$1')[0]"; }
desktop_focus() { kwin_eval "workspace.activeClient = $(kwin_window "$1")" >/dev/null; }
desktop_close() { kwin_eval "$(kwin_window "$1").closeWindow()" >/dev/null; }

desktop_shell() {
    case $(kwin_eval "$(kwin_window wIrUlAk).windowId || 0") in
    0) echo xdg_shell ;;
    *) echo xwayland ;;
    esac
}

# KWin gives screenshots only to a program whose desktop file asks for them,
# through a file descriptor, which gdbus cannot take: the X server's picture
# shows the X11 clients alone.
desktop_screenshot() { import -window root "$1"; }
