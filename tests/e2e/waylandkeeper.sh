#!/usr/bin/env bash
# wirulak-wayland-keeper on its own, under a headless sway: a whole hand-over
# is held and served in the text types, short, empty and 10 MB, and a new one
# ends the keeper before it; a hand-over cut short is not held and leaves the
# selection alone; a requestor that stops reading does not keep the keeper
# alive, nor stop others from reading; with no data-control protocol (GNOME)
# or no display the keeper takes nothing. It keeps no folder busy.
. "$(dirname "$0")/waylandlib.sh"
: "${WIRULAK_WAYLAND_KEEPER:?}" "${WIRULAK_HANDOVER:?}" "${WIRULAK_BARESEAT:?}"

# hand_over FILE [BYTES]: prints what the keeper answered.
hand_over() {
    "$WIRULAK_HANDOVER" "$WIRULAK_WAYLAND_KEEPER" "$@" || true
}

desktop_start

types=("text/plain;charset=utf-8" text/plain UTF8_STRING TEXT)
printf 'Zażółć gęślą jaźń\r\nŻÓŁW 😀 koniec.' >"$E2E_TMP/short"
: >"$E2E_TMP/empty"
polish_lines "$E2E_TMP/10MB" 10485760
previous=
for row in short empty 10MB; do
    expect_eq "$row: held" held "$(hand_over "$E2E_TMP/$row")"
    expect_eq "$row: the types offered" "$(printf '%s\n' "${types[@]}")" "$(wl-paste --list-types)"
    for type in "${types[@]}"; do
        wl-paste --no-newline --type "$type" >"$E2E_TMP/out" 2>/dev/null || : >"$E2E_TMP/out"
        cmp -s "$E2E_TMP/$row" "$E2E_TMP/out" || fail "$row: not served whole as $type ($(wc -c <"$E2E_TMP/out") bytes)"
    done
    echo "ok: $row: served whole in every type"
    if [ -n "$previous" ]; then
        poll "$E2E_TIMEOUT" has_ended "$previous" || fail "$row: the keeper before it did not end"
        echo "ok: $row: the keeper before it ended"
    fi
    previous=$(wl_keeper_pid) || fail "$row: no keeper"
done
expect_root_folder "$previous"

# A requestor that stops reading a 10 MB text: another reads it all the
# same, and once another client has set the selection the keeper gives the
# stalled one up and ends.
wl-paste --no-newline | sleep 100000 &
stalled=$!
E2E_PIDS+=("$stalled")
wl-paste --no-newline >"$E2E_TMP/out"
cmp -s "$E2E_TMP/10MB" "$E2E_TMP/out" || fail "a reader beside a stalled one did not get the whole text"
echo "ok: a reader beside a stalled one gets the whole text"
printf 'inny' >"$E2E_TMP/other"
wl_copy "$E2E_TMP/other"
poll 20 no_wl_keeper || fail "the keeper stays for a stalled requestor"
echo "ok: the keeper gives a stalled requestor up and ends"
kill "$stalled" 2>/dev/null || true

# Cut short: the keeper takes nothing and the selection stays wl-copy's.
for bytes in 0 1000 10485759; do
    expect_eq "cut at $bytes bytes: not held" "not held" "$(hand_over "$E2E_TMP/10MB" "$bytes")"
    poll "$E2E_TIMEOUT" no_wl_keeper || fail "cut at $bytes bytes: the keeper stays"
    expect_selection "cut at $bytes bytes: the selection is left alone" "$E2E_TMP/other"
done

# A compositor with a seat and no data-control protocol, and no compositor.
start_ready bare "$WIRULAK_BARESEAT" bare || fail "the bare compositor did not start"
for display in "$XDG_RUNTIME_DIR/bare" "$E2E_TMP/nothing"; do
    expect_eq "display $(basename "$display"): not held" "not held" \
        "$(WAYLAND_DISPLAY=$display hand_over "$E2E_TMP/short")"
done
