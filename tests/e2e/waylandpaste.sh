#!/usr/bin/env bash
# A paste on Qt's Wayland platform under a headless sway from owners that
# misbehave (wlowner, over wlr data-control), a table of them: one that never
# writes and one that ends at the request keep the panel's text, the first
# with the error box that says why; one that trickles is cancelled by Esc
# and by a close request to the main window while the program goes on; one
# that sends 1 GiB gives up at the ceiling, the memory the program took
# bounded by it. Each time the panel keeps its text and a good paste follows.
# Last, a reader that hands the program's copy a file (wlfileread), where
# wl-paste hands it a pipe, gets the copy whole.
. "$(dirname "$0")/waylandlib.sh"
: "${WIRULAK_WLOWNER:?}" "${WIRULAK_WLFILEREAD:?}"

ceiling_mb=$(paste_ceiling_mb)
kib() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$APP_PID/status"; }
owner_asked() { grep -q '^request' "$E2E_TMP/owner.out"; }
owner_gone() { grep -q '^gone ' "$E2E_TMP/owner.out"; }

# start_owner MODE: wlowner owns the selection; OWNER_PID is it.
start_owner() {
    start_ready owner "$WIRULAK_WLOWNER" "$1" || fail "$1: the owner did not take the selection"
    OWNER_PID=$READY_PID
}

# panel_kept WHAT: the program goes on, with no error box, and a copy puts
# $PANEL on the selection, which the owner then loses.
panel_kept() {
    running || fail "$1: the program ended"
    no_error_box || fail "$1: an error box: $(desktop_windows)"
    copy
    poll "$E2E_TIMEOUT" has_ended "$OWNER_PID" || fail "$1: the copy after the paste did not happen"
    expect_selection "$1: the panel kept its text" "$PANEL"
}

# cancelled WHAT SINCE: the paste ended (the owner saw its pipe close)
# after the cancel at SINCE, and the panel kept its text.
cancelled() {
    poll "$E2E_TIMEOUT" owner_gone || fail "$1: the paste went on"
    local gone
    gone=$(awk '$1 == "gone" { print $2 }' "$E2E_TMP/owner.out")
    echo "ok: $1: the paste ended $(((gone - $2) / 1000000)) ms after it was cancelled"
    sleep 0.5
    panel_kept "$1"
}

# trickling WHAT: a paste from the trickling owner, still waiting a second
# after its request.
trickling() {
    start_owner trickle
    paste
    poll "$E2E_TIMEOUT" owner_asked || fail "$1: the program asked the owner nothing"
    sleep 1
    ! owner_gone || fail "$1: the paste ended by itself: $(cat "$E2E_TMP/owner.out")"
}

desktop_start
start_wl_app
printf 'tekst w panelu\n' >"$E2E_TMP/panel"
PANEL=$E2E_TMP/panel
wl_copy "$PANEL"
paste
copy
wait_copied

for owner in neverwrite die; do
    start_owner $owner
    paste
    poll "$E2E_TIMEOUT" owner_asked || fail "$owner: the program asked the owner nothing"
    if [ $owner = neverwrite ]; then
        # The silence limit before the first bytes frees the window within
        # a second, and the user is told.
        poll 5 error_box || fail "$owner: no error box"
        desktop_key Return
        poll "$E2E_TIMEOUT" no_error_box || fail "$owner: the error box did not close"
        echo "ok: $owner: the error box showed"
    else
        sleep 1
    fi
    panel_kept "$owner"
done

trickling "Esc"
start=$(date +%s%N)
desktop_key Escape
cancelled "Esc" "$start"

trickling "close request"
start=$(date +%s%N)
desktop_close wIrUlAk
cancelled "close request" "$start"

# As fast as it goes, until the ceiling: the error box says so, and the
# memory the program took stays within what that many bytes make.
before=$(kib VmRSS)
start_owner huge
paste
poll 120 error_box || fail "1 GiB: no error box"
peak=$(kib VmHWM)
desktop_key Return
poll "$E2E_TIMEOUT" no_error_box || fail "1 GiB: the error box did not close"
poll "$E2E_TIMEOUT" owner_gone || fail "1 GiB: the paste did not end"
sent=$(awk '$1 == "gone" { print $3 }' "$E2E_TMP/owner.out")
echo "ok: 1 GiB: $((sent >> 20)) MB sent; memory $((before >> 10)) MB before, at most $((peak >> 10)) MB"
[ "$sent" -le $(((ceiling_mb + 2) << 20)) ] || fail "1 GiB: $sent bytes taken past $ceiling_mb MB"
[ "$((peak - before))" -le $(((2 * ceiling_mb + 128) << 10)) ] ||
    fail "1 GiB: memory grew by $(((peak - before) >> 10)) MB for $ceiling_mb MB"
panel_kept "1 GiB"

# A good text pastes after them all.
printf 'Zażółć gęślą jaźń\n' >"$E2E_TMP/good"
wl_copy "$E2E_TMP/good"
paste
copy
wait_copied
expect_selection "a paste after them" "$E2E_TMP/good"

# Megabytes, so that the copy is served in more than one piece.
numbered_lines "$E2E_TMP/large" $((3 << 20)) 6 "Zażółć gęślą jaźń"
wl_copy "$E2E_TMP/large"
paste
copy
wait_copied
"$WIRULAK_WLFILEREAD" "$E2E_TMP/filecopy" || fail "wlfileread could not ask for the copy"
poll "$E2E_TIMEOUT" cmp -s "$E2E_TMP/large" "$E2E_TMP/filecopy" ||
    fail "a copy read into a file: $(wc -c <"$E2E_TMP/filecopy") bytes of $(wc -c <"$E2E_TMP/large")"
echo "ok: a copy read into a file"
