/*
 * Shows and edits a word-wrapped text: m_document holds the characters and the undo steps,
 * m_layout turns paragraphs into lines, and the panel keeps the selection (m_anchor, m_position)
 * and the first line in view (m_top). Keys, mouse, drops, input methods and the program's calls
 * change the document first and then pass through showChange(), which tells the layout, the scroll
 * bar and the listeners before it places the caret with setCursor(). That order matters, because
 * positions and lines can be asked of the layout only once it knows the change. Work that can wait
 * runs from timers: exact line counts, the gap's move to the caret, blinking and scrolling during
 * a drag.
 */
#include "TTextPanel.h"

#include "EditMenu.h"
#include "LineBreaks.h"
#include "PanelClipboard.h"
#include "PanelKeys.h"
#include "TextBoundaries.h"
#include "TextPanelAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>

#include <algorithm>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// Space between the frame and the text.
constexpr int kMargin = 1;
// A slice of the background work that makes estimated line counts exact;
// short enough that a key or a click waits no more than this.
constexpr qint64 kRefineSliceNs = 4'000'000;
constexpr int kRefineDelayMs = 100;
// After the user's keys and clicks, the text's gap follows the caret in steps
// of two megabytes once the panel has been left alone for a moment. The
// program's own writes and caret moves leave it be: paste, mix and copy read
// and write the text whole.
constexpr int kGapDelayMs = 30;
// 1 << 20 units of two bytes each make the two megabytes of one step.
constexpr qsizetype kGapStepUnits = qsizetype(1) << 20;
// The most text around the caret an input method is shown.
constexpr qsizetype kSurroundingText = 512;

using EditKind = PanelDocument::EditKind;
using namespace TextBoundaries;

} // namespace

