#!/usr/bin/env bash
# Start-up time and resident memory of the program beside a bare Qt Widgets
# program that shows one text edit (bare_textedit), both under Xvfb and
# openbox:
#   startup: from the exec until the main window is mapped, seen from outside
#            by polling the window list (both sides pay the same polling);
#   rss:     VmRSS once the shown program has been idle for a second.
# Prints "ratio <what> <size> <bare / program>", the medians of nine runs
# taken in turns, so 1.00 means as lean as the bare program; the target is
# at least 0.83 (the program within 1.2 times the bare one).
set -euo pipefail
root=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)
if [ -z "${WIRULAK:-}" ]; then
    WIRULAK="@WIRULAK_PROGRAM@"
    [[ $WIRULAK != @* ]] || WIRULAK=$root/build/app/wirulak
fi
BARE="@WIRULAK_BARE@"
[[ $BARE != @* ]] || BARE=$(dirname "$WIRULAK")/../bench/bare_textedit
lib="@WIRULAK_E2E_LIB@"
[[ $lib != @* ]] || lib=$root/tests/e2e/lib.sh
export WIRULAK
. "$lib"

runs=9

# measure PROGRAM TITLE: sets START_NS and RSS_KB for one run.
measure() {
    local start pid deadline
    start=$(now)
    "$1" >/dev/null 2>&1 &
    pid=$!
    E2E_PIDS+=("$pid")
    deadline=$((SECONDS + 30))
    until xdotool search --onlyvisible --pid "$pid" --name "$2" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || fail "$1 showed no window"
        sleep 0.001
    done
    START_NS=$(($(now) - start))
    sleep 1
    RSS_KB=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

start_x
# A first start of each fills the disk cache and Qt's font cache for both.
measure "$BARE" '^bare_textedit$'
measure "$WIRULAK" '^wIrUlAk$'

bare_ns=() bare_kb=() program_ns=() program_kb=()
for ((run = 0; run < runs; run++)); do
    measure "$BARE" '^bare_textedit$'
    bare_ns+=("$START_NS") bare_kb+=("$RSS_KB")
    measure "$WIRULAK" '^wIrUlAk$'
    program_ns+=("$START_NS") program_kb+=("$RSS_KB")
done
bn=$(median "${bare_ns[@]}") bk=$(median "${bare_kb[@]}")
pn=$(median "${program_ns[@]}") pk=$(median "${program_kb[@]}")
echo "bare text edit: shown after $((bn / 1000000)) ms, $bk kB resident;" \
    "program: shown after $((pn / 1000000)) ms, $pk kB resident"
awk -v bn="$bn" -v pn="$pn" -v bk="$bk" -v pk="$pk" 'BEGIN {
    printf "ratio startup/bare_textedit - %.2f\n", bn / pn
    printf "ratio rss/bare_textedit - %.2f\n", bk / pk }'
