#!/usr/bin/env bash
# The real program where no window can be shown: no display named, or one that
# cannot be reached. It says in one line on standard error that an X11 or
# Wayland display is missing and ends with exit code 0, without Qt's abort.
#   tests/nodisplay.sh PROGRAM
set -euo pipefail

program=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -m 700 "$tmp/runtime"

# An X display number that no server holds: neither its socket nor its lock exists.
free=97
while [ -e "/tmp/.X11-unix/X$free" ] || [ -e "/tmp/.X$free-lock" ]; do
    free=$((free + 1))
done

failures=0
# row NAME ENVIRONMENT...: runs the program with only the display variables given.
row() {
    local name=$1 code=0 lines
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE XDG_RUNTIME_DIR="$tmp/runtime" "$@" \
        timeout 30 "$program" >"$tmp/out" 2>"$tmp/err" </dev/null || code=$?
    lines=$(wc -l <"$tmp/err")
    if [ "$code" != 0 ] || [ "$lines" != 1 ] || [ -s "$tmp/out" ] || ! grep -q 'no X11 or Wayland display' "$tmp/err"; then
        printf 'FAIL: %s\n  expected: exit code 0, one line on standard error naming the missing X11 or Wayland display\n' "$name" >&2
        printf '  actual:   exit code %s, %s lines:\n' "$code" "$lines" >&2
        sed 's/^/    /' "$tmp/err" >&2
        failures=$((failures + 1))
    else
        echo "ok: $name: $(cat "$tmp/err")"
    fi
}

row "no display named"
row "X11 display not reachable" DISPLAY=":$free"
row "Wayland display not reachable" WAYLAND_DISPLAY=wirulak-nowhere
row "neither reachable" DISPLAY=":$free" WAYLAND_DISPLAY=wirulak-nowhere
row "X11 asked for, none named" QT_QPA_PLATFORM=xcb
row "Wayland asked for, not reachable" QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wirulak-nowhere
row "Wayland session, nothing reachable" XDG_SESSION_TYPE=wayland DISPLAY=":$free" WAYLAND_DISPLAY=wirulak-nowhere

[ "$failures" = 0 ]
