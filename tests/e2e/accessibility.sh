#!/usr/bin/env bash
# The real program as a screen reader meets it, through AT-SPI on the
# accessibility bus of a private session (Xvfb and openbox): its windows and
# buttons by role and name; paste, mix and copy by the buttons' press actions
# with xclip as the other side; the panel's lines and words; Help and About
# opened and closed by presses, the main window's buttons dead while one is
# open; F1 for Help; and a paste of 200 MB and its mix heard by a listener
# of text changes, after which the program still answers on the bus.
. "$(dirname "$0")/lib.sh"
: "${WIRULAK_MIXTOOL:?}"

atspi() { timeout 60 /usr/bin/python3 "$(dirname "$0")/atspi.py" "$@"; }

# expect_tree WHAT EXPECTED: what the screen reader finds of the windows that show.
expect_tree() {
    expect_eq "$1" "$(sort <<<"$2")" "$(atspi tree | sort)"
}

# panel_is TEXT: the panel holds the text, as the screen reader reads it.
panel_is() {
    [ "$(atspi text)" = "$1" ]
}

clipboard_is() {
    [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$1" ]
}

start_x
start_a11y_bus
start_app
poll "$E2E_TIMEOUT" atspi showing wIrUlAk || fail "the program did not come onto the accessibility bus"

main="frame 'wIrUlAk'"
buttons="$main: push button 'o...' Press[]
$main: push button 'pomoc' Press[]
$main: push button 'wklej tekst' Press[]
$main: push button 'pomieszaj' Press[Alt+P]
$main: push button 'kopiuj tekst' Press[]
$main: push button 'zamknij' Press[Alt+Z]
$main: text 'tekst do pomieszania'"
expect_tree "the main window and its buttons" "$main
$buttons"

# Paste, mix and copy, each by a button's press action.
text='Ala ma kota, a kot ma Ale.
Zażółć gęślą jaźń 123'
printf '%s' "$text" | xclip -selection clipboard -i
atspi press wIrUlAk 'wklej tekst'
poll 10 panel_is "$text" || fail "the press of 'wklej tekst' did not paste: $(atspi text)"
echo "ok: pasted by a press"

# The line and the word around an offset, as a screen reader reads them when the caret moves there.
expect_eq "the line and the word at 'gęślą'" "line 27 48 'Zażółć gęślą jaźń 123'
word 34 39 'gęślą'" "$(atspi read 36)"

first=$(date +%s)
atspi press wIrUlAk pomieszaj
# mixed_by_clock: the panel holds the text mixed with a seed of the clock's since the press.
mixed_by_clock() {
    local seed after
    after=$(atspi text)
    for ((seed = first; seed <= $(date +%s); seed++)); do
        [ "$(printf '%s' "$text" | "$WIRULAK_MIXTOOL" $((seed & 0xFFFFFFFF)))" = "$after" ] && return 0
    done
    return 1
}
poll 10 mixed_by_clock || fail "the press of 'pomieszaj' did not mix: $(atspi text)"
mixed=$(atspi text)
echo "ok: mixed by a press"

printf 'something else' | xclip -selection clipboard -i
atspi press wIrUlAk 'kopiuj tekst'
poll 10 clipboard_is "$mixed" || fail "the press of 'kopiuj tekst' did not copy: $(xclip -o -selection clipboard)"
echo "ok: copied by a press"

# Help and About, opened and closed by presses; while one is open the main
# window's buttons are disabled, and their presses do nothing.
# secondary PRESS-NAME WINDOW ROLE-LINE CONTENT: opens, checks and closes one.
secondary() {
    atspi press wIrUlAk "$1"
    poll 10 atspi showing "$2" || fail "the press of '$1' did not show the window $2"
    poll 5 find_window "^${2//./\\.}\$" && poll 5 is_active "$FOUND_WIN" || fail "the window $2 is not active"
    expect_tree "the main window and the $2 window" "$main (disabled)
$(sed 's/$/ (disabled)/' <<<"$buttons")
$3"
    atspi press wIrUlAk pomieszaj
    atspi press wIrUlAk "$1"
    sleep 0.5
    expect_eq "the panel after presses of the main window's buttons under $2" "$mixed" "$(atspi text)"
    atspi press "$2" zamknij
    poll 10 is_active "$MAIN_WIN" || fail "the main window is not active after $2 closed"
    if atspi showing "$2"; then
        fail "the window $2 still shows"
    fi
    echo "ok: $2 opened and closed by presses"
}
secondary pomoc pomoc "dialog 'pomoc'
dialog 'pomoc': text 'instrukcja obsługi'
dialog 'pomoc': push button 'zamknij' Press[Alt+Z]"
secondary o... o... "dialog 'o...'
dialog 'o...': push button 'zamknij' Press[]"
expect_tree "the main window once they are closed" "$main
$buttons"

# F1 opens Help from the keyboard.
xdotool key F1
poll 10 atspi showing pomoc || fail "F1 did not show Help"
poll 5 find_window '^pomoc$' && poll 5 is_active "$FOUND_WIN" || fail "Help is not active after F1"
xdotool key Escape
poll 10 is_active "$MAIN_WIN" || fail "the main window is not active after Esc in Help"
echo "ok: F1 opens Help"

# A paste of 200 MB while a screen reader listens to text changes: the
# program stays on the bus and tells the change in a bounded piece.
big=$E2E_TMP/big
numbered_lines "$big" 200000000 7 "zażółć gęślą jaźń, ZAŻÓŁĆ GĘŚLĄ JAŹŃ, abc xyz 0123456789"
chars=$(LC_ALL=C.UTF-8 wc -m <"$big")
# largest_heard: sets LARGEST, the most characters a text change heard
# carried, and fails past an event's most.
largest_heard() {
    LARGEST=$(awk '$1 == "insert" || $1 == "delete" { if ($4 > most) most = $4 } END { print most + 0 }' "$E2E_TMP/events")
    [ "$LARGEST" -le 65536 ] || fail "an event carried $LARGEST characters"
}
atspi listen >"$E2E_TMP/events" 2>&1 &
E2E_PIDS+=($!)
poll 10 grep -q listening "$E2E_TMP/events" || fail "the listener did not start: $(cat "$E2E_TMP/events")"
xclip -quiet -selection clipboard -i <"$big" >/dev/null 2>&1 &
E2E_PIDS+=($!)
poll 60 offers_text_only || fail "xclip did not take the clipboard"
atspi press wIrUlAk 'wklej tekst'
counted() { COUNT=$(atspi count 2>&1) && [ "$COUNT" = "$chars" ]; }
poll_every 2 300 counted || fail "after the paste of $chars characters the program answers: $COUNT"
echo "ok: 200 MB pasted, the program answers on the bus"
poll 10 grep -q '^insert' "$E2E_TMP/events" || fail "the listener heard no insertion: $(cut -c 1-200 "$E2E_TMP/events")"
expect_eq "the insertion heard" "insert 0 65536 65536" "$(grep -m 1 '^insert' "$E2E_TMP/events")"
largest_heard
echo "ok: the largest text change heard carried $LARGEST characters"
expect_eq "the characters the whole text's answer carries" 1048576 "$(atspi text | LC_ALL=C.UTF-8 wc -m)"
expect_eq "the count afterwards" "$chars" "$(atspi count)"

# The mix replaces all 200 MB, the removed text told as bounded as the
# inserted one.
head_before=$(atspi text 0 200)
heard_before=$(wc -l <"$E2E_TMP/events")
atspi press wIrUlAk pomieszaj
mixed_big() { COUNT=$(atspi count 2>&1) && [ "$COUNT" = "$chars" ] && [ "$(atspi text 0 200)" != "$head_before" ]; }
poll_every 2 300 mixed_big || fail "after the mix of $chars characters the program answers: $COUNT"
heard_since() { tail -n +$((heard_before + 1)) "$E2E_TMP/events"; }
heard_removal() { heard_since | grep -q '^delete'; }
poll 10 heard_removal || fail "the listener heard no removal: $(heard_since | cut -c 1-200)"
# From the first letter turned on: the text from there on, told by its first piece.
expect_eq "the removal heard" "65536 65536" "$(heard_since | awk '$1 == "delete" { print $3, $4; exit }')"
largest_heard
echo "ok: 200 MB mixed, the program answers on the bus; the largest change heard carried $LARGEST characters"

xdotool key Escape
wait_exit 60
expect_eq "exit code" 0 "$APP_EXIT"
