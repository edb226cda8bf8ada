#pragma once

#include "ClipboardBackend.h"
#include "PasteRules.h"

#include <QByteArrayView>

#include <functional>
#include <memory>

// The Wayland clipboard through a data device of the program's own, on Qt's
// display but on event queues of its own. Qt's clipboard reads another
// program's text on the UI thread with no ceiling, keeps the window frozen
// while an owner trickles and gives an empty text where it got none, and
// writes a copy on the UI thread too. Here the offer is received into a pipe
// that the paste library reads on a thread of its own (PasteWait.h), under
// the rules of the X11 paste, and a copy is served from a thread of its own
// (WaylandServer.h). Qt's clipboard (the fallback) stays underneath for a
// text Qt itself holds (the panel's own copy keys), and for a copy when the
// program has had no input yet that would allow one. Where the compositor
// tells a drag to one data device per program (GNOME), the device made here
// is that one: it hands the drags over the program's windows to Qt, and the
// dropped text is read as a paste is. Made before any window is shown.

// Hands the UTF-8 text to the keeper process; true once the keeper holds all
// of it and owns the clipboard. The second argument is a sealed memory file
// that holds exactly the bytes, or -1 (see StartKeeper).
using WaylandKeeper = std::function<bool(QByteArrayView utf8, int sharedFile)>;

// Nothing when Qt's display offers no data device; the program then stays
// with the fallback alone.
std::unique_ptr<ClipboardBackend>
makeWaylandClipboardBackend(std::unique_ptr<ClipboardBackend> fallback, WaylandKeeper keeper,
                            const paste::Limits &limits = paste::Limits::standard());
