#pragma once

#include "ClipboardBackend.h"

#include <QString>

#include <memory>
#include <optional>

// The application's one clipboard object. Only the outermost Open and Close
// reach the backend, and the clipboard is emptied at most once per outermost
// open, right before the text is stored.
class TClipboard
{
public:
    explicit TClipboard(std::unique_ptr<ClipboardBackend> backend);

    // Whether plain text is on the clipboard, without opening it.
    bool HasText();

    // Counted: the first Open and the matching last Close reach the system.
    void Open();
    void Close();
    int OpenCount() const { return m_openCount; }

    // The clipboard's text up to its first NUL, line breaks as it holds them; nothing
    // when the clipboard gave no text although it was asked for.
    std::optional<QString> AsText();

    // Replaces all the clipboard holds by the text up to its first NUL. The
    // clipboard is closed again whatever happens; a failure goes on to the
    // caller with the old content left in place.
    void SetAsText(const QString &text);

    // Empties the clipboard once within the current outermost open.
    void Clear();
    bool Emptied() const { return m_emptied; }

    // Makes the text this program copied outlive it (see ClipboardBackend).
    void KeepAfterExit();

    // Installs another backend and returns the one in use (tests).
    std::unique_ptr<ClipboardBackend> SetBackend(std::unique_ptr<ClipboardBackend> backend);

private:
    std::unique_ptr<ClipboardBackend> m_backend;
    int m_openCount = 0;
    bool m_emptied = false;
};

// The clipboard object, made with Qt's clipboard on first use.
TClipboard *Clipboard();
