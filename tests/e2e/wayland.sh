#!/usr/bin/env bash
# The real program on Qt's Wayland platform under a headless sway: paste from
# wl-copy, mix, copy to wl-paste; Help and About held against Esc and a close
# request on the main window; the copy still readable after the program has
# ended (wirulak-wayland-keeper), short and 10 MB, until another client sets
# the selection.
. "$(dirname "$0")/waylandlib.sh"
: "${WIRULAK_MIXTOOL:?}"


# close_app WHAT: the close button ends the program within a second, with
# exit code 0 and nothing on its standard error.
close_app() {
    local start ms
    start=$(date +%s%N)
    wl_click 256 248
    wait_exit 10
    ms=$((($(date +%s%N) - start) / 1000000))
    expect_eq "$1: exit code" 0 "$APP_EXIT"
    [ "$ms" -lt 3000 ] || fail "$1: the program took $ms ms to end"
    expect_eq "$1: the program wrote nothing" "" "$(cat "$E2E_TMP/app.log")"
}

start_sway
# With qt6-wayland installed the program is a Wayland client of its own accord.
start_wl_app
expect_eq "the platform Qt picks in a Wayland session" xdg_shell "$(main_shell)"

# Polish letters, characters outside the BMP and line breaks pass byte for
# byte; CR LF comes back as LF.
printf 'Zażółć gęślą jaźń\nŻÓŁW ĄĘŚĆŹŃ\n\n\tkoniec.' >"$E2E_TMP/polish"
printf '😀 𝄞 Zażółć 🎉\n' >"$E2E_TMP/astral"
printf 'pierwsza\r\ndruga\r\n' >"$E2E_TMP/crlf"
printf 'pierwsza\ndruga\n' >"$E2E_TMP/crlf.expected"
for row in polish astral crlf; do
    expected=$E2E_TMP/$row
    [ -e "$expected.expected" ] && expected=$expected.expected
    wl_copy "$E2E_TMP/$row"
    paste
    copy
    wait_copied
    expect_selection "round trip: $row" "$expected"
done

# Paste, mix, copy: the mixer's result for the clock's seed.
printf 'Ala ma kota, a kot ma Alę.\nZAŻÓŁĆ gęślą jaźń 123\n' >"$E2E_TMP/plain"
paste_mix_copy "paste, mix, copy" "$E2E_TMP/plain"

# Help and About against Esc and a close request on the main window. A click
# on the main window leaves the secondary window above it. Then the main window
# is given the focus all the same (as a taskbar or a key binding of the
# compositor can): its Esc and a close request must not end the program, and
# the panel keeps its text. The secondary window's own Esc, handled after
# them, then closes it: had either been taken, the program would have ended.
esc_on_main() { wtype -k Escape; }
close_request_on_main() { swaymsg -q "[pid=$APP_PID title=\"^wIrUlAk\$\"] kill"; }
focus() { swaymsg -q "[pid=$APP_PID title=\"^${1//./\\.}\$\"] focus"; }
# above TITLE: the window is drawn over the main window (sway lists floating
# windows bottom to top).
above() {
    windows | awk -v title="$1" '$1 == "wIrUlAk" { main = NR } $1 == title { win = NR }
        END { exit !(main && win > main) }'
}
for window in pomoc:82 'o...':170; do
    title=${window%%:*}
    for action in esc_on_main close_request_on_main; do
        what="$title, $action"
        wl_click "${window##*:}" 248
        poll "$E2E_TIMEOUT" is_focused "$title" || fail "$what: $title did not open focused: $(windows)"
        wl_click 150 100
        above "$title" || fail "$what: $title is not above the main window after a click on it: $(windows)"
        focus wIrUlAk
        poll "$E2E_TIMEOUT" is_focused wIrUlAk || fail "$what: the main window did not take the focus: $(windows)"
        "$action"
        focus "$title" || fail "$what: $title has gone: $(windows)"
        poll "$E2E_TIMEOUT" is_focused "$title" || fail "$what: $title did not take the focus back: $(windows)"
        wtype -k Escape
        poll "$E2E_TIMEOUT" is_focused wIrUlAk || fail "$what: the main window is not back: $(windows)"
        has_ended "$APP_PID" && fail "$what: the program ended"
        find_wl_window "$title" && fail "$what: $title is still open"
        echo "ok: $what: the program goes on"
        wl_copy "$E2E_TMP/plain"
        copy
        wait_copied
        expect_selection "$what: the panel keeps its text" "$E2E_TMP/expected"
    done
done

# The copy outlives the program: the keeper serves it, holds no file, and
# ends once another client sets the selection.
wl_copy "$E2E_TMP/polish"
paste
copy
wait_copied
close_app "short text"
expect_selection "short text after the end" "$E2E_TMP/polish"
keeper=$(wl_keeper_pid) || fail "no keeper serves the selection"
expect_no_files "$keeper"
printf 'inny' >"$E2E_TMP/other"
wl_copy "$E2E_TMP/other"
poll "$E2E_TIMEOUT" no_wl_keeper || fail "the keeper did not end when another client set the selection"
echo "ok: the keeper ended when another client set the selection"
kill "$COPY_PID"

# 10 MB both ways, and after the end.
polish_lines "$E2E_TMP/big" 10485760
start_wl_app
wl_copy "$E2E_TMP/big"
paste
copy
wait_copied 60
expect_selection "10 MB through paste and copy" "$E2E_TMP/big"
close_app "10 MB"
expect_selection "10 MB after the end" "$E2E_TMP/big"