// The layout gets a function for the width, not a number, so it can ask for the viewport's current
// width whenever it wraps.
TTextPanel::TTextPanel(QWidget *parent)
    : QAbstractScrollArea(parent), m_layout(m_document, [this] { return wrapWidth(); })
{
    // Screen readers see the panel through an interface of its own, whoever
    // makes the application object.
    static const bool accessible = (QAccessible::installFactory(TextPanelAccessible::factory), true);
    // A function's static is initialised once per process, so a second panel does not install the
    // factory again; the value itself is of no use.
    Q_UNUSED(accessible);
    m_layout.setCountChanged([this] { lineCountChanged(); });
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // With compression on, Qt may merge several key presses into one event; without it each press
    // goes through handleKey() and isTypedText() by itself.
    setAttribute(Qt::WA_KeyCompression, false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setAcceptDrops(true);
    // changeEvent() reacts to later changes, so the first font and colours are applied by hand.
    fontChanged();
    applyColours();
}

TTextPanel::~TTextPanel() = default;

// ---------------------------------------------------------------------------
// The program's interface

void TTextPanel::SetText(const QString &text)
{
    // Read before the document changes, since showChange() needs the old length and the document
    // no longer has it afterwards.
    const qsizetype removed = m_document.size();
    const std::optional<PanelDocument::ParagraphChange> change =
        m_document.setText(text, {m_anchor, m_position});
    if (!change)
        return;
    // Later typing must not join the undo step of a whole new text.
    m_document.closeUndoStep();
    // The caret keeps its place as far as the new text reaches, and the view
    // stays where it was: a new text does not scroll.
    const qsizetype size = m_document.size();
    // For example, a caret at 10 goes to 4 when the new text has 4 units, and stays at 10 when it
    // has 50.
    qsizetype caret = std::min(m_position, size);
    // The same number may now fall inside a surrogate pair. With the high half at 4 and the low
    // half at 5, a caret at 5 steps back to 4.
    if (caret > 0 && caret < size && m_document.at(caret).isLowSurrogate() &&
        m_document.at(caret - 1).isHighSurrogate())
        --caret;
    // The whole text counts as replaced, from 0 on, and passing the caret twice drops the
    // selection.
    showChange(*change, 0, removed, size, caret, caret);
}

void TTextPanel::RewriteText(const PanelDocument::Rewrite &rewrite)
{
    // A rewrite keeps the length, so old positions stay valid; below, the same size is told as
    // removed and added, and the selection is handed back as it was, unlike in SetText().
    const std::optional<PanelDocument::ParagraphChange> change =
        m_document.rewrite(rewrite, {m_anchor, m_position});
    if (!change)
        return;
    m_document.closeUndoStep();
    const qsizetype size = m_document.size();
    showChange(*change, 0, size, size, m_anchor, m_position);
}

qsizetype TTextPanel::SelStart() const
{
    return std::min(m_anchor, m_position);
}

void TTextPanel::SetCaret(qsizetype position)
{
    // Equal ends mean no selection. setCursor() clamps the position, so a caller may pass one
    // beyond the text.
    setCursor(position, position);
    ensureCaretVisible();
}

qsizetype TTextPanel::SelectionEnd() const
{
    return std::max(m_anchor, m_position);
}

QString TTextPanel::SelectedText() const
{
    return m_document.mid(SelStart(), SelectionEnd() - SelStart());
}

void TTextPanel::SetSelection(qsizetype anchor, qsizetype position)
{
    // The caret goes to the second argument, which may lie before the first: (8, 3) selects 3 to 8
    // with the caret at 3.
    setCursor(anchor, position);
    ensureCaretVisible();
}

qsizetype TTextPanel::ParagraphAt(qsizetype position) const
{
    // A position outside the text counts as the nearer end of it.
    return m_document.paragraphAt(std::clamp<qsizetype>(position, 0, m_document.size()));
}

void TTextPanel::Undo()
{
    if (m_document.canUndo())
        applyStep(m_document.undo());
}

void TTextPanel::Redo()
{
    if (m_document.canRedo())
        applyStep(m_document.redo());
}

void TTextPanel::Cut()
{
    if (!HasSelection())
        return;
    // Copy first: the deletion takes away the selection that SelectedText() reads. The range given
    // below is empty, so deleteSelectionOr() can delete nothing but the selection.
    Copy();
    deleteSelectionOr(m_position, m_position, EditKind::Other);
}

void TTextPanel::Copy()
{
    if (HasSelection())
        panelClipboard()->setText(SelectedText());
}

void TTextPanel::Paste()
{
    PanelClipboard *clipboard = panelClipboard();
    if (!clipboard->hasText())
        return;
    // hasText() does not settle it, as text() may still return nothing or an empty string. An
    // empty one must not reach insertText(), which would then delete the selection.
    if (const std::optional<QString> text = clipboard->text(); text && !text->isEmpty())
        insertText(WithLineFeeds(*text), EditKind::Other);
}

void TTextPanel::SelectAll()
{
    // The caret ends up at the end of the text, but the view does not follow it there.
    setCursor(0, m_document.size());
    copyToSelectionClipboard();
}

void TTextPanel::Clear()
{
    SetText(QString());
}

// ---------------------------------------------------------------------------
// Layout: the lines are the layout's; the panel shows them and makes the
// estimated counts exact in the background.

qreal TTextPanel::wrapWidth() const
{
    // Besides both margins one more pixel is left, the width the caret is drawn with. A viewport
    // 300 pixels wide wraps at 297.
    return qreal(viewport()->width() - 2 * kMargin - 1);
}

int TTextPanel::visibleLines() const
{
    // Only whole rows count: with rows of 20 pixels, a height of 101 gives 5 and one of 95 gives
    // 4. The least is 1, so that paging always has a line to work with in a tiny panel.
    return std::max(1, (viewport()->height() - kMargin) / m_layout.lineHeight());
}

void TTextPanel::resetLineCounts()
{
    m_layout.resetLineCounts();
    scheduleRefinement();
}

void TTextPanel::lineCountChanged()
{
    // A change caused while updateScrollBar() sets the bar is dropped, and while an update is
    // queued further changes add no second one. updateScrollBar() clears the flag again.
    if (!m_settingScrollBar && !m_scrollBarStale) {
        // The scroll bar follows once the work at hand is done.
        m_scrollBarStale = true;
        QMetaObject::invokeMethod(this, &TTextPanel::updateScrollBar, Qt::QueuedConnection);
    }
}

void TTextPanel::onDocumentChanged(const PanelDocument::ParagraphChange &change)
{
    // If paragraphs 2 and 3 become five paragraphs, a top at paragraph 10 moves to 13. A top
    // inside the replaced ones keeps its number as long as it exists: if they become one, a top at
    // 3 moves to 2.
    if (m_layout.documentChanged(change)) {
        // What was shown stays shown: the top follows its paragraph.
        if (m_top.paragraph >= change.first + change.removed)
            m_top.paragraph += change.added - change.removed;
        else if (m_top.paragraph >= change.first)
            m_top.paragraph = std::min(m_top.paragraph, change.first + change.added - 1);
    }
    // The top's paragraph may wrap into fewer lines than before, so its line number is cut to the
    // last one there is.
    m_top.line = std::min<qsizetype>(m_top.line, m_layout.lineCount(m_top.paragraph) - 1);
    scheduleRefinement();
    updateScrollBar();
    viewport()->update();
}

void TTextPanel::followCaretSoon()
{
    // A running timer is left alone. Each step reads m_position when it fires, so a gap already on
    // its way turns to the caret's newest place without a restart.
    if (!m_gapTimer.isActive())
        m_gapTimer.start(kGapDelayMs, this);
}

void TTextPanel::scheduleRefinement()
{
    // Paste, mix and copy often come in a quick row; the exact line counts
    // wait until the panel has been left alone for a moment.
    m_refining = false;
    // Starting a running timer restarts it, so each new change puts the work off by the full delay
    // again.
    m_refineTimer.start(kRefineDelayMs, this);
}

void TTextPanel::refineSome()
{
    // The first call comes after the delay. It switches the timer to an interval of 0, so that the
    // following slices run one after another with waiting events handled in between.
    if (!m_refining) {
        m_refining = true;
        m_refineTimer.start(0, this);
    }
    // The layout returns true once nothing is left to refine; until then the timer keeps firing.
    if (m_layout.refineSome(kRefineSliceNs))
        m_refineTimer.stop();
}

void TTextPanel::fontChanged()
{
    m_layout.setFont(font());
    scheduleRefinement();
    updateScrollBar();
    viewport()->update();
}

// ---------------------------------------------------------------------------
// View

void TTextPanel::updateScrollBar()
{
    // Cleared first, so that a line count changing in the lines below, before m_settingScrollBar
    // is set, can queue another update.
    m_scrollBarStale = false;
    if (!m_layout.hasLines())
        return;
    if (m_document.size() == 0) {
        m_top = {};
        verticalScrollBar()->setRange(0, 0);
        return;
    }
    // The paragraph is brought into range before the line, because the line's limit is asked of
    // that paragraph.
    m_top.paragraph = std::clamp<qsizetype>(m_top.paragraph, 0, m_document.paragraphCount() - 1);
    m_top.line = std::clamp<qsizetype>(m_top.line, 0, m_layout.lineCount(m_top.paragraph) - 1);
    const qint64 total = m_layout.totalLines();
    const int visible = visibleLines();
    // The highest value puts the last line at the bottom: 100 lines with 30 visible give 70, and
    // 10 lines give 0. The count has 64 bits but the bar takes an int, hence the upper limit.
    const qint64 maximum = std::clamp<qint64>(total - visible, 0, std::numeric_limits<int>::max());
    QScrollBar *bar = verticalScrollBar();
    // While this is set, scrollContentsBy() returns at once, so setting the bar does not write
    // back into m_top. The old value is restored, not just false, so that a nested call leaves the
    // outer one's guard in place.
    const bool wasSetting = m_settingScrollBar;
    m_settingScrollBar = true;
    bar->setRange(0, int(maximum));
    bar->setPageStep(visible);
    bar->setSingleStep(1);
    // After the text shrank or the panel grew, the top may lie past the last full page; it is
    // pulled back so that the last rows are filled.
    if (topLine() > maximum) {
        m_top = m_layout.lineAtVisual(maximum);
    }
    bar->setValue(int(std::min(topLine(), maximum)));
    m_settingScrollBar = wasSetting;
}

qint64 TTextPanel::topLine() const
{
    // The top is kept as a paragraph and a line within it; its number among all lines is worked
    // out on demand, since it shifts when counts above it become exact.
    return m_layout.visualLine(m_top);
}

void TTextPanel::setTop(LinePos top)
{
    // updateScrollBar() brings the top into range, so callers need not check for the end of the
    // text.
    m_top = top;
    updateScrollBar();
    viewport()->update();
}

void TTextPanel::scrollContentsBy(int, int)
{
    // Set while updateScrollBar() moves the bar, when m_top is already right.
    if (m_settingScrollBar)
        return;
    // The distances Qt passes are not used; the bar's value is the number of the line to show
    // first, and the viewport is painted afresh instead of shifted.
    m_top = m_layout.lineAtVisual(verticalScrollBar()->value());
    viewport()->update();
    // The caret has moved on the screen without moving in the text, and an input method's window
    // has to follow it.
    updateMicroFocus();
}

void TTextPanel::ensureCaretVisible()
{
    const auto above = [](LinePos a, LinePos b) {
        return a.paragraph < b.paragraph || (a.paragraph == b.paragraph && a.line < b.line);
    };
    // Lines are compared by paragraph and line, not by their number in the text, so estimated
    // counts elsewhere do not matter.
    const LinePos caret = m_layout.linePosOf(m_position);
    if (above(caret, m_top)) {
        setTop(caret);
        return;
    }
    LinePos bottom = m_top;
    m_layout.moveLines(bottom, visibleLines() - 1);
    // The view scrolls no further than needed: a caret above becomes the top row, one below the
    // bottom row. With 10 visible lines the new top is 9 lines above the caret.
    if (above(bottom, caret)) {
        LinePos top = caret;
        m_layout.moveLines(top, -(visibleLines() - 1));
        setTop(top);
    }
}

qsizetype TTextPanel::hitTest(QPoint point) const
{
    LinePos at = m_top;
    // Division rounds towards zero, so a point above the margin needs one row less. With rows of
    // 20 pixels, y = -5 gives 0 - 1 = -1, and y = 45 gives row 2.
    const int row = (point.y() - kMargin) / m_layout.lineHeight() - (point.y() < kMargin ? 1 : 0);
    // A row outside the text means the start of the text when above it and the end when below.
    if (!m_layout.moveLines(at, row)) {
        if (row < 0)
            return 0;
        return m_document.size();
    }
    return m_layout.positionAtX(at, point.x() - kMargin);
}

PanelLayout::Preedit TTextPanel::preeditAt(qsizetype position) const
{
    return {position, m_preedit, m_preeditAttributes};
}

QRect TTextPanel::rectAt(qsizetype position, bool withPreedit) const
{
    position = std::clamp<qsizetype>(position, 0, m_document.size());
    // The preedit text stands at the caret, so it shifts no other position asked for.
    withPreedit = withPreedit && position == m_position && !m_preedit.isEmpty();
    const LinePos at = m_layout.linePosOf(position);
    // May be negative or beyond the last row; the rectangle then lies outside the viewport.
    const qint64 row = m_layout.visualLine(at) - topLine();
    QTextLayout layout;
    const PanelLayout::Preedit preedit = preeditAt(m_position);
    m_layout.layoutLine(layout, at, withPreedit ? &preedit : nullptr);
    // The offset within the line, plus the caret's offset within the preedit: position 25 on a
    // line starting at 20, with the preedit's caret at 2, gives 7.
    const int cursor = int(position - m_layout.lineStart(at)) + (withPreedit ? m_preeditCursor : 0);
    const qreal x = layout.lineAt(0).cursorToX(cursor);
    const int height = m_layout.lineHeight();
    return QRect(kMargin + int(x), kMargin + int(row) * height, 1, height);
}

void TTextPanel::ReplaceRange(qsizetype from, qsizetype to, const QString &text)
{
    const qsizetype size = m_document.size();
    // The range becomes the selection, written straight to the fields, because insertText()
    // replaces what is selected. Its ends may be swapped or too large: 8 and 3 in a text of 5
    // units give 3 to 5.
    m_anchor = std::clamp<qsizetype>(std::min(from, to), 0, size);
    m_position = std::clamp<qsizetype>(std::max(from, to), 0, size);
    // The replacement must not join the typing before it in one undo step.
    m_document.closeUndoStep();
    insertText(WithLineFeeds(text), EditKind::Other);
}

QList<qsizetype> TTextPanel::LineStarts(qsizetype paragraph) const
{
    QList<qsizetype> starts;
    // A paragraph that does not exist gives an empty list.
    if (paragraph < 0 || paragraph >= m_document.paragraphCount())
        return starts;
    const qsizetype start = m_document.paragraphStart(paragraph);
    // The layout counts from the start of the paragraph: offsets 0 and 40 in a paragraph starting
    // at 100 become 100 and 140.
    for (const int offset : m_layout.wrapOf(paragraph))
        starts.append(start + offset);
    return starts;
}

void TTextPanel::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.setClipRect(event->rect());
    const QPalette pal = palette();
    painter.setPen(pal.color(QPalette::Text));

    const bool focused = hasFocus();
    const qsizetype selectionStart = SelStart();
    const qsizetype selectionEnd = this->SelectionEnd();
    // Without the focus the selection stays but is not drawn, which is why focusOutEvent()
    // repaints the whole viewport.
    const bool showSelection = focused && selectionStart != selectionEnd;
    QTextCharFormat selected;
    selected.setBackground(pal.brush(QPalette::Active, QPalette::Highlight));
    selected.setForeground(pal.brush(QPalette::Active, QPalette::HighlightedText));
    const LinePos caret = m_layout.linePosOf(m_position);
    const PanelLayout::Preedit preedit = preeditAt(m_position);

    QTextLayout layout;
    LinePos at = m_top;
    const int height = viewport()->height();
    const int lineHeight = m_layout.lineHeight();
    for (int y = kMargin; y < height; y += lineHeight) {
        const bool hasCaret = at.paragraph == caret.paragraph && at.line == caret.line;
        // Lines are laid out one at a time into the same object, from the top down, so painting
        // costs as much as fits in the viewport. The preedit text is laid into the caret's line
        // alone.
        m_layout.layoutLine(layout, at, hasCaret ? &preedit : nullptr);
        const qsizetype start = m_layout.lineStart(at);
        const qsizetype end = m_layout.lineEnd(at);
        QList<QTextLayout::FormatRange> selections;
        // Cuts the selection to this line and makes it relative to the line's start, as
        // QTextLayout expects.
        if (showSelection && selectionStart < end && selectionEnd > start) {
            const qsizetype from = std::max(selectionStart, start) - start;
            const qsizetype to = std::min(selectionEnd, end) - start;
            int shift = 0;
            // The preedit text pushes what follows the caret to the right, and the selection's
            // formats with it. On a line starting at 100 with 105 to 110 selected, the caret at
            // 105 and 3 units of preedit, the range starts at 8 instead of 5.
            if (hasCaret && !m_preedit.isEmpty() && m_position - start <= from)
                shift = int(m_preedit.size());
            selections.append({int(from) + shift, int(to - from), selected});
        }
        const QPointF origin(kMargin, y);
        layout.draw(&painter, origin, selections);
        // A selected line break shows as a blank's width of selection.
        const bool lastLine = at.line + 1 == m_layout.lineCount(at.paragraph);
        // Asked of a paragraph's last line, since a wrapped line ends without a line feed, and not
        // at the end of the text, where none follows.
        if (showSelection && lastLine && end < m_document.size() && selectionStart <= end &&
            selectionEnd > end) {
            const qreal x = kMargin + layout.lineAt(0).naturalTextWidth();
            painter.fillRect(QRectF(x, y, m_layout.advance(u' '), lineHeight), selected.background());
        }
        if (hasCaret && focused && m_caretShown) {
            int cursor = int(m_position - start);
            if (!m_preedit.isEmpty())
                cursor += m_preeditCursor;
            layout.drawCursor(&painter, origin, cursor, 1);
        }
        // Past the last line the rest of the viewport keeps its background.
        if (!m_layout.moveLines(at, 1))
            break;
    }
}

