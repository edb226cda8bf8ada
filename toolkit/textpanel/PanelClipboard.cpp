/*
 * Holds the single clipboard object behind panelClipboard() and implements the default one by
 * passing its calls on to Qt's application clipboard. The default is built on demand, so
 * setPanelClipboard() matters only to a program that wants another.
 */
#include "PanelClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

std::unique_ptr<PanelClipboard> &installed()
{
    static std::unique_ptr<PanelClipboard> clipboard;
    return clipboard;
}

} // namespace

PanelClipboard::~PanelClipboard() = default;

bool QtPanelClipboard::hasText()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    return mime && mime->hasText();
}

std::optional<QString> QtPanelClipboard::text()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasText())
        return std::nullopt;
    return mime->text();
}

void QtPanelClipboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

bool QtPanelClipboard::supportsSelection()
{
    return QGuiApplication::clipboard()->supportsSelection();
}

QString QtPanelClipboard::selectionText()
{
    return QGuiApplication::clipboard()->text(QClipboard::Selection);
}

void QtPanelClipboard::setSelectionText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
}

PanelClipboard *panelClipboard()
{
    // Runs again after a null was put in place, which is how Qt's clipboard comes back.
    if (!installed())
        installed() = std::make_unique<QtPanelClipboard>();
    return installed().get();
}

void setPanelClipboard(std::unique_ptr<PanelClipboard> clipboard)
{
    // The object held before is destroyed here, so callers must not keep a pointer from
    // panelClipboard() across this call.
    installed() = std::move(clipboard);
}
