#include "TextPanelAccessible.h"

#include "TTextPanel.h"

#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// How far on either side of an offset words, sentences and characters are
// looked for: more than any real sentence, and a bound on the work when a
// paragraph is a megabyte long. Longer runs are cut at the window's edges.
constexpr int kBoundaryWindow = 4096;
// How much text around the caret is kept for removal events, and the
// longest selection kept whole: what Backspace, Delete and Cut can remove.
constexpr int kNearCaret = 1024;
constexpr int kNearSelection = 64 * 1024;

// Qt passes events on only while the platform's assistive technology
// listens, and the offscreen platform has none. An update handler installed
// in the program (a test, an inspector) listens as well.
QAccessible::UpdateHandler installedUpdateHandler()
{
    const QAccessible::UpdateHandler handler = QAccessible::installUpdateHandler(nullptr);
    QAccessible::installUpdateHandler(handler);
    return handler;
}

bool listening()
{
    return QAccessible::isActive() || installedUpdateHandler();
}

void notify(QAccessibleEvent &event)
{
    if (QAccessible::isActive())
        QAccessible::updateAccessibility(&event);
    else if (const QAccessible::UpdateHandler handler = installedUpdateHandler())
        handler(&event);
}

// Qt's accessibility counts in int: a place past that is out of its reach.
int offsetOf(qsizetype position)
{
    return int(std::min<qsizetype>(position, std::numeric_limits<int>::max()));
}

// Where the paragraph holding `from` ends, its line break included.
int afterLineBreak(const QString &text, int from)
{
    const qsizetype at = QStringView(text).indexOf(u'\n', from);
    return at < 0 ? int(text.size()) : int(at) + 1;
}

int codePointLength(const QString &text, int at)
{
    return at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate() ? 2 : 1;
}

} // namespace

TextPanelAccessible::TextPanelAccessible(TTextPanel *panel)
    : QAccessibleWidget(panel, QAccessible::EditableText)
{
    // The panel is the context, so nothing calls in once it is gone; the
    // interface may go first, and takes its connections with it.
    m_connections = {
        QObject::connect(panel, &TTextPanel::contentsChange, panel,
                         [this](qsizetype position, qsizetype removed, qsizetype added) {
                             contentsChanged(offsetOf(position), offsetOf(removed), offsetOf(added));
                         }),
        QObject::connect(panel, &TTextPanel::cursorPositionChanged, panel, [this] { caretMoved(); }),
        QObject::connect(panel, &TTextPanel::selectionChanged, panel, [this] { selectionChanged(); }),
    };
    if (listening())
        rememberNearText();
}

TextPanelAccessible::~TextPanelAccessible()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        QObject::disconnect(connection);
}

QAccessibleInterface *TextPanelAccessible::factory(const QString &className, QObject *object)
{
    if (className != QLatin1StringView(TTextPanel::staticMetaObject.className()))
        return nullptr;
    auto *panel = qobject_cast<TTextPanel *>(object);
    return panel ? new TextPanelAccessible(panel) : nullptr;
}

TTextPanel *TextPanelAccessible::panel() const
{
    return static_cast<TTextPanel *>(widget());
}

void *TextPanelAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TextPanelAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.multiLine = true;
    state.editable = true;
    state.selectableText = true;
    return state;
}

QString TextPanelAccessible::text(QAccessible::Text type) const
{
    // The panel's string is shared, not copied, however long it is.
    if (type == QAccessible::Value)
        return panel()->Text();
    return QAccessibleWidget::text(type);
}

void TextPanelAccessible::setText(QAccessible::Text type, const QString &text)
{
    if (type == QAccessible::Value)
        panel()->ReplaceRange(0, characterCount(), text);
    else
        QAccessibleWidget::setText(type, text);
}

// ---------------------------------------------------------------------------
// Selection and caret: the panel has one selection, from its anchor to the caret.

void TextPanelAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    if (selectionIndex == 0 && panel()->HasSelection()) {
        *startOffset = offsetOf(panel()->SelStart());
        *endOffset = offsetOf(panel()->SelectionEnd());
    } else {
        *startOffset = *endOffset = 0;
    }
}

int TextPanelAccessible::selectionCount() const
{
    return panel()->HasSelection() ? 1 : 0;
}

void TextPanelAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void TextPanelAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0 && panel()->HasSelection())
        panel()->SetCaret(panel()->Position());
}

void TextPanelAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        panel()->SetSelection(startOffset, endOffset);
}

int TextPanelAccessible::cursorPosition() const
{
    return offsetOf(panel()->Position());
}

void TextPanelAccessible::setCursorPosition(int position)
{
    panel()->SetCaret(position);
}

// ---------------------------------------------------------------------------
// Text and its boundaries

