#pragma once

#include <QString>

#include <optional>

// What the clipboard object needs of the system clipboard, call by call. The
// program uses Qt's clipboard; tests put a recording stand-in here.
class ClipboardBackend
{
public:
    virtual ~ClipboardBackend() = default;

    // Whether plain text is on the clipboard; asked without opening it.
    virtual bool hasText() = 0;
    // Opens the clipboard for this program; the result is a report only.
    virtual bool open() = 0;
    virtual void close() = 0;
    // The plain text as the system holds it, or nothing when it gives none.
    virtual std::optional<QString> text() = 0;
    // True when the text that text() last gave is known to hold neither NUL nor
    // CR: the clipboard object then spares itself two looks through it.
    virtual bool lastTextPlain() const { return false; }
    // Marks everything on the clipboard for replacement by the next store.
    virtual void empty() = 0;
    // Puts the text on the clipboard as its only content; throws on failure,
    // and then the clipboard keeps what it held.
    virtual void store(const QString &text) = 0;
    // Called once as the program ends: the text this program put on the
    // clipboard should stay there after it has gone.
    virtual void keepAfterExit() {}
};
