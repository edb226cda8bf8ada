#pragma once

#include <QString>

#include <memory>
#include <optional>

// What the text panel needs of the clipboards. The application puts its own
// clipboard object here at start-up, as the error box has its presenter;
// until then, and in the panel's own tests, Qt's clipboard serves. Texts pass
// as the clipboard holds them: the panel makes their line breaks its own.
class PanelClipboard
{
public:
    virtual ~PanelClipboard();

    // Whether there is plain text to paste, asked before it is read.
    virtual bool hasText() = 0;
    // The clipboard's text, or nothing when it gives none.
    virtual std::optional<QString> text() = 0;
    // Replaces what the clipboard holds by the text.
    virtual void setText(const QString &text) = 0;

    // The X11 mouse selection: the text selected last, which a middle click
    // pastes. Platforms without one say so, and the rest is not called.
    virtual bool supportsSelection() = 0;
    virtual QString selectionText() = 0;
    virtual void setSelectionText(const QString &text) = 0;
};

// Qt's clipboard and mouse selection.
class QtPanelClipboard : public PanelClipboard
{
public:
    bool hasText() override;
    std::optional<QString> text() override;
    void setText(const QString &text) override;
    bool supportsSelection() override;
    QString selectionText() override;
    void setSelectionText(const QString &text) override;
};

// The clipboards every panel uses; never null.
PanelClipboard *panelClipboard();

// Puts other clipboards in place for every panel; null restores Qt's.
void setPanelClipboard(std::unique_ptr<PanelClipboard> clipboard);
