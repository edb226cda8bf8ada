#!/usr/bin/env bash
# The Help and About windows of the real program under Xvfb and openbox: shown
# from the main window, centred at the first showing and reopened where they
# were left, closed by Esc back to the panel; the About window asks for no
# caption-bar button, and a click on its logo runs the desktop's opener once;
# while either is open, the main window takes no key and no close request.
. "$(dirname "$0")/lib.sh"

address='https://wirulak.example.org/'

# A stand-in xdg-open, first in PATH, records each request on a line.
opened="$E2E_TMP/opened"
mkdir "$E2E_TMP/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\n' "$opened" >"$E2E_TMP/bin/xdg-open"
chmod +x "$E2E_TMP/bin/xdg-open"
export PATH="$E2E_TMP/bin:$PATH"
# A plain X session: no session bus, so no desktop portal stands between Qt and xdg-open.
export DBUS_SESSION_BUS_ADDRESS=disabled:
touch "$opened"

start_x
start_app

# open_window X Y TITLE-REGEX: clicks a main-window button and sets WIN to the window it shows.
open_window() {
    click_at "$MAIN_WIN" "$1" "$2"
    poll "$E2E_TIMEOUT" find_window "$3" || fail "no window $3 after a click at $1,$2"
    WIN=$FOUND_WIN
    poll 5 is_active "$WIN" || fail "window $3 is not active: $(xdotool getactivewindow)"
    poll 5 bash -c "xprop -id $WIN _NET_FRAME_EXTENTS | grep -q =" || fail "no frame extents for $3"
}

client_size() {
    xwininfo -id "$1" | sed -n 's/^ *Width: *//p; s/^ *Height: *//p' | paste -sd x
}

frame_origin() {
    frame_geometry "$1" | cut -d' ' -f1,2
}

origin_differs() {
    [ "$(frame_origin "$1")" != "$2" ]
}

# close_by_esc NAME LETTER: Esc closes the active window; the main window is active
# again with the focus in its panel, where LETTER is then typed after the
# letters typed before (PANEL).
PANEL=
close_by_esc() {
    xdotool key Escape
    poll 5 is_active "$MAIN_WIN" || fail "the main window is not active after Esc"
    xdotool key End
    xdotool type "$2"
    PANEL+=$2
    poll 5 bash -c '[ "$(xdotool key ctrl+a ctrl+c; sleep 0.1; xclip -o -selection clipboard)" = "'"$PANEL"'" ]' ||
        fail "focus is not back in the panel: $(panel_text)"
    echo "ok: Esc closes the $1, focus back in the panel"
}

# check_window X Y TITLE-REGEX SIZE NAME: size, centring, moving and reopening.
check_window() {
    local centred moved
    open_window "$1" "$2" "$3"
    expect_eq "$5 client size" "$4" "$(client_size "$WIN")"
    expect_centred "$WIN" "$5"
    centred=$(frame_origin "$WIN")
    xdotool windowmove "$WIN" 100 80
    poll 5 origin_differs "$WIN" "$centred" || fail "$5 did not move"
    moved=$(frame_origin "$WIN")
    close_by_esc "$5" "${5:0:1}"
    open_window "$1" "$2" "$3"
    sleep 0.3
    expect_eq "$5 reopens where it was left" "$moved" "$(frame_origin "$WIN")"
}

check_window 82 248 '^pomoc$' 334x229 "help window"
xdotool key Escape
poll 5 is_active "$MAIN_WIN" || fail "the main window is not active after the help window"

check_window 170 248 '^o\.\.\.$' 210x133 "about window"
about=$WIN

# Motif hints: flags functions and decorations; the only function is move;
# decorations border and title, so no menu and no button.
expect_eq "about window's Motif hints" "0x3, 0x4, 0xa, 0x0, 0x0" \
    "$(xprop -id "$about" _MOTIF_WM_HINTS | sed 's/.*= //')"

