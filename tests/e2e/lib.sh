# Shared harness of the end-to-end tests: a private X server with a window
# manager, the real program, and polling helpers. Source it from a test:
#   . "$(dirname "$0")/lib.sh"
# The test gets the program's path in $WIRULAK (set by ctest).
set -euo pipefail

: "${WIRULAK:?WIRULAK must name the program under test}"
E2E_TIMEOUT=${E2E_TIMEOUT:-15}
E2E_PIDS=()
E2E_TMP=$(mktemp -d)

e2e_cleanup() {
    local pid
    for pid in "${E2E_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
    if [ "$2" != "$3" ]; then
        printf 'FAIL: %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3" >&2
        exit 1
    fi
    echo "ok: $1"
}

# poll_every STEP TIMEOUT COMMAND...: runs COMMAND every STEP seconds until
# it succeeds or TIMEOUT seconds pass.
poll_every() {
    local step=$1 deadline=$((SECONDS + $2))
    shift 2
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep "$step"
    done
}

# poll TIMEOUT COMMAND...: the same every 50 ms.
poll() { poll_every 0.05 "$@"; }

# For the benchmarks: the time in nanoseconds, and the median of numbers.
now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$(((${#@} + 1) / 2))p"; }

# Starts Xvfb on a free display and openbox on it; exports DISPLAY.
start_x() {
    # Xvfb picks a free display itself and writes its number once it listens,
    # so tests started side by side never race for one.
    exec {display_fd}<> <(:)
    Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$E2E_TMP/xvfb.log" 2>&1 &
    E2E_PIDS+=($!)
    local n=""
    read -r -t "$E2E_TIMEOUT" n <&"$display_fd" || fail "Xvfb did not start: $(cat "$E2E_TMP/xvfb.log")"
    exec {display_fd}<&-
    export DISPLAY=":$n"
    # The program must meet the real X server, whatever the caller's platform,
    # and no Wayland display of the caller's, where a copy would be kept.
    unset QT_QPA_PLATFORM WAYLAND_DISPLAY
    openbox --sm-disable >"$E2E_TMP/openbox.log" 2>&1 &
    E2E_PIDS+=($!)
    poll "$E2E_TIMEOUT" wm_running || fail "openbox did not start"
    export XDG_RUNTIME_DIR="$E2E_TMP/runtime"
    mkdir -m 700 -p "$XDG_RUNTIME_DIR"
}

wm_running() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# Starts a private session bus with the accessibility bus on it, as a desktop
# session has them, and has Qt programs join the latter whatever the
# desktop's settings say: screen readers meet the program there. Call it
# after start_x, whose runtime folder keeps the buses' sockets private.
start_a11y_bus() {
    dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$E2E_TMP/bus" 4>"$E2E_TMP/bus.pid" ||
        fail "no session bus"
    E2E_PIDS+=("$(cat "$E2E_TMP/bus.pid")")
    DBUS_SESSION_BUS_ADDRESS=$(cat "$E2E_TMP/bus")
    export DBUS_SESSION_BUS_ADDRESS QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    # Asking for its address starts the accessibility bus.
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null ||
        fail "the accessibility bus did not start"
}

# Starts the program and waits for its main window; sets APP_PID and MAIN_WIN.
start_app() {
    "$WIRULAK" "$@" >"$E2E_TMP/app.log" 2>&1 &
    APP_PID=$!
    E2E_PIDS+=("$APP_PID")
    poll "$E2E_TIMEOUT" find_window '^wIrUlAk$' || fail "the main window did not appear"
    MAIN_WIN=$FOUND_WIN
    poll "$E2E_TIMEOUT" is_active "$MAIN_WIN" || fail "the main window did not become active"
}

# find_window TITLE-REGEX: sets FOUND_WIN to the program's visible window with that title.
find_window() {
    FOUND_WIN=$(xdotool search --all --onlyvisible --pid "$APP_PID" --name "$1" 2>/dev/null | head -n 1)
    [ -n "$FOUND_WIN" ]
}

is_active() {
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]
}

# wait_exit TIMEOUT: waits for the program to end; sets APP_EXIT to its exit code.
wait_exit() {
    poll "$1" has_ended "$APP_PID" || fail "the program did not end: $(ps -o pid,stat,wchan,cmd -p "$APP_PID" | tail -n 1)"
    APP_EXIT=0
    wait "$APP_PID" || APP_EXIT=$?
}

# An ended child stays a zombie until it is waited for.
has_ended() {
    [ ! -e "/proc/$1" ] || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]
}

running() { ! has_ended "$APP_PID"; }

# start_ready NAME COMMAND...: a helper that says "ready" once it serves, in
# the background, its output in $E2E_TMP/NAME.out; READY_PID is it. Fails if
# it has not said so in time.
start_ready() {
    local out=$E2E_TMP/$1.out
    shift
    "$@" >"$out" 2>&1 &
    READY_PID=$!
    E2E_PIDS+=("$READY_PID")
    poll "$E2E_TIMEOUT" grep -q ready "$out"
}

# The paste ceiling in MB: the test build's, else the program's own rule (the
# smaller of 1 GiB and an eighth of the physical memory).
paste_ceiling_mb() {
    if [ "${WIRULAK_TEST_PASTE_CEILING_MB:-0}" -ne 0 ]; then
        echo "$WIRULAK_TEST_PASTE_CEILING_MB"
    else
        awk '/^MemTotal:/ { mb = int($2 / 8192); print (mb < 1024 ? mb : 1024) }' /proc/meminfo
    fi
}

# Outer frame of a window as "left top width height" on the screen.
frame_geometry() {
    local x y w h l r t b
    x=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left X: *//p')
    y=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left Y: *//p')
    w=$(xwininfo -id "$1" | sed -n 's/^ *Width: *//p')
    h=$(xwininfo -id "$1" | sed -n 's/^ *Height: *//p')
    read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}

# Screen size as "width height".
screen_size() {
    xdpyinfo | sed -n 's/.*dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p'
}

# is_centred WINDOW: whether the window's outer frame is centred on the screen;
# sets CENTRE_SEEN to where the frame is.
is_centred() {
    local sw sh fx fy fw fh
    read -r sw sh < <(screen_size)
    read -r fx fy fw fh < <(frame_geometry "$1")
    CENTRE_SEEN="$fx,$fy"
    [ "$fx" = $(((sw - fw) / 2)) ] && [ "$fy" = $(((sh - fh) / 2)) ]
}

# expect_centred WINDOW DESCRIPTION
expect_centred() {
    # The frame is known only after mapping: give the window a moment to settle.
    poll 3 is_centred "$1" || fail "$2 is not centred: its frame is at $CENTRE_SEEN"
    echo "ok: $2 centred"
}

# caption_point WINDOW DX: a point of the window's caption bar, DX from its
# left edge, or from its right edge when negative.
caption_point() {
    local fx fy fw fh l r t b
    read -r fx fy fw fh < <(frame_geometry "$1")
    read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    if [ "$2" -lt 0 ]; then
        echo "$((fx + fw + $2)) $((fy + t / 2))"
    else
        echo "$((fx + $2)) $((fy + t / 2))"
    fi
}

# Position of a window from the bottom of the window manager's stacking order.
stacking_index() {
    local i=0 id
    for id in $(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,/ /g'); do
        if [ "$((id))" = "$1" ]; then
            echo "$i"
            return
        fi
        i=$((i + 1))
    done
    echo -1
}

# click_at WINDOW X Y: a left click at client coordinates of the window.
click_at() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

# Whether xclip -i owns the clipboard: it offers the text alone once it has
# read all of its input and taken the clipboard.
offers_text_only() {
    [ "$(timeout 5 xclip -o -selection clipboard -t TARGETS 2>/dev/null)" = "$(printf 'TARGETS\nUTF8_STRING')" ]
}

# Text the panel holds, read back with its own select-all and copy keys.
panel_text() {
    xdotool key ctrl+a ctrl+c
    sleep 0.2
    xclip -o -selection clipboard
}

# numbered_lines FILE BYTES DIGITS TEXT: lines "Wiersz <number>: TEXT", the
# number DIGITS wide, until FILE holds at least BYTES.
numbered_lines() {
    LC_ALL=C awk -v bytes="$2" -v digits="$3" -v text="$4" 'BEGIN { for (i = 0; n < bytes; i++) {
        s = sprintf("Wiersz %0" digits "d: %s\n", i, text)
        printf "%s", s; n += length(s) } }' >"$1"
}

# polish_lines FILE BYTES [DIGITS]: such lines of Polish letters in both
# cases and characters outside the BMP.
polish_lines() {
    numbered_lines "$1" "$2" "${3:-6}" "zażółć gęślą jaźń, ZAŻÓŁĆ GĘŚLĄ JAŹŃ 😀𝄞, abc xyz 0123456789"
}

# streaming_peak OUTPUT COMMAND...: COMMAND reads this function's standard
# input through a pipe and writes to OUTPUT; prints its peak resident memory
# in kB (VmHWM), read once all the input is in the pipe, before it ends.
streaming_peak() {
    local output=$1 pid fd peak
    shift
    mkfifo "$E2E_TMP/streaming.in"
    "$@" <"$E2E_TMP/streaming.in" >"$output" &
    pid=$!
    exec {fd}>"$E2E_TMP/streaming.in"
    cat >&"$fd"
    peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
    exec {fd}>&-
    rm "$E2E_TMP/streaming.in"
    wait "$pid" || return
    echo "$peak"
}

# serving_keeper VAR=VALUE PGREP-ARGS...: the keeper pgrep finds whose
# environment holds VAR=VALUE, the display it serves; fails when none does.
serving_keeper() {
    local pid entry=$1
    shift
    for pid in $(pgrep "$@"); do
        if { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qx "$entry"; then
            echo "$pid"
            return 0
        fi
    done
    return 1
}

# expect_no_files PID: the process holds nothing open but /dev/null and
# sockets: no file it could keep from being removed, no terminal.
expect_no_files() {
    local fd target
    for fd in /proc/"$1"/fd/*; do
        target=$(readlink "$fd")
        case $target in
        /dev/null | socket:*) ;;
        *) fail "the keeper holds $target open as $(basename "$fd")" ;;
        esac
    done
    echo "ok: the keeper holds no file and no terminal"
}

# expect_root_folder PID: the process works from /, so that it keeps no other
# folder (the one the program was started from) from being unmounted.
expect_root_folder() {
    expect_eq "the keeper works from /" / "$(readlink "/proc/$1/cwd")"
}