void TTextPanel::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Only the width decides where lines wrap; a change of height alone keeps the counts and
    // alters just the page size of the scroll bar.
    if (wrapWidth() != m_wrappedWidth) {
        m_wrappedWidth = wrapWidth();
        resetLineCounts();
    }
    updateScrollBar();
}

void TTextPanel::restartBlink()
{
    // After a move the caret shows at once, so that it does not vanish while the user keeps moving
    // it.
    m_caretShown = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // The flash time covers one showing and one hiding, so the timer takes half: 1000 ms toggles
    // every 500. At 0 or less the caret stays steady.
    if (hasFocus() && flash > 0)
        m_blinkTimer.start(flash / 2, this);
    else
        m_blinkTimer.stop();
    viewport()->update();
}

void TTextPanel::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_blinkTimer.timerId()) {
        m_caretShown = !m_caretShown;
        viewport()->update(caretRect().adjusted(-1, 0, 1, 0));
    } else if (event->timerId() == m_refineTimer.timerId()) {
        refineSome();
    } else if (event->timerId() == m_gapTimer.timerId()) {
        // Done means the gap is at the caret; otherwise the next step comes as soon as waiting
        // events are handled.
        if (m_document.prepareEditAt(m_position, kGapStepUnits))
            m_gapTimer.stop();
        else
            m_gapTimer.start(0, this);
    } else if (event->timerId() == m_autoScrollTimer.timerId()) {
        // The pointer is read afresh, because no move events arrive while it rests outside the
        // panel.
        const QPoint point = viewport()->mapFromGlobal(QCursor::pos());
        const int height = viewport()->height();
        const int distance = point.y() < 0 ? point.y() : point.y() > height ? point.y() - height : 0;
        if (distance == 0)
            return;
        LinePos top = m_top;
        // The further out the pointer, the faster it goes: with rows of 20 pixels, 45 below
        // scrolls 2 + 1 = 3 lines and 45 above scrolls -3.
        m_layout.moveLines(top, distance / m_layout.lineHeight() + (distance < 0 ? -1 : 1));
        setTop(top);
        // After setTop(), because hitTest() counts rows from m_top. The height is clamped so that
        // the selection ends at the row on the edge.
        extendSelectionTo(hitTest(QPoint(point.x(), std::clamp(point.y(), 0, height - 1))));
    } else if (event->timerId() == m_tripleClickTimer.timerId()) {
        // QBasicTimer repeats, so it is stopped by hand; its running state is what
        // mousePressEvent() takes as the time for a third click.
        m_tripleClickTimer.stop();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

// ---------------------------------------------------------------------------
// Editing

void TTextPanel::setCursor(qsizetype anchor, qsizetype position, bool keepGoalX)
{
    const qsizetype size = m_document.size();
    anchor = std::clamp<qsizetype>(anchor, 0, size);
    position = std::clamp<qsizetype>(position, 0, size);
    // Any move but a vertical one forgets the column that verticalMove() aims for, even if the
    // caret turns out to stay put, hence before the early return.
    if (!keepGoalX)
        m_goalX = -1;
    const bool moved = position != m_position;
    if (anchor == m_anchor && !moved)
        return;
    // Worked out before the fields are overwritten, as HasSelection() reads them. Dropping a
    // selection counts as a change too; a bare caret moving does not.
    const bool selectionChanges = anchor != position || HasSelection();
    m_anchor = anchor;
    m_position = position;
    // Both ends are already set here, so a listener sees the new selection whole.
    if (selectionChanges)
        emit selectionChanged();
    restartBlink();
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
    if (moved)
        emit cursorPositionChanged();
}

void TTextPanel::insertText(const QString &text, EditKind kind)
{
    const qsizetype from = SelStart();
    const qsizetype removed = SelectionEnd() - from;
    // Nothing to remove or insert makes no undo step and sends no signal.
    if (removed == 0 && text.isEmpty())
        return;
    // The selection before the edit goes along, so that undoing can bring it back.
    const PanelDocument::ParagraphChange change =
        m_document.replace(from, removed, text, kind, {m_anchor, m_position});
    // The caret lands after the new text: replacing 2 to 4 by three units removes 2, adds 3 and
    // puts it at 5.
    showChange(change, from, removed, text.size(), from + text.size(), from + text.size());
    ensureCaretVisible();
}

void TTextPanel::deleteSelectionOr(qsizetype from, qsizetype to, EditKind kind)
{
    // A selection goes before the range: the range is then ignored, and so is the kind, so that
    // repeated Backspace does not merge with it.
    if (HasSelection()) {
        insertText(QString(), EditKind::Other);
    } else if (from < to) {
        // insertText() deletes what is selected, so the range is selected for it without a signal.
        // An empty range, as with Backspace at the start of the text, does nothing.
        m_anchor = from;
        m_position = to;
        insertText(QString(), kind);
    }
}

void TTextPanel::applyStep(const PanelDocument::Step &step)
{
    // The step brings the selection to restore, so it need not be worked out from the change.
    showChange(step.change, step.position, step.removed, step.added, step.selection.anchor,
               step.selection.position);
    ensureCaretVisible();
}

// Call it after the document has changed and while m_anchor and m_position still hold the old
// selection. Listeners to contentsChange find the layout up to date and no selection; the final
// one is set after them.
void TTextPanel::showChange(const PanelDocument::ParagraphChange &change, qsizetype position,
                            qsizetype removed, qsizetype added, qsizetype anchorAfter,
                            qsizetype positionAfter)
{
    const qsizetype anchorBefore = m_anchor;
    const qsizetype positionBefore = m_position;
    // Nothing may read the selection beyond the new end meanwhile.
    m_anchor = m_position = std::min(m_position, m_document.size());
    onDocumentChanged(change);
    emit contentsChange(position, removed, added);
    // Compared with what the user had, so that every move is told.
    m_anchor = anchorBefore;
    // These may lie beyond the new end, but just until setCursor() compares them with the new
    // ones. If nothing moved it returns early, which is fine, since onDocumentChanged() has
    // already asked for a repaint.
    m_position = positionBefore;
    setCursor(anchorAfter, positionAfter);
}

qsizetype TTextPanel::verticalMove(qsizetype position, qint64 lines)
{
    LinePos at = m_layout.linePosOf(position);
    QTextLayout layout;
    // The first of several vertical moves notes the caret's x and the later ones reuse it, so
    // going down through a short line and on to a long one returns to the old column.
    if (m_goalX < 0) {
        m_layout.layoutLine(layout, at);
        m_goalX = layout.lineAt(0).cursorToX(int(position - m_layout.lineStart(at)));
    }
    // Going down from the last line leaves the caret where it is; a page down that gets part of
    // the way goes on from the line it reached.
    if (!m_layout.moveLines(at, lines) && lines > 0 && at == m_layout.linePosOf(position))
        return position;
    return m_layout.positionAtX(at, m_goalX);
}

bool TTextPanel::handleKey(QKeyEvent *event)
{
    using C = PanelKeys::Command;
    // Returns true if the key was used up. Otherwise keyPressEvent() goes on to see whether it
    // types something.
    const PanelKeys::Key *key = PanelKeys::find(event);
    if (!key) {
        // One code point, so that a letter can lose its accent mark.
        if (event->key() != Qt::Key_Backspace || (event->modifiers() & Qt::ControlModifier))
            return false;
        deleteSelectionOr(m_document.around(m_position, previousCodePoint), m_position, EditKind::Backspace);
        return true;
    }
    const bool select = key->select;
    const qsizetype from = m_position;
    qsizetype to = from;
    bool vertical = false;
    switch (key->command) {
    case C::NextChar:
        // With a selection and no Shift the arrow only leaves the selection: from 3 to 8, next
        // goes to 8 and previous to 3, wherever the caret was.
        to = HasSelection() && !select ? SelectionEnd() : m_document.around(from, nextCharacter);
        break;
    case C::PreviousChar:
        to = HasSelection() && !select ? SelStart() : m_document.around(from, previousCharacter);
        break;
    case C::NextWord:
        to = m_document.around(from, nextWord);
        break;
    case C::PreviousWord:
        to = m_document.around(from, previousWord);
        break;
    case C::LineStart:
        to = m_layout.lineStart(m_layout.linePosOf(from));
        break;
    case C::LineEnd:
        to = m_layout.lastOnLine(m_layout.linePosOf(from));
        break;
    case C::NextLine:
    case C::PreviousLine:
        to = verticalMove(from, key->command == C::NextLine ? 1 : -1);
        vertical = true;
        break;
    case C::NextPage:
    case C::PreviousPage: {
        // One line of the old page stays in view: 10 visible lines move by 9. In a panel of one
        // line the step is still 1.
        const int page = (key->command == C::NextPage ? 1 : -1) * std::max(1, visibleLines() - 1);
        to = verticalMove(from, page);
        LinePos top = m_top;
        // The view moves by as many lines as the caret, which keeps the caret in its row where the
        // text is long enough.
        m_layout.moveLines(top, page);
        setTop(top);
        vertical = true;
        break;
    }
    case C::ParagraphStart:
        to = m_document.paragraphStart(m_document.paragraphAt(from));
        break;
    case C::ParagraphEnd:
        to = m_document.paragraphEnd(m_document.paragraphAt(from));
        break;
    case C::DocumentStart:
        to = 0;
        break;
    case C::DocumentEnd:
        to = m_document.size();
        break;
    case C::Undo:
        Undo();
        return true;
    case C::Redo:
        Redo();
        return true;
    case C::Cut:
        Cut();
        return true;
    case C::Copy:
        Copy();
        return true;
    case C::Paste:
        Paste();
        return true;
    case C::SelectAll:
        SelectAll();
        return true;
    case C::DeleteStartOfWord:
        deleteSelectionOr(m_document.around(m_position, previousWord), m_position, EditKind::Other);
        return true;
    case C::DeleteEndOfWord:
        deleteSelectionOr(m_position, m_document.around(m_position, nextWord), EditKind::Other);
        return true;
    case C::Delete:
        // Forward deletion takes a whole character as nextCharacter sees it, while Backspace above
        // goes by single code points.
        deleteSelectionOr(m_position, m_document.around(m_position, nextCharacter), EditKind::Delete);
        return true;
    case C::NewLine:
        insertText(u"\n"_s, EditKind::Other);
        return true;
    }
    // A move.
    m_document.closeUndoStep();
    // Extending keeps the anchor and moves the caret alone; otherwise both go to the same place.
    // The last argument keeps the aimed-for column through vertical moves.
    setCursor(select ? m_anchor : to, to, vertical);
    ensureCaretVisible();
    if (select)
        copyToSelectionClipboard();
    return true;
}

namespace {

// Typed text: printable characters only, never a control character that a
// key with Ctrl gives.
bool isTypedText(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Ctrl together with Alt is let through, because that is how Windows reports AltGr, which
    // types characters on many layouts.
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier))
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        // QChar sees one unit at a time, and neither half of a surrogate pair counts as printable.
        // Format characters, such as the zero width joiner, do not either, yet they are typed in
        // some scripts.
        return c.isPrint() || c.isSurrogate() || c.category() == QChar::Other_Format;
    });
}

} // namespace