QString TextPanelAccessible::text(int startOffset, int endOffset) const
{
    // Only the piece: the whole text would first move the panel's gap to
    // its end.
    const int size = offsetOf(panel()->TextLength());
    const int from = std::clamp(startOffset, 0, size);
    const int to = std::clamp(endOffset, from, size);
    return panel()->TextRange(from, to - from);
}

int TextPanelAccessible::characterCount() const
{
    return offsetOf(panel()->TextLength());
}

// The piece of text of the given kind that holds the offset. Lines and
// paragraphs run to the start of the next, their line break included.
TextPanelAccessible::Range TextPanelAccessible::rangeAt(const QString &text, int offset,
                                                        QAccessible::TextBoundaryType boundaryType) const
{
    const int size = int(text.size());
    QTextBoundaryFinder::BoundaryType kind = QTextBoundaryFinder::Grapheme;
    switch (boundaryType) {
    case QAccessible::NoBoundary:
        return {0, size};
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary: {
        const QList<qsizetype> starts = panel()->LineStarts(panel()->ParagraphAt(offset));
        if (boundaryType == QAccessible::ParagraphBoundary)
            return {offsetOf(starts.first()), afterLineBreak(text, offsetOf(starts.last()))};
        const auto next = std::upper_bound(starts.begin(), starts.end(), qsizetype(offset));
        const int start = offsetOf(*(next - 1));
        return {start, next != starts.end() ? offsetOf(*next) : afterLineBreak(text, start)};
    }
    case QAccessible::CharBoundary:
        break;
    case QAccessible::WordBoundary:
        kind = QTextBoundaryFinder::Word;
        break;
    case QAccessible::SentenceBoundary:
        kind = QTextBoundaryFinder::Sentence;
        break;
    }
    if (offset >= size)
        return {size, size};

    const int from = std::max(0, offset - kBoundaryWindow);
    const int to = std::min(size, offset + kBoundaryWindow);
    QTextBoundaryFinder finder(kind, text.constData() + from, to - from);
    // Between words only the edges of words count, so that a run of blanks
    // and punctuation is one piece.
    const auto atEdge = [&finder] {
        return bool(finder.boundaryReasons() &
                    (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem));
    };
    finder.setPosition(offset - from);
    if (!finder.isAtBoundary() || !atEdge()) {
        while (finder.toPreviousBoundary() > 0 && !atEdge()) {
        }
    }
    const int start = from + std::max<int>(int(finder.position()), 0);
    finder.setPosition(offset - from);
    qsizetype end = 0;
    while ((end = finder.toNextBoundary()) >= 0 && end < to - from && !atEdge()) {
    }
    return {start, end < 0 ? to : from + int(end)};
}

QString TextPanelAccessible::answer(const QString &text, Range range, int *startOffset, int *endOffset) const
{
    *startOffset = range.start;
    *endOffset = range.end;
    return text.mid(range.start, range.end - range.start);
}

QString TextPanelAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                          int *startOffset, int *endOffset) const
{
    const QString text = panel()->Text();
    if (offset < 0 || offset > text.size()) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    return answer(text, rangeAt(text, offset, boundaryType), startOffset, endOffset);
}

QString TextPanelAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                              int *startOffset, int *endOffset) const
{
    const QString text = panel()->Text();
    if (offset < 0 || offset > text.size()) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    const Range at = rangeAt(text, offset, boundaryType);
    if (at.start == 0)
        return answer(text, {0, 0}, startOffset, endOffset);
    return answer(text, rangeAt(text, at.start - 1, boundaryType), startOffset, endOffset);
}

QString TextPanelAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int *startOffset, int *endOffset) const
{
    const QString text = panel()->Text();
    const int size = int(text.size());
    if (offset < 0 || offset > size) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    const Range at = rangeAt(text, offset, boundaryType);
    if (at.end >= size)
        return answer(text, {size, size}, startOffset, endOffset);
    return answer(text, rangeAt(text, at.end, boundaryType), startOffset, endOffset);
}

QString TextPanelAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // One font and colour for the whole text: no attributes anywhere.
    const int size = characterCount();
    if (offset < 0 || offset > size) {
        *startOffset = *endOffset = -1;
    } else {
        *startOffset = 0;
        *endOffset = size;
    }
    return QString();
}

// ---------------------------------------------------------------------------
// Geometry: the panel answers in its viewport's coordinates, a screen reader
// asks in the screen's.

