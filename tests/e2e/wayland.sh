#!/usr/bin/env bash
# The real program on a headless Wayland desktop ($WIRULAK_DESKTOP: sway, kwin
# or gnome), started once with Xwayland: first on Qt's Wayland platform, then
# as an X11 client under Xwayland. On both: paste from wl-copy, mix, copy to
# wl-paste (and to xclip under Xwayland); Help and About in front with the
# focus after a click on the main window and after the desktop focused it,
# and a close request to the main window refused while one is open; the copy
# still readable after the program has ended, until another client sets the
# selection: short on both, 10 MB on the Wayland platform. On GNOME, a paste
# from an owner that falls silent after others have been pasted.
. "$(dirname "$0")/waylandlib.sh"
: "${WIRULAK_MIXTOOL:?}"

# What keeps the copy after the end. GNOME offers no data-control protocol,
# and its own keeping of a copy stops at 4 MiB; the X11 keeper on Xwayland's
# display reaches Wayland readers whole through its bridge.
case $WIRULAK_DESKTOP in
gnome) keeper=wirulak-keeper ;;
*) keeper=wirulak-wayland-keeper ;;
esac
keeper_pid() { serving_keeper "WAYLAND_DISPLAY=$WAYLAND_DISPLAY" -f -x "$keeper"; }
no_keeper() { ! keeper_pid >/dev/null; }

# above TITLE: the window is drawn over the main window.
above() {
    desktop_windows | awk -v title="$1" '$1 == "wIrUlAk" { main = NR } $1 == title { win = NR }
        END { exit !(main && win > main) }'
}
in_front() { is_focused "$1" && above "$1"; }
closed() { ! find_wl_window "$1"; }

# main_point TITLE: where a click meant for the main window lands while the
# window TITLE is open: the strip of the main window's client area below it,
# (150, 262). Under Xwayland GNOME at times centres Help by its own caption
# bar, over all of the main window but 2 pixels at its foot, and a click
# there pressed Help's button zamknij: then the main window's caption bar, 14
# pixels above its client area, which Help, standing that low, leaves free.
main_point() {
    find_wl_window "$1" || return 1
    if [ $((WIN_Y + WIN_H)) -le $((MAIN_Y + 255)) ]; then
        echo 150 262
    else
        echo 100 -14
    fi
}

# modal WHAT TITLE X [x11]: the window that the button at X, 248 of the main
# window opens is in front with the focus after a click on the main window
# (main_point), and after the desktop gave the main window the focus, as its
# taskbar can. A close request to the main window ends nothing: Esc, handled
# after it, then closes the window, and the main window's panel still holds
# its text.
modal() {
    local what="$1: $2" point
    wl_click "$3" 248
    poll "$E2E_TIMEOUT" is_focused "$2" || fail "$what did not open focused: $(desktop_windows)"
    # Once the desktop has placed it where it stays.
    poll_stays "$2"
    point=$(main_point "$2") || fail "$what is gone: $(desktop_windows)"
    wl_click $point
    case $WIRULAK_DESKTOP:$1 in
    sway:x11 | kwin:x11)
        # Their X window managers give the main window the focus: sway's also
        # raises it over the open one, which it marks urgent; KWin's keeps
        # the open one above. Qt's X11 platform gives the open one the keys
        # all the same.
        poll "$E2E_TIMEOUT" is_focused wIrUlAk || fail "$what: the main window is not focused: $(desktop_windows)"
        [ "$WIRULAK_DESKTOP" = sway ] || above "$2" || fail "$what is not above the main window: $(desktop_windows)"
        echo "ok: $what: the main window has the focus, as $WIRULAK_DESKTOP's X window manager gives it"
        ;;
    *)
        poll "$E2E_TIMEOUT" in_front "$2" || fail "$what is not in front after a click on the main window: $(desktop_windows)"
        echo "ok: $what in front after a click on the main window"
        desktop_focus wIrUlAk
        poll "$E2E_TIMEOUT" in_front "$2" || fail "$what is not in front after the main window was focused: $(desktop_windows)"
        echo "ok: $what in front after the main window was focused"
        ;;
    esac
    desktop_close wIrUlAk
    desktop_key Escape
    poll "$E2E_TIMEOUT" closed "$2" || fail "$what is still open: $(desktop_windows)"
    poll "$E2E_TIMEOUT" is_focused wIrUlAk || fail "$what: the main window is not back: $(desktop_windows)"
    has_ended "$APP_PID" && fail "$what: a close request to the main window ended the program"
    echo "ok: $what: a close request to the main window ended nothing"
    copy_in "$E2E_TMP/other"
    copy
    wait_copied
    expect_selection "$what: the panel keeps its text" "$E2E_TMP/expected" ${4:-}
}

# kept_after_end WHAT FILE: the program, holding FILE's text as its copy, is
# closed; the copy is still the selection, held by the keeper, which holds no
# file and ends once another client sets the selection.
kept_after_end() {
    close_app "$1"
    expect_selection "$1 after the end" "$2"
    poll "$E2E_TIMEOUT" keeper_pid >/dev/null || fail "$1: no $keeper serves the selection"
    expect_no_files "$(keeper_pid)"
    # Once no window of the program is open, GNOME gives wl-copy the focus it
    # needs only now and then: xclip sets the selection there.
    if [ "$WIRULAK_DESKTOP" = gnome ]; then
        x11_copy "$E2E_TMP/other"
    else
        wl_copy "$E2E_TMP/other"
    fi
    poll "$E2E_TIMEOUT" no_keeper || fail "$1: the keeper did not end when another client set the selection"
    echo "ok: $1: the keeper ended when another client set the selection"
    kill "$COPY_PID"
}

