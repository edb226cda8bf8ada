#pragma once

#include "ClipboardBackend.h"

// Qt has no open and close: its clipboard is always at hand, and a new
// content replaces the old in one step. Emptying is therefore left to the
// store, so a store that fails leaves the old content in place.
class QtClipboardBackend : public ClipboardBackend
{
public:
    // Under another backend Qt only keeps what it can by itself at the end:
    // the keeper is that backend's to start, one per copy.
    explicit QtClipboardBackend(bool startsKeeper) : m_startsKeeper(startsKeeper) {}

    bool hasText() override;
    bool open() override { return true; }
    void close() override {}
    std::optional<QString> text() override;
    void empty() override {}
    void store(const QString &text) override;
    void keepAfterExit() override;

private:
    // The largest copy GNOME keeps whole after the end, in UTF-8 bytes.
    static constexpr qsizetype kCompositorKeepsWhole = 4 * 1024 * 1024;

    void withdrawFromCompositor();

    bool m_startsKeeper;
};

// Lets Qt's clipboard see that a keeper has taken the clipboard from it,
// so it does not offer the text to a clipboard manager itself at its end.
void awaitQtLetGo();
