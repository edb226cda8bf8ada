#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP end the program as its close does: exit code 0,
# and a text it copied is handed to the keeper, which serves it from the
# root folder, not the folder the program was started from. Also with Help
# or About open, and while a paste waits for an owner that does not answer
# or that never stops sending: the signal cancels the paste.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/x11cliplib.sh"
: "${WIRULAK_CLIPPEER:?}"

# A script's background job starts with SIGINT ignored, which the program
# keeps as it was given; a terminal's Ctrl+C reaches a program started
# in the foreground, as this one is made to be.
program=$WIRULAK
WIRULAK=$E2E_TMP/wirulak
printf '#!/bin/sh\nexec env --default-signal=INT,TERM,HUP "%s" "$@"\n' "$program" >"$WIRULAK"
chmod +x "$WIRULAK"

start_x
mkdir "$E2E_TMP/stick"
cd "$E2E_TMP/stick"

# end_by SIGNAL WHAT: the signal ends the program with exit code 0.
end_by() {
    kill -s "$1" "$APP_PID"
    wait_exit 20
    expect_eq "$2: exit code" 0 "$APP_EXIT"
}

for row in "TERM idle" "INT help" "HUP about"; do
    read -r signal state <<<"$row"
    printf 'Kopia przed SIG%s (%s): Zażółć gęślą jaźń\n' "$signal" "$state" >"$E2E_TMP/copied"
    start_app
    clip_in "$E2E_TMP/copied"
    paste
    copy
    wait_copied
    case $state in
    help) click_at "$MAIN_WIN" 82 248 && title='^pomoc$' ;;
    about) click_at "$MAIN_WIN" 169 248 && title='^o\.\.\.$' ;;
    *) title= ;;
    esac
    if [ -n "$title" ]; then
        poll "$E2E_TIMEOUT" find_window "$title" || fail "SIG$signal: the $state window did not open"
    fi
    end_by "$signal" "SIG$signal, $state"
    expect_clipboard "SIG$signal, $state: the copy is kept" "$E2E_TMP/copied"
    keeper=$(keeper_pid) || fail "SIG$signal, $state: no keeper serves the clipboard"
    expect_root_folder "$keeper"
done

# A paste that waits, for an owner that never answers and for one whose
# text never ends: the signal cancels it, and the program ends within a
# couple of seconds as its close does. The pointer over the paste button
# shows when the paste has begun to wait.
for mode in silent "endless 20"; do
    start_app
    start_peer $mode
    xdotool mousemove --window "$MAIN_WIN" 81 216
    sleep 0.2
    idle=$(cursor)
    paste
    poll "$E2E_TIMEOUT" busy_cursor "$idle" || fail "$mode owner: the paste did not begin"
    start=$(now)
    end_by TERM "SIGTERM while a paste from the ${mode% *} owner waits"
    ms=$((($(now) - start) / 1000000))
    [ "$ms" -lt 2500 ] || fail "SIGTERM while a paste from the ${mode% *} owner waits: the end took $ms ms"
    echo "ok: SIGTERM while a paste from the ${mode% *} owner waits: ended in $ms ms"
done