void TTextPanel::keyPressEvent(QKeyEvent *event)
{
    followCaretSoon();
    // Tab is never typed, even with no other control to move the focus to.
    const bool control = event->modifiers() & Qt::ControlModifier;
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && !control) {
        event->ignore();
        return;
    }
    // Commands come before text, so a key that has both is never typed.
    if (handleKey(event)) {
        event->accept();
        return;
    }
    if (isTypedText(event)) {
        insertText(event->text(), EditKind::Typing);
        event->accept();
        return;
    }
    // An ignored key goes on to the parent widget.
    event->ignore();
}

bool TTextPanel::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // The panel's own keys come first, before any shortcut of the window.
        auto *key = static_cast<QKeyEvent *>(event);
        // Accepting this event makes Qt send the key to the panel as a normal press instead of
        // triggering a shortcut.
        if (isTypedText(key) || PanelKeys::claims(key)) {
            key->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// ---------------------------------------------------------------------------
// Mouse

void TTextPanel::selectUnitAt(qsizetype position, Unit unit, bool extend)
{
    // For a character both ends stay at the position.
    qsizetype from = position;
    qsizetype to = position;
    if (unit == Unit::Paragraph) {
        const qsizetype paragraph = m_document.paragraphAt(position);
        from = m_document.paragraphStart(paragraph);
        // Takes the line feed along, except in the last paragraph, which has none.
        to = std::min(m_document.paragraphEnd(paragraph) + 1, m_document.size());
    } else if (unit == Unit::Word) {
        std::tie(from, to) = m_document.around(position, wordAt);
    }
    // The unit first clicked stays selected whichever way the drag goes. From a word at 10 to 15,
    // dragging to one at 2 to 6 gives anchor 15 and caret 2; dragging to one at 20 to 24 gives
    // anchor 10 and caret 24.
    if (!extend) {
        m_dragOrigin = from;
        m_dragOriginEnd = to;
        setCursor(from, to);
    } else if (from < m_dragOrigin) {
        setCursor(m_dragOriginEnd, from);
    } else {
        setCursor(m_dragOrigin, std::max(to, m_dragOriginEnd));
    }
}

void TTextPanel::extendSelectionTo(qsizetype position)
{
    if (m_dragUnit == Unit::Character)
        setCursor(m_dragOrigin, position);
    else
        selectUnitAt(position, m_dragUnit, true);
}

void TTextPanel::mousePressEvent(QMouseEvent *event)
{
    // Before the hit test, because the committed text enters the document and shifts the positions
    // after it.
    if (!m_preedit.isEmpty())
        QGuiApplication::inputMethod()->commit();
    const QPoint point = event->position().toPoint();
    const qsizetype position = hitTest(point);
    m_document.closeUndoStep();
    if (event->button() == Qt::LeftButton) {
        // A third press soon after a double click and close to it selects the paragraph.
        if (m_tripleClickTimer.isActive() &&
            (point - m_tripleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
            m_dragUnit = Unit::Paragraph;
            selectUnitAt(position, m_dragUnit, false);
        } else if (event->modifiers() & Qt::ShiftModifier) {
            m_dragUnit = Unit::Character;
            // A drag after Shift and click goes on from the old anchor, not from the clicked
            // place.
            m_dragOrigin = m_anchor;
            setCursor(m_anchor, position);
        } else {
            m_dragUnit = Unit::Character;
            m_dragOrigin = position;
            setCursor(position, position);
        }
        m_dragging = true;
        event->accept();
    } else if (event->button() == Qt::MiddleButton && panelClipboard()->supportsSelection()) {
        // The X11 way: the middle button pastes the mouse selection there.
        const QString text = WithLineFeeds(panelClipboard()->selectionText());
        if (!text.isEmpty()) {
            // Drops the selection first, or insertText() would replace it instead of inserting at
            // the click.
            setCursor(position, position);
            insertText(text, EditKind::Other);
        }
        event->accept();
    } else {
        QAbstractScrollArea::mousePressEvent(event);
    }
}

void TTextPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    // Outside the viewport the timer goes on scrolling while the pointer rests; timerEvent() does
    // the work.
    if (point.y() < 0 || point.y() >= viewport()->height())
        m_autoScrollTimer.start(50, this);
    else
        m_autoScrollTimer.stop();
    extendSelectionTo(hitTest(point));
}

void TTextPanel::mouseReleaseEvent(QMouseEvent *event)
{
    followCaretSoon();
    m_autoScrollTimer.stop();
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        // Once at the end of the drag, so that a long selection is not copied at each move of the
        // mouse.
        copyToSelectionClipboard();
    }
}

void TTextPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // Qt sends this in place of the second press, so the drag by words is set up here as
    // mousePressEvent() does for the first.
    m_dragUnit = Unit::Word;
    selectUnitAt(hitTest(event->position().toPoint()), m_dragUnit, false);
    m_dragging = true;
    m_tripleClickPoint = event->position().toPoint();
    // Starts the time in which mousePressEvent() takes another press for a triple click.
    m_tripleClickTimer.start(QApplication::doubleClickInterval(), this);
}

void TTextPanel::copyToSelectionClipboard()
{
    PanelClipboard *clipboard = panelClipboard();
    // Without a selection the clipboard keeps what it had, so clicking elsewhere does not empty
    // it.
    if (HasSelection() && clipboard->supportsSelection())
        clipboard->setSelectionText(SelectedText());
}

void TTextPanel::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
}

void TTextPanel::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
}

void TTextPanel::dropEvent(QDropEvent *event)
{
    const QString text = WithLineFeeds(event->mimeData()->text());
    if (text.isEmpty())
        return;
    const qsizetype position = hitTest(event->position().toPoint());
    m_document.closeUndoStep();
    // The text goes in at the drop, and a selection elsewhere is dropped, not replaced.
    setCursor(position, position);
    insertText(text, EditKind::Other);
    event->acceptProposedAction();
    activateWindow();
    setFocus(Qt::MouseFocusReason);
}