printf 'Zażółć gęślą jaźń\nŻÓŁW ĄĘŚĆŹŃ\n\n\tkoniec.' >"$E2E_TMP/polish"
printf '😀 𝄞 Zażółć 🎉\n' >"$E2E_TMP/astral"
printf 'pierwsza\r\ndruga\r\n' >"$E2E_TMP/crlf"
printf 'pierwsza\ndruga\n' >"$E2E_TMP/crlf.expected"
printf 'Ala ma kota, a kot ma Alę.\nZAŻÓŁĆ gęślą jaźń 123\n' >"$E2E_TMP/plain"
printf 'inny' >"$E2E_TMP/other"
polish_lines "$E2E_TMP/big" 10485760

desktop_start xwayland

# The texts come from wl-copy. On GNOME, which offers no data-control
# protocol, wl-copy takes the keyboard focus for a moment to set the
# selection, and the shell does not always give it that focus while the
# program has it: the texts come from xclip there, through the shell's
# Xwayland bridge.
COPY_IN=wl_copy
[ "$WIRULAK_DESKTOP" = gnome ] && COPY_IN=x11_copy_to_wayland

echo "== Qt's Wayland platform"
# With qt6-wayland installed the program is a Wayland client of its own accord.
start_wl_app
expect_eq "the platform Qt picks in a Wayland session" xdg_shell "$(desktop_shell)"

if [ "$WIRULAK_DESKTOP" = gnome ]; then
    # An owner that falls silent (clippeer's trickle, through GNOME's
    # Xwayland bridge) frees the window within a second, with the error box,
    # and the panel keeps the text pasted before (waylanddevice.sh tries the
    # very first paste). Qt's own read would give up silently.
    copy_in "$E2E_TMP/plain"
    paste
    copy_in "$E2E_TMP/polish"
    paste
    start_ready owner "$WIRULAK_CLIPPEER" owner trickle || fail "silent owner: clippeer did not take the clipboard"
    paste
    start=$(date +%s%N)
    poll 5 error_box || fail "silent owner: no error box: $(desktop_windows)"
    echo "ok: silent owner: the error box $((($(date +%s%N) - start) / 1000000)) ms after the click was taken"
    desktop_key Escape
    poll "$E2E_TIMEOUT" no_error_box || fail "silent owner: the error box did not close"
    copy
    poll "$E2E_TIMEOUT" selection_is "$E2E_TMP/polish" || fail "silent owner: the panel lost its text"
    echo "ok: silent owner: the panel kept its text"
fi

# Polish letters, characters outside the BMP and line breaks pass byte for
# byte; CR LF comes back as LF.
for row in polish astral crlf; do
    expected=$E2E_TMP/$row
    [ -e "$expected.expected" ] && expected=$expected.expected
    copy_in "$E2E_TMP/$row"
    paste
    copy
    wait_copied
    expect_selection "round trip: $row" "$expected"
done

paste_mix_copy "paste, mix, copy" "$E2E_TMP/plain"
modal wayland pomoc 82
modal wayland 'o...' 170

copy_in "$E2E_TMP/polish"
paste
copy
wait_copied
kept_after_end "short text" "$E2E_TMP/polish"

start_wl_app
copy_in "$E2E_TMP/big"
paste
copy
wait_copied 120
expect_selection "10 MB through paste and copy" "$E2E_TMP/big"
kept_after_end "10 MB" "$E2E_TMP/big"

if [ "$WIRULAK_DESKTOP" = gnome ]; then
    # Without Xwayland's display no keeper can take the copy, and GNOME keeps
    # it itself: a short one whole; of 10 MB it would keep a cut text, so it
    # keeps none.
    for row in polish big; do
        DISPLAY= start_wl_app
        copy_in "$E2E_TMP/$row"
        paste
        copy
        wait_copied 120
        close_app "$row, no X display"
        if [ $row = polish ]; then
            expect_selection "short text kept by GNOME" "$E2E_TMP/polish"
        else
            wl-paste --no-newline >"$E2E_TMP/out" 2>/dev/null || true
            expect_eq "10 MB: no cut text kept by GNOME (bytes read)" 0 "$(wc -c <"$E2E_TMP/out")"
        fi
    done
fi

echo "== an X11 client under Xwayland"
start_wl_app xcb
expect_eq "the program is an X11 client" xwayland "$(desktop_shell)"
# The texts come from wl-copy once the compositor's bridge serves them to X11
# clients, and from xclip on GNOME.
COPY_IN=wl_copy_to_x11
[ "$WIRULAK_DESKTOP" = gnome ] && COPY_IN=x11_copy

copy_in "$E2E_TMP/polish"
paste
copy
wait_copied
expect_selection "round trip through Xwayland" "$E2E_TMP/polish"
expect_selection "round trip through Xwayland, read by xclip" "$E2E_TMP/polish" x11

paste_mix_copy "paste, mix, copy through Xwayland" "$E2E_TMP/plain"
modal x11 pomoc 82 x11
modal x11 'o...' 170 x11

copy_in "$E2E_TMP/polish"
paste
copy
wait_copied
kept_after_end "short text from the X11 client" "$E2E_TMP/polish"
