#include "TextPanelAccessible.h"

#include "AccessibleFactory.h"
#include "TTextPanel.h"
#include "TextBoundaries.h"

#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// How far on either side of an offset words, sentences and characters are
// looked for, first and at most: a word is found in the first window, a long
// sentence in the widest, more than any real sentence and a bound on the work
// when a paragraph is a megabyte long. Longer runs are cut at its edges.
constexpr int kFirstWindow = 256;
constexpr int kBoundaryWindow = 4096;
// How much text around the caret is kept for removal events, and the
// longest selection kept whole: what Backspace, Delete and Cut can remove.
constexpr int kNearCaret = 1024;
constexpr int kNearSelection = 64 * 1024;
static_assert(TextPanelAccessible::kMostTold >= kNearSelection,
              "a cut of a selection kept whole is told whole");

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

// A text cut short after its end loses the half of a surrogate pair the cut left.
QString keepPairs(QString text, bool cut)
{
    if (cut && !text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1);
    return text;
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
    return accessibleFactory<TTextPanel, TextPanelAccessible>(className, object);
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
    if (type == QAccessible::Value)
        return piece(0, characterCount(), kMostAnswered);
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
    const int size = characterCount();
    const int from = std::clamp(startOffset, 0, size);
    const int to = std::clamp(endOffset, from, size);
    return piece(from, to - from, kMostAnswered);
}

QString TextPanelAccessible::piece(int from, int length, int most) const
{
    // A copy of the piece: the whole text would first move the panel's gap
    // to its end, and the next key would move it back.
    return keepPairs(panel()->TextRange(from, std::min(length, most)), length > most);
}

int TextPanelAccessible::afterLineBreak(int from) const
{
    // Asked from a line's start: what is read is that line, in growing pieces.
    const int size = characterCount();
    for (qsizetype reach = kFirstWindow;; reach *= 16) {
        const int to = int(std::min<qsizetype>(size, from + reach));
        const qsizetype at = panel()->TextRange(from, to - from).indexOf(u'\n');
        if (at >= 0)
            return from + int(at) + 1;
        if (to == size)
            return size;
    }
}

int TextPanelAccessible::characterCount() const
{
    return offsetOf(panel()->TextLength());
}

// The piece of text of the given kind that holds the offset. Lines and
// paragraphs run to the start of the next, their line break included.
TextPanelAccessible::Range TextPanelAccessible::rangeAt(int offset,
                                                        QAccessible::TextBoundaryType boundaryType) const
{
    const int size = characterCount();
    QTextBoundaryFinder::BoundaryType kind = QTextBoundaryFinder::Grapheme;
    switch (boundaryType) {
    case QAccessible::NoBoundary:
        return {0, size};
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary: {
        const QList<qsizetype> starts = panel()->LineStarts(panel()->ParagraphAt(offset));
        if (boundaryType == QAccessible::ParagraphBoundary)
            return {offsetOf(starts.first()), afterLineBreak(offsetOf(starts.last()))};
        const auto next = std::upper_bound(starts.begin(), starts.end(), qsizetype(offset));
        const int start = offsetOf(*(next - 1));
        return {start, next != starts.end() ? offsetOf(*next) : afterLineBreak(start)};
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

    // As the panel's own searches do: a window around the offset, widened
    // while the piece found reaches its edge.
    for (int reach = kFirstWindow;; reach *= 16) {
        const int from = std::max(0, offset - reach);
        const int to = int(std::min<qsizetype>(size, qsizetype(offset) + reach));
        const QString window = panel()->TextRange(from, to - from);
        QTextBoundaryFinder finder(kind, window.constData(), window.size());
        // Between words only the edges of words count, so that a run of
        // blanks and punctuation is one piece.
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
        const Range found{start, end < 0 ? to : from + int(end)};
        if (reach >= kBoundaryWindow || ((found.start > from || from == 0) && (found.end < to || to == size)))
            return found;
    }
}

QString TextPanelAccessible::answer(Range range, int offset, int *startOffset, int *endOffset) const
{
    // A paragraph or a whole text too long for one answer is cut around the
    // offset asked about, never in a surrogate pair.
    const Range whole = range;
    if (range.end - range.start > kMostAnswered) {
        range.start = std::max(range.start, std::min(offset - kMostAnswered / 2, range.end - kMostAnswered));
        range.end = range.start + kMostAnswered;
    }
    QString text = panel()->TextRange(range.start, range.end - range.start);
    if (range.start > whole.start && !text.isEmpty() && text.front().isLowSurrogate()) {
        text.remove(0, 1);
        ++range.start;
    }
    text = keepPairs(text, range.end < whole.end);
    range.end = range.start + int(text.size());
    *startOffset = range.start;
    *endOffset = range.end;
    return text;
}

QString TextPanelAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                          int *startOffset, int *endOffset) const
{
    if (offset < 0 || offset > characterCount()) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    return answer(rangeAt(offset, boundaryType), offset, startOffset, endOffset);
}

QString TextPanelAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                              int *startOffset, int *endOffset) const
{
    if (offset < 0 || offset > characterCount()) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    const Range at = rangeAt(offset, boundaryType);
    if (at.start == 0)
        return answer({0, 0}, 0, startOffset, endOffset);
    return answer(rangeAt(at.start - 1, boundaryType), at.start - 1, startOffset, endOffset);
}

QString TextPanelAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int *startOffset, int *endOffset) const
{
    const int size = characterCount();
    if (offset < 0 || offset > size) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    const Range at = rangeAt(offset, boundaryType);
    if (at.end >= size)
        return answer({size, size}, size, startOffset, endOffset);
    return answer(rangeAt(at.end, boundaryType), at.end, startOffset, endOffset);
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
    const int size = characterCount();
    if (offset < 0 || offset > size)
        return QRect();
    QRect rect = panel()->CursorRect(offset);
    // The character, and the unit after it when it is half a surrogate pair.
    const QString here = panel()->TextRange(offset, std::min(2, size - offset));
    if (!here.isEmpty() && here.front() != u'\n') {
        int length = 1;
        TextBoundaries::codePointAt(here, 0, &length);
        const QRect next = panel()->CursorRect(offset + length);
        // The last character of a wrapped line has its next place on the
        // line below: its width is the font's.
        if (next.top() == rect.top() && next.left() > rect.left())
            rect.setRight(next.left() - 1);
        else
            rect.setWidth(std::max(1, panel()->fontMetrics().horizontalAdvance(here.left(length))));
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
            int previous = position - 1;
            if (previous > 0) {
                const QString pair = panel()->TextRange(previous - 1, 2);
                if (pair[1].isLowSurrogate() && pair[0].isHighSurrogate())
                    --previous;
            }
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
    const QString inserted = piece(position, charsAdded, kMostTold);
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

// What a change took away, as far as an event carries it: a screen reader
// speaks it after Backspace, Delete or Cut, all of which remove near the
// caret or the selection. Elsewhere (an undo far off, a new whole text) it
// gets blanks of the right length, up to an event's most; it reads what it
// needs anew.
QString TextPanelAccessible::removedText(int position, int length) const
{
    if (position >= m_nearStart && position + length <= m_nearStart + m_nearText.size())
        return keepPairs(m_nearText.mid(position - m_nearStart, std::min(length, kMostTold)),
                         length > kMostTold);
    return QString(std::min(length, kMostTold), u' ');
}
