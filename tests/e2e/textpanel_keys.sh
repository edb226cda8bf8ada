#!/usr/bin/env bash
# The text panel's key tests on a private X server, with the key bindings of
# X11, which differ from those of Qt's offscreen platform (there Ctrl+Y is
# the platform's own redo key, on X11 it is not).
. "$(dirname "$0")/lib.sh"
: "${WIRULAK_TEXTPANEL_TEST:?}"
start_x
"$WIRULAK_TEXTPANEL_TEST" keys undoSteps redoKeys contextMenuIsPolish
