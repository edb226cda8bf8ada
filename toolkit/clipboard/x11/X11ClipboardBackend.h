#pragma once

#include "ClipboardBackend.h"

#include <QByteArrayView>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

// The X11 clipboard on xcb connections of the program's own. Qt's clipboard
// copies a large text several times over and reads an incremental transfer
// with a wait per chunk; this one converts the text once per store, serves it
// from a thread of its own whatever the UI thread is doing, and reads another
// program's text chunk by chunk, decoding each while the next is on its way.
// Qt's clipboard (the fallback) stays underneath for a text that Qt itself
// holds (the panel's own copy keys) and where the own connections fail.
// Another program's text is read here alone, in UTF-8 or Latin-1: Qt gives
// an empty text where it got none, and a paste must tell the two apart.
struct X11ClipboardOptions
{
    // How long an owner that has sent nothing is waited for, per step of a
    // transfer: a large text that keeps coming is read to its end, a silent
    // owner is given up on before the user takes the window for frozen.
    // Meanwhile the window system's events are handled on the UI thread
    // (repaints, the window manager's pings), and user input waits.
    std::chrono::milliseconds timeout{600};
    // The largest text stored in one property and the incremental chunk;
    // both zero keep what xsel::TextServer chooses for the X server.
    std::size_t singleLimit = 0;
    std::size_t chunk = 0;
};

// Hands the UTF-8 text to the keeper process; true once the keeper holds all
// of it and owns the clipboard. The second argument is a sealed memory file
// that holds exactly the bytes, or -1 (see StartKeeper).
using ClipboardKeeper = std::function<bool(QByteArrayView utf8, int sharedFile)>;

// Nothing when no X display can be reached; the program then stays with the
// fallback alone.
std::unique_ptr<ClipboardBackend> makeX11ClipboardBackend(std::unique_ptr<ClipboardBackend> fallback,
                                                          ClipboardKeeper keeper,
                                                          const X11ClipboardOptions &options = {});
