#!/usr/bin/env bash
# The real program under Xvfb and openbox: centred start, typing, the mix by
# button and by Alt+P, the secondary windows kept off the taskbar, Esc ends it.
. "$(dirname "$0")/lib.sh"
: "${WIRULAK_MIXTOOL:?}"

start_x
start_app

# Centred on the screen by the outer frame the window manager put around it.
poll 5 bash -c "xprop -id $MAIN_WIN _NET_FRAME_EXTENTS | grep -q =" || fail "no frame extents"
expect_centred "$MAIN_WIN" "main window"

# Typing goes to the panel, which has the focus from the start.
text='Ala ma kota, a kot ma Ale 123'
xdotool type --delay 5 "$text"
poll 5 bash -c '[ "$(xdotool key ctrl+a ctrl+c; sleep 0.1; xclip -o -selection clipboard)" = "'"$text"'" ]' ||
    fail "typed text did not reach the panel: $(panel_text)"
echo "ok: typed text is in the panel"

# mix_by DESCRIPTION ACTION...: the panel must hold the mix for the clock's seed.
mix_by() {
    local what=$1 before after first last seed
    shift
    before=$(panel_text)
    first=$(date +%s)
    "$@"
    sleep 0.3
    after=$(panel_text)
    last=$(date +%s)
    for ((seed = first; seed <= last; seed++)); do
        if [ "$(printf '%s' "$before" | "$WIRULAK_MIXTOOL" $((seed & 0xFFFFFFFF)))" = "$after" ]; then
            echo "ok: mix by $what"
            return 0
        fi
    done
    printf 'FAIL: mix by %s\n  before: %s\n  after:  %s\n' "$what" "$before" "$after" >&2
    exit 1
}
mix_by "button" click_at "$MAIN_WIN" 170 216
mix_by "Alt+P" xdotool key alt+p
mix_by "Alt+Shift+P" xdotool key alt+shift+p

# An Alt+letter that no caption marks types nothing.
before=$(panel_text)
xdotool key End alt+q
expect_eq "Alt+Q types nothing" "$before" "$(panel_text)"

# The help window: modal, off the taskbar, closed by Esc back to the panel.
click_at "$MAIN_WIN" 82 248
poll "$E2E_TIMEOUT" find_window '^pomoc$' || fail "the help window did not appear"
help=$FOUND_WIN
poll 5 is_active "$help" || fail "the help window $help is not active: $(xdotool getactivewindow)"
xprop -id "$help" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR || fail "help window is on the taskbar"
echo "ok: help window skips the taskbar"
poll 5 bash -c "xprop -id $help _NET_FRAME_EXTENTS | grep -q =" || fail "no frame extents"
sleep 0.3
expect_centred "$help" "help window"
xdotool key Escape
poll 5 is_active "$MAIN_WIN" || fail "the main window is not active again"
xdotool key End
xdotool type "x"
poll 5 bash -c '[ "$(xdotool key ctrl+a ctrl+c; sleep 0.1; xclip -o -selection clipboard)" = "'"${before}x"'" ]' ||
    fail "focus is not back in the panel: $(panel_text)"
echo "ok: focus is back in the panel"

# Esc ends the program at once, with exit code 0.
xdotool key Escape
wait_exit 5
expect_eq "exit code" 0 "$APP_EXIT"
