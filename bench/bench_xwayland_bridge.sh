#!/usr/bin/env bash
# A compositor's Xwayland bridge carrying a Wayland client's 10 MB text to X11
# clients: wl-copy serves it, and it is read 20 times each by xclip, by
# incrwatch (an X11 reader that times the chunks) and by the program as an
# X11 client (a paste, then its copy read back). The desktop is KWin, or the
# one WIRULAK_DESKTOP names (sway, gnome). Prints, for each reader, how often
# the text came whole (else how it came), the longest pause the
# bridge made before a chunk and how often a transfer ended without its
# closing chunk, and then
#   ratio whole(program)/whole(xclip) 10MB <value>
# (1.00: the program gets the text whole as often as xclip on the same
# bridge). The program is $WIRULAK, else the build's app/wirulak.
set -euo pipefail
root=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)
if [ -z "${WIRULAK:-}" ]; then
    WIRULAK="@WIRULAK_PROGRAM@"
    [[ $WIRULAK != @* ]] || WIRULAK=$root/build/app/wirulak
fi
# tool VARIABLE CONFIGURED NAME: the variable keeps its value, else takes the
# path the build configured, else the tests' tool of that name.
tool() {
    [ -z "${!1:-}" ] || return 0
    local path=$2
    [[ $path != @* ]] || path=$(dirname "$WIRULAK")/../tests/$3
    printf -v "$1" '%s' "$path"
}
tool WIRULAK_VIRTUALPOINTER "@WIRULAK_VIRTUALPOINTER@" virtualpointer
tool WIRULAK_FAKEINPUT "@WIRULAK_FAKEINPUT@" fakeinput
tool WIRULAK_INCRWATCH "@WIRULAK_INCRWATCH@" ../bench/incrwatch
lib="@WIRULAK_WAYLAND_LIB@"
[[ $lib != @* ]] || lib=$root/tests/e2e/waylandlib.sh
export WIRULAK WIRULAK_VIRTUALPOINTER WIRULAK_FAKEINPUT WIRULAK_INCRWATCH
WIRULAK_DESKTOP=${WIRULAK_DESKTOP:-kwin}
. "$lib"

runs=${WIRULAK_BRIDGE_RUNS:-20}
# A reader ended in the middle of a transfer leaves KWin's bridge mixing stale
# bytes into the next one: xclip gets as long as a slow transfer of megabytes
# takes.
X11_READ_SECONDS=60
text=$E2E_TMP/text
polish_lines "$text" 10485760

# outcome FILE: how FILE compares with the text: whole, empty, longer,
# shorter, or other bytes of its length; the program's paste that got nothing
# leaves the last run's text, "unchanged".
outcome() {
    local size length
    size=$(wc -c <"$1")
    length=$(wc -c <"$text")
    if cmp -s "$text" "$1"; then
        echo whole
    elif [ -e "$text.last" ] && cmp -s "$text.last" "$1"; then
        echo unchanged
    elif [ "$size" -eq 0 ]; then
        echo empty
    elif [ "$size" -gt "$length" ]; then
        echo longer
    elif [ "$size" -lt "$length" ]; then
        echo shorter
    else
        echo other
    fi
}

# tally NAME OUTCOME...: "NAME: whole N of M (cut C, ...)"; sets WHOLE.
tally() {
    local name=$1
    shift
    WHOLE=$(printf '%s\n' "$@" | grep -cx whole || true)
    echo "$name: whole $WHOLE of $#$(printf '%s\n' "$@" | grep -vx whole | sort | uniq -c |
        awk '{ printf "%s %s %d", NR == 1 ? " (" : ",", $2, $1 } END { if (NR) printf ")" }')"
}

desktop_start xwayland
# KWin hands the clipboard to X11 only while an X11 client is active: the
# program is, for every reader.
start_wl_app xcb
wl_copy_to_x11 "$text"

xclip_outcomes=()
for ((run = 0; run < runs; run++)); do
    timeout 120 xclip -o -selection clipboard -t UTF8_STRING >"$E2E_TMP/out" 2>/dev/null || true
    xclip_outcomes+=("$(outcome "$E2E_TMP/out")")
done

watch_outcomes=()
longest=0
unclosed=0
for ((run = 0; run < runs; run++)); do
    "$WIRULAK_INCRWATCH" 30 >"$E2E_TMP/out" 2>"$E2E_TMP/watch"
    watch_outcomes+=("$(outcome "$E2E_TMP/out")")
    read -r _ _ _ _ _ pause _ end <"$E2E_TMP/watch"
    ((pause > longest)) && longest=$pause
    [ "$end" = closed ] || unclosed=$((unclosed + 1))
done

# The paste swallows clicks while it reads: a copy clicked during it is
# clicked again until it takes the selection.
# Each run's text differs from the last (its ASCII letters moved on by one),
# so that a paste that got nothing, which leaves the panel as it was, cannot
# pass for a whole one.
program_outcomes=()
for ((run = 0; run < runs; run++)); do
    cp "$text" "$text.last"
    LC_ALL=C tr 'a-z' 'b-za' <"$text.last" >"$text"
    wl_copy_to_x11 "$text"
    paste
    for ((click = 0; click < 30; click++)); do
        copy
        poll 2 has_ended "$COPY_PID" && break
    done
    if has_ended "$COPY_PID"; then
        timeout 120 xclip -o -selection clipboard -t UTF8_STRING >"$E2E_TMP/out" 2>/dev/null || true
        program_outcomes+=("$(outcome "$E2E_TMP/out")")
    else
        # An empty panel, whose copy takes nothing, or a paste still reading
        # after a minute.
        program_outcomes+=(no-copy)
        kill "$COPY_PID"
    fi
done

echo "$WIRULAK_DESKTOP's Xwayland bridge, wl-copy of 10 MB ($(wc -c <"$text") bytes) read by X11 clients:"
tally xclip "${xclip_outcomes[@]}"
xclip_whole=$WHOLE
tally incrwatch "${watch_outcomes[@]}"
echo "incrwatch: longest pause before an answer or a chunk $longest ms; ended without the closing chunk $unclosed of $runs"
tally "the program (X11 client)" "${program_outcomes[@]}"
awk -v p="$WHOLE" -v x="$xclip_whole" 'BEGIN { printf "ratio whole(program)/whole(xclip) 10MB %.2f\n", x ? p / x : 0 }'
