#!/usr/bin/env bash
# The real program as an X11 client under sway's Xwayland: paste from a
# Wayland client's selection, mix, copy to wl-paste; after the end the copy is
# held by the Wayland keeper, since sway's X window manager says yes to a
# clipboard manager's save request without keeping a thing.
. "$(dirname "$0")/waylandlib.sh"
: "${WIRULAK_MIXTOOL:?}"


start_sway xwayland
start_wl_app xcb
expect_eq "the program is an X11 client" xwayland "$(main_shell)"

printf 'Zażółć gęślą jaźń\nŻÓŁW ĄĘŚĆŹŃ 😀\n' >"$E2E_TMP/polish"
wl_copy "$E2E_TMP/polish"
paste
copy
wait_copied
expect_selection "round trip through Xwayland" "$E2E_TMP/polish"

printf 'Ala ma kota, a kot ma Alę.\n' >"$E2E_TMP/plain"
paste_mix_copy "paste, mix, copy through Xwayland" "$E2E_TMP/plain"

wl_click 256 248
wait_exit 10
expect_eq "exit code" 0 "$APP_EXIT"
expect_selection "the copy after the end" "$E2E_TMP/expected"
wl_keeper_pid >/dev/null || fail "the Wayland keeper does not hold the copy"
echo "ok: the Wayland keeper holds the copy"
printf 'inny' >"$E2E_TMP/other"
wl_copy "$E2E_TMP/other"
poll "$E2E_TIMEOUT" no_wl_keeper || fail "the keeper did not end when another client set the selection"
echo "ok: the keeper ended when another client set the selection"
