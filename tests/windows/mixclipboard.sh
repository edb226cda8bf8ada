#!/usr/bin/env bash
# wirulak-mix.exe --clipboard under wine on a private X server, the text
# coming from xclip through Wine's bridge to the X11 clipboard: no text
# leaves the clipboard alone with a message, and a text is read and mixed
# without one. Where the mixed text goes next is Wine's to decide: its
# bridge hands it to X11 readers from a thread that may live in the
# command's own process, which ends at once, so whether X11 sees it is left
# untested here.
#   WIRULAK_MIX  wirulak-mix.exe
#   WINEPREFIX   the tests' wine prefix (tests/windows/wine-prefix.sh)
set -euo pipefail
: "${WIRULAK_MIX:?}" "${WINEPREFIX:?}"
export WIRULAK=$WIRULAK_MIX
. "$(dirname "$0")/../e2e/lib.sh"
wine=${WIRULAK_WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=${WINEDEBUG:--all} LC_ALL=C.UTF-8
trap '"$(dirname "$wine")/wineserver" -k 2>/dev/null || true; e2e_cleanup' EXIT
start_x
cd "$E2E_TMP"
mix() { "$wine" "$WIRULAK_MIX" "$@"; }

mix --clipboard --seed 1 2>err || fail "no text: exit code $?"
[ "$(cat err)" = "wirulak-mix: w schowku nie ma tekstu; schowek zostaje bez zmian" ] || fail "no text: $(cat err)"
echo "ok: no text"

printf 'Zażółć gęślą jaźń 😀\nAla ma kota, a kot ma Alę.\n' >text
xclip -quiet -selection clipboard -i <text >/dev/null 2>&1 &
E2E_PIDS+=($!)
poll "$E2E_TIMEOUT" cmp -s text <(timeout 5 xclip -o -selection clipboard) || fail "xclip did not take the clipboard"
mix --clipboard --seed 42 2>err || fail "a text: exit code $?: $(cat err)"
[ ! -s err ] || fail "a text: $(cat err)"
echo "ok: a text read and mixed"
