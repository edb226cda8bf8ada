#include "TTextPanel.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// Qt's word wrap is superlinear on a run without a break opportunity; past
// this length such a run would freeze the window for seconds.
constexpr qsizetype kLongestWordToWrapAtBoundaries = 2000;

bool hasLongUnbrokenRun(const QString &text)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        if (c.isSpace() || c == u'-') {
            run = 0;
        } else if (++run > kLongestWordToWrapAtBoundaries) {
            return true;
        }
    }
    return false;
}

// Whether the document gives the text back exactly as it was written: it
// turns CR and the paragraph separator into line breaks of its own, and takes
// two noncharacters as frame marks.
bool readsBackAsWritten(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == QChar::ParagraphSeparator || u == 0xFDD0 || u == 0xFDD1)
            return false;
    }
    return true;
}

} // namespace

TTextPanel::TTextPanel(QWidget *parent) : QPlainTextEdit(parent)
{
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(true);
    setFocusPolicy(Qt::StrongFocus);
    document()->setDocumentMargin(1);
    applyColours();
    // Any change of the document, typed or undone, makes the kept text stale.
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        m_textKnown = false;
        m_text.clear();
    });
}

QString TTextPanel::Text() const
{
    if (!m_textKnown) {
        // The raw text, unlike toPlainText(), keeps no-break spaces and line
        // separators as they are: only letters may change in this program.
        m_text = document()->toRawText();
        m_text.replace(QChar::ParagraphSeparator, u'\n');
        m_textKnown = true;
    }
    return m_text;
}

void TTextPanel::SetText(const QString &text)
{
    if (text == Text())
        return;
    updateWrapMode(text);
    // Keeps the edit undoable: the user can take a mix or a paste back.
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    if (readsBackAsWritten(text)) {
        m_text = text;
        m_textKnown = true;
    }
}

int TTextPanel::SelStart() const
{
    return textCursor().selectionStart();
}

void TTextPanel::SetCaret(int position)
{
    QTextCursor cursor = textCursor();
    cursor.setPosition(position);
    setTextCursor(cursor);
}

void TTextPanel::updateWrapMode(const QString &text)
{
    setWordWrapMode(hasLongUnbrokenRun(text) ? QTextOption::WrapAnywhere
                                             : QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void TTextPanel::keyPressEvent(QKeyEvent *event)
{
    // Tab is never typed, even with no other control to move the focus to.
    const bool control = event->modifiers() & Qt::ControlModifier;
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && !control) {
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TTextPanel::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void TTextPanel::applyColours()
{
    // The selection shows only while the panel has the focus.
    QPalette pal = palette();
    const QColor window = pal.color(QPalette::Active, QPalette::Window);
    pal.setColor(QPalette::Base, window);
    pal.setColor(QPalette::Inactive, QPalette::Highlight, window);
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::Text));
    if (pal != palette())
        setPalette(pal);
}
