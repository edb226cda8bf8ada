#!/usr/bin/env bash
# wirulak.exe under wine on Xvfb and openbox: the main window shows; a text an
# X program put on the clipboard is pasted, mixed with a seed of the clock and
# copied back with its Polish letters intact; the About and Help windows have
# no taskbar button of their own; the About picture asks the shell to open the
# address; Esc ends the program with exit code 0 and the copied text stays on
# the clipboard after it.
#   WIRULAK          wirulak.exe
#   WIRULAK_MIXTOOL  mixtool.exe, the expected mix of a text
#   WINEPREFIX       the tests' wine prefix (tests/windows/wine-prefix.sh)
. "$(dirname "$0")/../e2e/lib.sh"
: "${WIRULAK_MIXTOOL:?}" "${WINEPREFIX:?}"
wine=${WIRULAK_WINE:-/usr/lib/wine/wine64}
wineserver="$(dirname "$wine")/wineserver"
export WINEDEBUG=${WINEDEBUG:--all}
# Wine's start-up is slow on a loaded machine: a minute and more at a load
# of ten on two cores.
E2E_TIMEOUT=120

address='https://wirulak.example.org/'
# Wine's shell opens web addresses with the desktop's opener, xdg-open first:
# a stand-in first in PATH records each request on a line.
opened="$E2E_TMP/opened"
mkdir "$E2E_TMP/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\n' "$opened" >"$E2E_TMP/bin/xdg-open"
chmod +x "$E2E_TMP/bin/xdg-open"
export PATH="$E2E_TMP/bin:$PATH"
touch "$opened"

start_x
# This X server's wine session: its server stays while the test runs, as
# Windows stays after a program ends, and goes with the test.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true; e2e_cleanup' EXIT
# Wine ends its desktop, and with it the X side of its clipboard, once no
# Windows program runs; a session has other programs, so one waits here on
# input that never comes.
mkfifo "$E2E_TMP/never"
exec {never_fd}<>"$E2E_TMP/never"
"$wine" cmd.exe /c "set /p x=" <&"$never_fd" >/dev/null 2>&1 &
E2E_PIDS+=($!)

# A text from an X program, with the Polish letters and two lines.
text=$'Zażółć gęślą jaźń, ZAŻÓŁĆ GĘŚLĄ JAŹŃ\nala ma KOTA 123'
printf '%s' "$text" | xclip -selection clipboard -i

"$wine" "$WIRULAK" >"$E2E_TMP/app.log" 2>&1 &
APP_PID=$!
E2E_PIDS+=("$APP_PID")
poll "$E2E_TIMEOUT" find_window '^wIrUlAk$' || fail "the main window did not appear: $(cat "$E2E_TMP/app.log")"
MAIN_WIN=$FOUND_WIN
poll "$E2E_TIMEOUT" is_active "$MAIN_WIN" || fail "the main window did not become active"
echo "ok: the window wIrUlAk shows"

# Buttons at client coordinates of the main window.
paste() { click_at "$MAIN_WIN" 81 216; }
mix() { click_at "$MAIN_WIN" 169 216; }
copy() { click_at "$MAIN_WIN" 257 216; }
clipboard() { xclip -o -selection clipboard 2>/dev/null; }
clipboard_is() { [ "$(clipboard)" = "$1" ]; }

# Paste, then copy unmixed: the text comes back as it went in.
paste
copy
poll 10 clipboard_is "$text" || {
    printf 'FAIL: paste and copy\n  expected: %q\n  actual:   %q\n' "$text" "$(clipboard)" >&2
    exit 1
}
echo "ok: paste and copy keep the text"

# The mix takes the clock's seconds as its seed: any second the click may have read.
first=$(date +%s)
mix
sleep 0.5
last=$(date +%s)
copy
candidates=()
for ((seed = first; seed <= last + 1; seed++)); do
    candidates+=("$(printf '%s' "$text" | "$wine" "$WIRULAK_MIXTOOL" $((seed & 0xFFFFFFFF)) | tr -d '\r')")
done
is_a_mix() {
    local now candidate
    now=$(clipboard)
    for candidate in "${candidates[@]}"; do
        [ "$now" = "$candidate" ] && return 0
    done
    return 1
}
poll 10 is_a_mix || {
    printf 'FAIL: mix\n  before: %q\n  after:  %q\n  a mix:  %q\n' "$text" "$(clipboard)" "${candidates[0]}" >&2
    exit 1
}
mixed=$(clipboard)
[ "$mixed" != "$text" ] || fail "the mix left the text as it was"
# Only the letters A to Z change case: the Polish letters stay as they are.
expect_eq "Polish letters intact" "$(printf '%s' "$text" | tr -d 'a-zA-Z')" "$(printf '%s' "$mixed" | tr -d 'a-zA-Z')"
expect_eq "mixed text, case aside" "$(printf '%s' "$text" | tr 'A-Z' 'a-z')" "$(printf '%s' "$mixed" | tr 'A-Z' 'a-z')"

# on_taskbar WINDOW: whether the window manager is asked for a taskbar button.
on_taskbar() {
    ! xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR
}
# One button: among the program's visible windows, only one is on the taskbar.
taskbar_buttons() {
    local count=0 win
    for win in $(xdotool search --all --onlyvisible --pid "$APP_PID" --name '' 2>/dev/null); do
        on_taskbar "$win" && count=$((count + 1))
    done
    echo "$count"
}
expect_eq "taskbar buttons with the main window" 1 "$(taskbar_buttons)"
on_taskbar "$MAIN_WIN" || fail "the main window is off the taskbar"

# open_window X Y TITLE-REGEX: clicks a main-window button and sets WIN to the window it shows.
open_window() {
    click_at "$MAIN_WIN" "$1" "$2"
    poll "$E2E_TIMEOUT" find_window "$3" || fail "no window $3 after a click at $1,$2"
    WIN=$FOUND_WIN
    poll 10 is_active "$WIN" || fail "window $3 is not active"
}
close_by_esc() {
    xdotool key Escape
    poll 10 is_active "$MAIN_WIN" || fail "the main window is not active after Esc in the $1"
}

open_window 82 248 '^pomoc$'
expect_eq "taskbar buttons with the Help window" 1 "$(taskbar_buttons)"
on_taskbar "$WIN" && fail "the Help window has a taskbar button"
close_by_esc "Help window"

open_window 170 248 '^o\.\.\.$'
expect_eq "taskbar buttons with the About window" 1 "$(taskbar_buttons)"
on_taskbar "$WIN" && fail "the About window has a taskbar button"
# A click on the logo (client 33,42, 145 x 61): the shell opens the address once.
click_at "$WIN" 105 72
poll 20 test -s "$opened" || fail "the shell did not open the address"
sleep 1
expect_eq "address opened through the shell" "$address" "$(cat "$opened")"
close_by_esc "About window"

# Esc ends the program with exit code 0.
xdotool key Escape
wait_exit 30
expect_eq "exit code" 0 "$APP_EXIT"

# The copied text outlives the program: Windows (here wine's server) holds it.
sleep 1
expect_eq "clipboard after the end" "$mixed" "$(clipboard)"
