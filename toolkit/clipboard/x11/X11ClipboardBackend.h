#pragma once

#include "ClipboardBackend.h"
#include "PasteRules.h"

#include <QByteArrayView>

#include <cstddef>
#include <functional>
#include <memory>

// The X11 clipboard on xcb connections of the program's own. Qt's clipboard
// copies a large text several times over and reads an incremental transfer
// with a wait per chunk; this one converts the text once per store, serves it
// from a thread of its own whatever the UI thread is doing, and reads another
// program's text (paste::XClipboardReader) on a thread and a connection of
// its own while the window goes on (PasteWait.h). Qt's clipboard (the
// fallback) stays underneath for a text that Qt itself holds (the panel's own
// copy keys) and where the own connections fail. Another program's text is
// read here alone, in UTF-8 or Latin-1: Qt gives an empty text where it got
// none, and a paste must tell the two apart.
struct X11ClipboardOptions
{
    // The ceiling and the silence limits of a paste (tests make them small).
    paste::Limits limits = paste::Limits::standard();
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
