#pragma once

#include <QString>

#include <optional>

// What the clipboard object needs of the system clipboard, call by call. The
// program uses Qt's clipboard; tests put a recording stand-in here.
class TClipboardBackend
{
public:
    virtual ~TClipboardBackend() = default;

    // Whether plain text is on the clipboard; asked without opening it.
    virtual bool HasText() = 0;
    // Opens the clipboard for this program; the result is a report only.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // The plain text as the system holds it, or nothing when it gives none.
    virtual std::optional<QString> Text() = 0;
    // True when the text Text() last gave is known to hold neither NUL nor
    // CR: the clipboard object then spares itself two looks through it.
    virtual bool LastTextPlain() const { return false; }
    // Marks everything on the clipboard for replacement by the next store.
    virtual void Empty() = 0;
    // Puts the text on the clipboard as its only content; throws on failure,
    // and then the clipboard keeps what it held.
    virtual void Store(const QString &text) = 0;
    // Called once as the program ends: the text this program put on the
    // clipboard should stay there after it has gone.
    virtual void KeepAfterExit() {}
};