# A click on the logo (client 33,42, 145 x 61) runs the opener once with the address.
click_at "$about" 105 72
poll 5 test -s "$opened" || fail "the desktop opener was not run"
sleep 0.5
expect_eq "opener requests" "$address" "$(cat "$opened")"
is_active "$about" || fail "the about window did not stay open and active"
echo "ok: about window stays open"
close_by_esc "about window" "b"

# The secondary windows hold while they are open. A click on the main window's
# caption bar leaves the secondary window active and above it; after it, no key
# and no close request ends the program or touches the panel's text.

# holds WINDOW: the window is active and stacked above the main window.
holds() {
    is_active "$1" && [ "$(stacking_index "$1")" -gt "$(stacking_index "$MAIN_WIN")" ]
}

# close_main HOW: asks the main window to close, as a user or the desktop would.
close_main() {
    case $1 in
    Esc) xdotool key Escape ;;
    Alt+F4) xdotool key alt+F4 ;;
    close-button) xdotool mousemove $(caption_point "$MAIN_WIN" -12) click 1 ;;
    close-request) wmctrl -i -c "$MAIN_WIN" ;; # _NET_CLOSE_WINDOW, the taskbar's close
    esac
}

# modal_holds X Y TITLE-REGEX NAME HOW STAYS: opens the window by the main
# window's button at X,Y, clicks the main window's caption bar, asks HOW to
# close; STAYS says whether the secondary window is still open after it (the
# keys go to it, and Esc closes it).
modal_holds() {
    local row="$4, caption click, $5"
    open_window "$1" "$2" "$3"
    # What the window manager is told: a modal window, transient for the main one.
    xprop -id "$WIN" _NET_WM_STATE | grep -q _NET_WM_STATE_MODAL || fail "$row: the $4 is not marked modal"
    expect_eq "$4 transient for" "$MAIN_WIN" "$(($(xprop -id "$WIN" WM_TRANSIENT_FOR | sed 's/.*# //')))"
    xdotool mousemove $(caption_point "$MAIN_WIN" 60) click 1
    if poll 1 is_active "$MAIN_WIN"; then
        fail "$row: the main window became active"
    fi
    holds "$WIN" || fail "$row: the $4 is not active above the main window: active $(xdotool getactivewindow)," \
        "stacking $(xprop -root _NET_CLIENT_LIST_STACKING)"
    close_main "$5"
    if poll 1 has_ended "$APP_PID"; then
        fail "$row: the program ended"
    fi
    if [ "$6" = stays ]; then
        holds "$WIN" || fail "$row: the $4 is no longer active above the main window"
        xdotool key Escape
    fi
    poll 5 is_active "$MAIN_WIN" || fail "$row: the main window is not active after the $4 closed"
    poll 5 bash -c '[ "$(xdotool key ctrl+a ctrl+c; sleep 0.1; xclip -o -selection clipboard)" = "'"$PANEL"'" ]' ||
        fail "$row: the panel's text changed: $(panel_text)"
    echo "ok: $row: the program goes on, the panel is unchanged"
}

for how in Esc Alt+F4 close-button close-request; do
    case $how in
    # Keys go to the active secondary window, which Esc and Alt+F4 close.
    Esc | Alt+F4) stays=closes ;;
    *) stays=stays ;;
    esac
    modal_holds 82 248 '^pomoc$' "help window" "$how" "$stays"
    modal_holds 170 248 '^o\.\.\.$' "about window" "$how" "$stays"
done

xdotool key Escape
wait_exit 5
expect_eq "exit code" 0 "$APP_EXIT"

# With no secondary window open, the main window closes as asked and ends the program.
for how in Alt+F4 close-button close-request; do
    start_app
    close_main "$how"
    # A click that came before the window manager framed the new window, or
    # whose release a busy server delivered late, missed the button: click again.
    if [ "$how" = close-button ]; then
        for _ in 1 2; do
            poll 3 has_ended "$APP_PID" && break
            close_main "$how"
        done
    fi
    wait_exit 5
    expect_eq "exit code after $how on the main window" 0 "$APP_EXIT"
done
