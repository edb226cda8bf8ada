#!/usr/bin/env bash
# The X11 clipboard backend's own tests (tst_x11clipboard) on a private X
# server: they need real X clients on both sides of the clipboard.
. "$(dirname "$0")/lib.sh"
: "${WIRULAK_X11CLIPBOARD_TEST:?}"
start_x
"$WIRULAK_X11CLIPBOARD_TEST"
