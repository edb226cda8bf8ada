#!/usr/bin/env bash
# Paste, mix and copy of a 10 MB text of many lines on Qt's Wayland platform,
# under a headless sway and then a headless KWin (or only the desktop
# WIRULAK_DESKTOP names), beside wl-copy and wl-paste moving the same bytes in
# and out on the same desktop:
#
#   program:          from the click on paste until wl-paste has read back
#                     what the copy put on the clipboard (paste, mix and copy
#                     are clicked at once; the program handles them in order);
#   wl-copy/wl-paste: one wl-copy putting the text on the clipboard and a
#                     wl-paste reading it back.
# Prints "ratio paste+mix+copy/wl-clipboard(DESKTOP) 10MB <wl-clipboard time /
# program time>" for each desktop, the median of nine runs: the first three
# pastes decode into fresh memory, the later ones into the memory of a text
# that the panel's undo history let go (the log gives each run). KWin is
# skipped, with a line that says so, where it or its fake input client is
# missing. The program is $WIRULAK, else the build's app/wirulak.
set -euo pipefail
root=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)
if [ -z "${WIRULAK:-}" ]; then
    WIRULAK="@WIRULAK_PROGRAM@"
    [[ $WIRULAK != @* ]] || WIRULAK=$root/build/app/wirulak
fi
if [ -z "${WIRULAK_VIRTUALPOINTER:-}" ]; then
    WIRULAK_VIRTUALPOINTER="@WIRULAK_VIRTUALPOINTER@"
    [[ $WIRULAK_VIRTUALPOINTER != @* ]] || WIRULAK_VIRTUALPOINTER=$(dirname "$WIRULAK")/../tests/virtualpointer
fi
if [ -z "${WIRULAK_FAKEINPUT:-}" ]; then
    WIRULAK_FAKEINPUT="@WIRULAK_FAKEINPUT@"
    [[ $WIRULAK_FAKEINPUT != @* ]] || WIRULAK_FAKEINPUT=$(dirname "$WIRULAK")/../tests/fakeinput
fi
lib="@WIRULAK_WAYLAND_LIB@"
[[ $lib != @* ]] || lib=$root/tests/e2e/waylandlib.sh
export WIRULAK WIRULAK_VIRTUALPOINTER WIRULAK_FAKEINPUT

# The harness drives one desktop per process: each desktop is a run of this
# script of its own.
if [ -z "${WIRULAK_DESKTOP:-}" ]; then
    WIRULAK_DESKTOP=sway "$0"
    if ! command -v kwin_wayland >/dev/null; then
        echo "kwin: skipped, kwin_wayland is not installed"
    elif [ ! -x "$WIRULAK_FAKEINPUT" ]; then
        echo "kwin: skipped, no fake input client (built where plasma-wayland-protocols is installed)"
    else
        WIRULAK_DESKTOP=kwin "$0"
    fi
    exit
fi
. "$lib"

runs=9
# poll's 50 ms steps would be a good part of a run.
fast_poll() { poll_every 0.002 120 "$@"; }
# wl-copy offers STRING beside the text types, the program and the keeper
# do not: looking at the types reads none of the text.
offers_wl_copy_only() {
    wl-paste --list-types 2>/dev/null | grep -qx STRING
}

# Serves FILE with wl-copy until another client sets the selection. A
# wl-copy still serving the last text offers the same types: the new one has
# the selection once the old one has ended. Clicked before that, a copy would
# name an input older than the new selection, which the compositor refuses.
copy_in() {
    local previous=${COPY_PID:-}
    wl-copy --foreground --type 'text/plain;charset=utf-8' <"$1" >/dev/null 2>&1 &
    COPY_PID=$!
    E2E_PIDS+=("$COPY_PID")
    fast_poll offers_wl_copy_only || fail "wl-copy did not take the selection"
    [ -z "$previous" ] || fast_poll has_ended "$previous" || fail "the last wl-copy kept the selection"
}

# Paste, mix and copy in one call, so that the input tool's start-up is paid
# once.
click_all() {
    desktop_clicks $((MAIN_X + 81)) $((MAIN_Y + 216)) $((MAIN_X + 169)) $((MAIN_Y + 216)) \
        $((MAIN_X + 257)) $((MAIN_Y + 216))
}

desktop_start
start_wl_app

text=$E2E_TMP/text
numbered_lines "$text" 10485760 6 "Zażółć gęślą jaźń, a kot ma Alę; ABC xyz 0123456789"

baseline_times=()
program_times=()
lost=0
for ((run = 0; run < runs; run++)); do
    # Each run's text differs from the last (its ASCII letters moved on by
    # one), so a paste that did not happen cannot pass for a fast one.
    LC_ALL=C tr 'a-z' 'b-za' <"$text" >"$text.next" && mv "$text.next" "$text"
    start=$(now)
    copy_in "$text"
    wl-paste --no-newline >"$E2E_TMP/out"
    baseline_times+=($(($(now) - start)))
    cmp -s "$text" "$E2E_TMP/out" || fail "wl-copy and wl-paste did not move the text"

    # The copy must be this run's text, mixed: a run that lost a click did
    # less than the whole work and is done again.
    while :; do
        copy_in "$text"
        start=$(now)
        click_all
        fast_poll has_ended "$COPY_PID" || fail "the copy did not take the selection"
        wl-paste --no-newline >"$E2E_TMP/out"
        elapsed=$(($(now) - start))
        if ! cmp -s "$E2E_TMP/out" "$text" &&
            cmp -s <(LC_ALL=C tr 'A-Z' 'a-z' <"$E2E_TMP/out") <(LC_ALL=C tr 'A-Z' 'a-z' <"$text"); then
            break
        fi
        lost=$((lost + 1))
        [ "$lost" -le 10 ] || fail "the copy is not the mix of the pasted text"
    done
    program_times+=("$elapsed")
    echo "run $run: wl-copy in and wl-paste out $((baseline_times[run] / 1000000)) ms," \
        "paste+mix+copy and wl-paste out $((elapsed / 1000000)) ms"
done
b=$(median "${baseline_times[@]}")
p=$(median "${program_times[@]}")
echo "$WIRULAK_DESKTOP, 10MB: wl-copy in and wl-paste out $((b / 1000000)) ms, paste+mix+copy and wl-paste out $((p / 1000000)) ms;" \
    "runs done again for a lost click: $lost"
awk -v b="$b" -v p="$p" -v desktop="$WIRULAK_DESKTOP" 'BEGIN { printf "ratio paste+mix+copy/wl-clipboard(%s) 10MB %.2f\n", desktop, b / p }'