// ---------------------------------------------------------------------------
// Menu, focus, colours, input methods

QMenu *TTextPanel::createContextMenu()
{
    auto *menu = new QMenu(this);
    // Actions start without a label and carry an object name to tell them apart. Whether they are
    // enabled is settled here, so a menu reflects the moment it was made.
    const auto add = [menu](const char *name, PanelKeys::Command command, bool enabled) {
        QAction *action = menu->addAction(QString());
        action->setObjectName(QLatin1StringView(name));
        // The menu shows the first; the others are there for what they do.
        action->setShortcuts(PanelKeys::shortcuts(command));
        action->setEnabled(enabled);
        return action;
    };
    const bool selection = HasSelection();
    connect(add("edit-undo", PanelKeys::Command::Undo, m_document.canUndo()), &QAction::triggered, this,
            &TTextPanel::Undo);
    connect(add("edit-redo", PanelKeys::Command::Redo, m_document.canRedo()), &QAction::triggered, this,
            &TTextPanel::Redo);
    menu->addSeparator();
    connect(add("edit-cut", PanelKeys::Command::Cut, selection), &QAction::triggered, this, &TTextPanel::Cut);
    connect(add("edit-copy", PanelKeys::Command::Copy, selection), &QAction::triggered, this,
            &TTextPanel::Copy);
    // Always enabled, without asking the clipboard; Paste() does nothing if it holds no text.
    connect(add("edit-paste", PanelKeys::Command::Paste, true), &QAction::triggered, this,
            &TTextPanel::Paste);
    connect(add("edit-delete", PanelKeys::Command::Delete, selection), &QAction::triggered, this,
            [this] { insertText(QString(), EditKind::Other); });
    menu->addSeparator();
    connect(add("select-all", PanelKeys::Command::SelectAll, m_document.size() != 0), &QAction::triggered,
            this, &TTextPanel::SelectAll);
    // Last, when the menu has all its actions.
    translateEditMenu(menu);
    return menu;
}

