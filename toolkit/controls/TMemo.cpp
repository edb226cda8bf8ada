#include "TMemo.h"

#include "EditMenu.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QTextDocument>

#include <algorithm>

namespace {

// The tightest the letters of a line are drawn, a pixel closer each: a line
// that needs more wraps instead.
constexpr qreal kTightestSpacing = -1.0;
// The smallest a face with taller rows is drawn, in pixels.
constexpr int kSmallestPixelSize = 8;

QStringView withoutTrailingBlanks(QStringView line)
{
    while (!line.isEmpty() && line.back().isSpace())
        line.chop(1);
    return line;
}

} // namespace

TMemo::TMemo(const QString &text, QWidget *parent) : QPlainTextEdit(parent)
{
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    setFocusPolicy(Qt::StrongFocus);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    document()->setDocumentMargin(1);
    setPlainText(text);
    applyColours();
}

void TMemo::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
    else if (event->type() == QEvent::FontChange)
        fitText();
}

void TMemo::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    fitText();
}

void TMemo::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu(event->pos());
    translateEditMenu(menu);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TMemo::applyColours()
{
    // The selection shows only while the memo has the focus.
    QPalette pal = palette();
    const QColor window = pal.color(QPalette::Active, QPalette::Window);
    pal.setColor(QPalette::Base, window);
    pal.setColor(QPalette::Inactive, QPalette::Highlight, window);
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::Text));
    if (pal != palette())
        setPalette(pal);
}

void TMemo::fitText()
{
    // The widget's font is the measure; what an earlier fit changed goes.
    QFont fitted = font();
    const QStringList lines = toPlainText().split(u'\n');
    const qreal margin = document()->documentMargin();
    const qreal width = viewport()->width() - 2 * margin;
    const qreal height = viewport()->height() - 2 * margin;
    while (fitted.pixelSize() > kSmallestPixelSize &&
           QFontMetricsF(fitted).lineSpacing() * static_cast<qreal>(lines.size()) > height)
        fitted.setPixelSize(fitted.pixelSize() - 1);

    // A blank at the end of a line hangs past the edge without wrapping it.
    const QFontMetricsF metrics(fitted);
    qreal spacing = 0;
    for (const QString &line : lines) {
        const QStringView shown = withoutTrailingBlanks(line);
        const qreal over = metrics.horizontalAdvance(shown.toString()) - width;
        if (over > 0)
            spacing = std::min(spacing, -over / static_cast<qreal>(shown.size()) - 1.0 / 64);
    }
    if (spacing < 0)
        fitted.setLetterSpacing(QFont::AbsoluteSpacing, std::max(spacing, kTightestSpacing));
    if (fitted != document()->defaultFont())
        document()->setDefaultFont(fitted);
}