QRect TextPanelAccessible::characterRect(int offset) const
{
    const QString text = panel()->Text();
    if (offset < 0 || offset > text.size())
        return QRect();
    QRect rect = panel()->CursorRect(offset);
    if (offset < text.size() && text[offset] != u'\n') {
        const int length = codePointLength(text, offset);
        const QRect next = panel()->CursorRect(offset + length);
        // The last character of a wrapped line has its next place on the
        // line below: its width is the font's.
        if (next.top() == rect.top() && next.left() > rect.left())
            rect.setRight(next.left() - 1);
        else
            rect.setWidth(std::max(1, panel()->fontMetrics().horizontalAdvance(text.mid(offset, length))));
    }
    return QRect(panel()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

int TextPanelAccessible::offsetAtPoint(const QPoint &point) const
{
    const QWidget *viewport = panel()->viewport();
    const QPoint local = viewport->mapFromGlobal(point);
    if (!viewport->rect().contains(local))
        return -1;
    // The panel gives the nearest place between characters: on the right
    // half of a character that is the place after it.
    int position = offsetOf(panel()->PositionAt(local));
    if (position > 0) {
        const QRect after = panel()->CursorRect(position);
        if (local.x() < after.left()) {
            const QString text = panel()->Text();
            int previous = position - 1;
            if (previous > 0 && text[previous].isLowSurrogate() && text[previous - 1].isHighSurrogate())
                --previous;
            if (panel()->CursorRect(previous).top() == after.top())
                position = previous;
        }
    }
    return position;
}

void TextPanelAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    Q_UNUSED(endIndex)
    // Scrolls the start's line to the top through the scroll bar, leaving the
    // caret and the selection where the user put them. Line counts still
    // estimated may change as the panel wraps the lines it goes through:
    // a few rounds settle it.
    QScrollBar *bar = panel()->verticalScrollBar();
    const int height = panel()->viewport()->height();
    for (int round = 0; round < 4; ++round) {
        const QRect rect = panel()->CursorRect(startIndex);
        if (rect.top() >= 0 && rect.bottom() < height)
            return;
        const int before = bar->value();
        bar->setValue(before + int(std::floor(qreal(rect.top()) / std::max(1, rect.height()))));
        if (bar->value() == before)
            return;
    }
}

// ---------------------------------------------------------------------------
// Editing

void TextPanelAccessible::deleteText(int startOffset, int endOffset)
{
    panel()->ReplaceRange(startOffset, endOffset, QString());
}

void TextPanelAccessible::insertText(int offset, const QString &text)
{
    panel()->ReplaceRange(offset, offset, text);
}

void TextPanelAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    panel()->ReplaceRange(startOffset, endOffset, text);
}

// ---------------------------------------------------------------------------
// Events

void TextPanelAccessible::contentsChanged(int position, int charsRemoved, int charsAdded)
{
    if (!listening()) {
        m_nearText.clear();
        return;
    }
    const QString inserted = panel()->TextRange(position, charsAdded);
    if (charsRemoved == 0) {
        QAccessibleTextInsertEvent event(panel(), position, inserted);
        notify(event);
    } else if (charsAdded == 0) {
        QAccessibleTextRemoveEvent event(panel(), position, removedText(position, charsRemoved));
        notify(event);
    } else {
        QAccessibleTextUpdateEvent event(panel(), position, removedText(position, charsRemoved), inserted);
        notify(event);
    }
    rememberNearText();
}

void TextPanelAccessible::caretMoved()
{
    if (!listening())
        return;
    rememberNearText();
    QAccessibleTextCursorEvent event(panel(), offsetOf(panel()->Position()));
    notify(event);
}

void TextPanelAccessible::selectionChanged()
{
    if (!listening())
        return;
    rememberNearText();
    QAccessibleTextSelectionEvent event(panel(), offsetOf(panel()->SelStart()),
                                        offsetOf(panel()->SelectionEnd()));
    event.setCursorPosition(offsetOf(panel()->Position()));
    notify(event);
}

void TextPanelAccessible::rememberNearText()
{
    const TTextPanel *panel = this->panel();
    qsizetype from = std::max<qsizetype>(0, panel->Position() - kNearCaret);
    qsizetype to = std::min(panel->TextLength(), panel->Position() + kNearCaret);
    if (panel->HasSelection() && panel->SelectionEnd() - panel->SelStart() <= kNearSelection) {
        from = std::min(from, panel->SelStart());
        to = std::max(to, panel->SelectionEnd());
    }
    m_nearStart = offsetOf(from);
    m_nearText = panel->TextRange(from, to - from);
}

// What a change took away: a screen reader speaks it after Backspace, Delete
// or Cut, all of which remove near the caret or the selection. Elsewhere (an
// undo far off, a new whole text) it gets blanks of the right length, which
// keep its count of the text right; it reads what it needs anew.
QString TextPanelAccessible::removedText(int position, int length) const
{
    if (position >= m_nearStart && position + length <= m_nearStart + m_nearText.size())
        return m_nearText.mid(position - m_nearStart, length);
    return QString(length, u' ');
}
