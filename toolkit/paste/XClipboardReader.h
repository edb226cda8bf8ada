#pragma once

#include "PasteReader.h"

#include <memory>

namespace paste {

// Another program's text on the X clipboard (CLIPBOARD), read on an X
// connection of the reader's own, under the rules of PasteRules.h. Each
// conversion is a Source of its own: a property, or INCR chunks, each deleted
// as it is read. Needs no Qt Gui, so that the terminal command reads the
// clipboard as the program does.
class XClipboardReader
{
public:
    // Connects to the display (null: $DISPLAY). A reader that could not
    // connect, or whose connection breaks, reads CutShort: never a text.
    explicit XClipboardReader(const char *display = nullptr);
    ~XClipboardReader();
    XClipboardReader(const XClipboardReader &) = delete;
    XClipboardReader &operator=(const XClipboardReader &) = delete;

    bool connected() const;

    // Text when the owner lists a text target in TARGETS, NoText when it
    // lists none or refuses the list; else the outcome that stopped it.
    Outcome offersText(const Limits &limits, const Cancel &cancel);

    // UTF-8 first; Latin-1 (STRING) from an owner that refuses it or answers
    // in a type that is no text. One that falls silent is not asked again:
    // that would only double the wait.
    Pasted text(const Limits &limits, const Cancel &cancel);

    struct Connection;

private:
    std::unique_ptr<Connection> m_connection;
};

} // namespace paste