void TTextPanel::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu();
    // popup() returns at once, so the menu must delete itself when it closes; otherwise each one
    // would live as long as the panel.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TTextPanel::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
}

void TTextPanel::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_blinkTimer.stop();
    m_caretShown = false;
    viewport()->update();
}

void TTextPanel::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fontChanged();
    else if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void TTextPanel::applyColours()
{
    QPalette pal = palette();
    const QColor window = pal.color(QPalette::Active, QPalette::Window);
    // setPalette() sends a palette change, which leads back here through changeEvent(). The
    // colours then match, and this return ends the circle.
    if (pal.color(QPalette::Base) == window)
        return;
    pal.setColor(QPalette::Base, window);
    setPalette(pal);
}

void TTextPanel::inputMethodEvent(QInputMethodEvent *event)
{
    followCaretSoon();
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        // An input method may replace text near the caret, counted from it: caret 20, start -3 and
        // length 3 replace 17 to 20. The range is kept within the caret's paragraph. With a
        // selection, the committed text replaces that instead.
        if (event->replacementLength() > 0 && !HasSelection()) {
            const qsizetype paragraph = m_document.paragraphAt(m_position);
            const qsizetype from = std::clamp<qsizetype>(m_position + event->replacementStart(),
                                                         m_document.paragraphStart(paragraph),
                                                         m_document.paragraphEnd(paragraph));
            const qsizetype to =
                std::min<qsizetype>(from + event->replacementLength(), m_document.paragraphEnd(paragraph));
            m_anchor = from;
            m_position = to;
        }
        insertText(event->commitString(), EditKind::Typing);
    }
    // The preedit text stays out of the document and is only laid into the caret's line when
    // painting. It is taken after the commit, so it belongs to the new caret.
    m_preedit = event->preeditString();
    m_preeditAttributes = event->attributes();
    // The caret stands at the end of the preedit text unless an attribute places it.
    m_preeditCursor = int(m_preedit.size());
    for (const QInputMethodEvent::Attribute &attribute : m_preeditAttributes) {
        if (attribute.type == QInputMethodEvent::Cursor)
            m_preeditCursor = attribute.start;
    }
    viewport()->update();
    event->accept();
}

