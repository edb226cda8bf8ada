#!/usr/bin/env bash
# The program's own clipboard connection on a headless Wayland desktop
# ($WIRULAK_DESKTOP: gnome or sway), on Qt's Wayland platform. On GNOME the
# very first paste is the program's own: an owner that falls silent (
# clippeer's trickle, through GNOME's Xwayland bridge) frees the window within
# a second, with the error box, where Qt's read would give up silently. Then
# a text dragged from another program (dragsource) onto the text field, with
# the focus going to that program and back between the drops, is taken once
# each time: the field holds one more copy of it after each drop, and the
# source hears that it was copied. The program then ends cleanly.
. "$(dirname "$0")/waylandlib.sh"
: "${WIRULAK_DRAGSOURCE:?}"

offers_text() { wl-paste --list-types 2>/dev/null | grep -q '^text/plain'; }

printf 'ż' >"$E2E_TMP/dragged"
: >"$E2E_TMP/expected"

if [ "$WIRULAK_DESKTOP" = gnome ]; then
    desktop_start xwayland
else
    desktop_start
fi
start_wl_app

if [ "$WIRULAK_DESKTOP" = gnome ]; then
    start_ready owner "$WIRULAK_CLIPPEER" owner trickle || fail "silent owner: clippeer did not take the clipboard"
    # Once GNOME's bridge has made it the Wayland selection too (wl-paste
    # takes the focus for a moment to see it).
    poll "$E2E_TIMEOUT" offers_text || fail "silent owner: its text did not reach Wayland clients"
    poll "$E2E_TIMEOUT" program_focused || fail "the program's window did not get the focus back: $(desktop_windows)"
    paste
    start=$(date +%s%N)
    poll 5 error_box || fail "first paste from a silent owner: no error box: $(desktop_windows)"
    echo "ok: first paste from a silent owner: the error box $((($(date +%s%N) - start) / 1000000)) ms after the click was taken"
    desktop_key Escape
    poll "$E2E_TIMEOUT" no_error_box || fail "silent owner: the error box did not close"
    kill "$READY_PID"
fi

start_ready source "$WIRULAK_DRAGSOURCE" "$(cat "$E2E_TMP/dragged")" || fail "dragsource did not start"
SOURCE_PID=$READY_PID
source_shown() { APP_PID=$SOURCE_PID find_wl_window dragsource; }
poll "$E2E_TIMEOUT" source_shown || fail "dragsource's window did not appear"
# Beside the main window, clear of it.
desktop_place dragsource $((MAIN_X + 400)) "$MAIN_Y"
source_placed() { source_shown && [ "$WIN_X" -ge $((MAIN_X + 380)) ]; }
poll "$E2E_TIMEOUT" source_placed || fail "dragsource did not move beside the main window"
SOURCE_X=$((WIN_X + 100))
SOURCE_Y=$((WIN_Y + 100))
# Within the text field.
TARGET_X=$((MAIN_X + 150))
TARGET_Y=$((MAIN_Y + 100))

said() { [ "$(grep -c "^$1" "$E2E_TMP/source.out")" -ge "$2" ]; }

for drop in 1 2 3 4; do
    # The press gives dragsource the focus; the copy below gives it back.
    desktop_press "$SOURCE_X" "$SOURCE_Y"
    poll "$E2E_TIMEOUT" said dragging "$drop" || fail "drop $drop: no drag started"
    desktop_move $((SOURCE_X - 100)) "$SOURCE_Y"
    desktop_move $((TARGET_X + 1)) "$TARGET_Y"
    desktop_move "$TARGET_X" "$TARGET_Y"
    desktop_release
    poll "$E2E_TIMEOUT" said dropped "$drop" || fail "drop $drop: the drag did not end"
    expect_eq "drop $drop: the source's drag" "dropped copy" "$(grep '^dropped' "$E2E_TMP/source.out" | tail -n 1)"
    cat "$E2E_TMP/dragged" >>"$E2E_TMP/expected"
    copy
    poll "$E2E_TIMEOUT" selection_is "$E2E_TMP/expected" ||
        fail "drop $drop: the field holds '$(wl-paste --no-newline 2>/dev/null)', not '$(cat "$E2E_TMP/expected")'"
    echo "ok: drop $drop taken once"
done
close_app "after the drops"
