#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

// What the clipboard object needs of the system clipboard, call by call. The
// program uses Qt's clipboard; tests put a recording stand-in here.
class TClipboardBackend
{
public:
    virtual ~TClipboardBackend();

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

// The application's one clipboard object. Only the outermost Open and Close
// reach the backend, and the clipboard is emptied at most once per outermost
// open, right before the text is stored.
class TClipboard
{
public:
    explicit TClipboard(std::unique_ptr<TClipboardBackend> backend);

    // Whether plain text is on the clipboard, without opening it.
    bool HasText();

    // Counted: the first Open and the matching last Close reach the system.
    void Open();
    void Close();
    int OpenCount() const { return m_openCount; }

    // The clipboard's text up to its first NUL, line breaks as LF; nothing
    // when the clipboard gave no text although it was asked for.
    std::optional<QString> AsText();

    // Replaces all the clipboard holds by the text up to its first NUL. The
    // clipboard is closed again whatever happens; a failure goes on to the
    // caller with the old content left in place.
    void SetAsText(const QString &text);

    // Empties the clipboard once within the current outermost open.
    void Clear();
    bool Emptied() const { return m_emptied; }

    // Makes the text this program copied outlive it (see TClipboardBackend).
    void KeepAfterExit();

    // Installs another backend and returns the one in use (tests).
    std::unique_ptr<TClipboardBackend> SetBackend(std::unique_ptr<TClipboardBackend> backend);

private:
    std::unique_ptr<TClipboardBackend> m_backend;
    int m_openCount = 0;
    bool m_emptied = false;
};

// The clipboard object, made with Qt's clipboard on first use.
TClipboard *Clipboard();

// Hands a copied text (UTF-8) to a keeper process that holds it on the
// clipboard after the program has ended. True only once the keeper holds
// every byte and owns the clipboard; otherwise no keeper is left running.
// StartKeeper picks the keeper for the window system in use.
bool StartKeeper(QByteArrayView utf8);
bool StartKeeperAt(const QByteArray &path, QByteArrayView utf8);

// Lets Qt's clipboard see that a keeper has taken the clipboard from it,
// so it does not offer the text to a clipboard manager itself at its end.
void AwaitQtLetGo();
