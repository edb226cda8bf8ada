#include "TMemo.h"

#include "EditMenu.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTextDocument>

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
