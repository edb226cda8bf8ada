#pragma once

#include "TClipboard.h"

#include <QByteArray>
#include <QDeadlineTimer>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

// The X11 clipboard on xcb connections of the program's own. Qt's clipboard
// copies a large text several times over and reads an incremental transfer
// with a wait per chunk; this one converts the text once per store, serves it
// from a thread of its own whatever the UI thread is doing, and reads another
// program's text chunk by chunk, decoding each while the next is on its way.
// Whatever it cannot do goes to the fallback (Qt's clipboard), so a peer that
// speaks only older targets still works.
struct TX11ClipboardOptions
{
    // How long an owner that has stopped answering is waited for, per step of
    // a transfer; Qt waits as long.
    std::chrono::milliseconds timeout{5000};
    // The largest text stored in one property and the incremental chunk;
    // both zero keep what xsel::TextServer chooses for the X server.
    std::size_t singleLimit = 0;
    std::size_t chunk = 0;
};

// Hands the UTF-8 text to the keeper process; true once the keeper owns the
// clipboard.
using TClipboardKeeper = std::function<bool(const QByteArray &utf8, const QDeadlineTimer &deadline)>;

// Nothing when no X display can be reached; the program then stays with the
// fallback alone.
std::unique_ptr<TClipboardBackend> MakeX11ClipboardBackend(std::unique_ptr<TClipboardBackend> fallback,
                                                           TClipboardKeeper keeper,
                                                           const TX11ClipboardOptions &options = {});