QVariant TTextPanel::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The surrounding text is a window around the caret within its paragraph.
    const qsizetype paragraph = m_document.paragraphAt(m_position);
    // With the caret at 5000 in a paragraph from 1000 to 5100, the window runs from 4488 to 5100,
    // and the caret is reported at 512 within it.
    const qsizetype from = std::max(m_document.paragraphStart(paragraph), m_position - kSurroundingText);
    const qsizetype to = std::min(m_document.paragraphEnd(paragraph), m_position + kSurroundingText);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        // The rectangle is relative to the viewport, but the query is answered for the panel, so
        // the frame's offset is added.
        return caretRect().translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return int(m_position - from);
    case Qt::ImAnchorPosition:
        // An anchor outside the window is reported at its nearer edge, so that it stays a valid
        // index into the surrounding text.
        return int(std::clamp(m_anchor, from, to) - from);
    case Qt::ImSurroundingText:
        return m_document.mid(from, to - from);
    case Qt::ImCurrentSelection: {
        // The selection is cut to the same window, so a huge one is not copied for each query.
        const qsizetype start = std::max<qsizetype>(SelStart(), from);
        const qsizetype end = std::min<qsizetype>(SelectionEnd(), to);
        return end > start ? m_document.mid(start, end - start) : QString();
    }
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}
