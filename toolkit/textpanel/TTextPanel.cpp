#include "TTextPanel.h"

#include "LineBreaks.h"
#include "PanelClipboard.h"
#include "TEditMenu.h"
#include "TTextPanelAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFontMetricsF>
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
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Space between the frame and the text.
constexpr int kMargin = 1;
// Tab stops every half inch at 96 dots per inch.
constexpr qreal kTabStop = 48;
// A slice of the background work that makes estimated line counts exact;
// short enough that a key or a click waits no more than this.
constexpr qint64 kRefineSliceNs = 4'000'000;
constexpr int kRefineDelayMs = 100;
// The most text around the caret an input method is shown.
constexpr qsizetype kSurroundingText = 512;

using EditKind = TPanelDocument::EditKind;

char32_t codePointAt(QStringView text, qsizetype at, int *length = nullptr)
{
    const char16_t u = text[at].unicode();
    if (QChar::isHighSurrogate(u) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
        if (length)
            *length = 2;
        return QChar::surrogateToUcs4(u, text[at + 1].unicode());
    }
    if (length)
        *length = 1;
    return u;
}

// Where a line may break after: runs of blanks hang past the right edge.
// No-break spaces are kept with their words.
bool isBreakingSpace(char32_t c)
{
    if (c == u' ' || c == u'\t')
        return true;
    // Below U+1680 the only other blanks are NEL and the no-break space.
    if (c < 0x1680 || c == 0x2007 || c == 0x202F)
        return c == 0x85;
    return QChar::isSpace(c);
}

bool isMark(char32_t c)
{
    return c >= 0x300 && QChar::isMark(c);
}

// Line and paragraph separators would end a line's layout early; inside the
// panel they show as blanks and take their place in the text unchanged.
bool isSeparator(char32_t c)
{
    return c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

bool isWordCharacter(QStringView text, qsizetype at)
{
    const QChar c = text[at];
    return c.isLetterOrNumber() || c == u'_' || c.isMark() || c.isSurrogate();
}

} // namespace

TTextPanel::TTextPanel(QWidget *parent) : QAbstractScrollArea(parent)
{
    // Screen readers see the panel through an interface of its own, whoever
    // makes the application object.
    static const bool accessible = (QAccessible::installFactory(TTextPanelAccessible::Factory), true);
    Q_UNUSED(accessible);
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_KeyCompression, false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setAcceptDrops(true);
    fontChanged();
    applyColours();
}

TTextPanel::~TTextPanel() = default;

// ---------------------------------------------------------------------------
// The program's interface

void TTextPanel::SetText(const QString &text)
{
    const qsizetype removed = m_document.size();
    const std::optional<TPanelDocument::ParagraphChange> change =
        m_document.setText(text, {m_anchor, m_position});
    if (!change)
        return;
    m_document.closeUndoStep();
    // The caret keeps its place as far as the new text reaches, and the view
    // stays where it was: a new text does not scroll.
    const QString &now = m_document.text();
    qsizetype caret = std::min(m_position, now.size());
    if (caret > 0 && caret < now.size() && now[caret].isLowSurrogate() && now[caret - 1].isHighSurrogate())
        --caret;
    showChange(*change, 0, removed, now.size(), caret, caret);
}

int TTextPanel::SelStart() const
{
    return int(std::min(m_anchor, m_position));
}

void TTextPanel::SetCaret(int position)
{
    setCursor(position, position);
    ensureCaretVisible();
}

int TTextPanel::selectionEnd() const
{
    return int(std::max(m_anchor, m_position));
}

QString TTextPanel::selectedText() const
{
    return m_document.text().mid(SelStart(), selectionEnd() - SelStart());
}

void TTextPanel::setSelection(int anchor, int position)
{
    setCursor(anchor, position);
    ensureCaretVisible();
}

int TTextPanel::paragraphAt(int position) const
{
    return int(m_document.paragraphAt(std::clamp<qsizetype>(position, 0, m_document.size())));
}

void TTextPanel::undo()
{
    if (m_document.canUndo())
        applyStep(m_document.undo());
}

void TTextPanel::redo()
{
    if (m_document.canRedo())
        applyStep(m_document.redo());
}

void TTextPanel::cut()
{
    if (!hasSelection())
        return;
    copy();
    deleteSelectionOr(m_position, m_position, EditKind::Other);
}

void TTextPanel::copy()
{
    if (hasSelection())
        panelClipboard()->setText(selectedText());
}

void TTextPanel::paste()
{
    PanelClipboard *clipboard = panelClipboard();
    if (!clipboard->hasText())
        return;
    if (const std::optional<QString> text = clipboard->text(); text && !text->isEmpty())
        insertText(WithLineFeeds(*text), EditKind::Other);
}

void TTextPanel::selectAll()
{
    setCursor(0, m_document.size());
    copyToSelectionClipboard();
}

void TTextPanel::clear()
{
    SetText(QString());
}

// ---------------------------------------------------------------------------
// Layout: each paragraph wraps on its own, from its cached width per
// character; only what is shown is laid out by Qt's text engine.

qreal TTextPanel::wrapWidth() const
{
    return qreal(viewport()->width() - 2 * kMargin - 1);
}

int TTextPanel::visibleLines() const
{
    return std::max(1, (viewport()->height() - kMargin) / metrics().lineHeight);
}

TTextPanel::Metrics::Metrics(const QFont &panelFont)
    : font(panelFont), measure(font), lineHeight(0), averageAdvance(0), ascii{}, bmp(0x10000, -1.f)
{
    // Kerning would make a line's drawn width differ from the sum of its
    // characters' widths by which it was wrapped.
    font.setKerning(false);
    measure = QFontMetricsF(font);
    lineHeight = std::max(1, int(std::ceil(measure.height())));
    averageAdvance = std::max<qreal>(1, measure.averageCharWidth());
    for (char16_t c = 0; c < ascii.size(); ++c)
        ascii[c] = float(measure.horizontalAdvance(QChar(c)));
}

const TTextPanel::Metrics &TTextPanel::metrics() const
{
    if (!m_metrics)
        m_metrics = std::make_unique<Metrics>(font());
    return *m_metrics;
}

qreal TTextPanel::advance(char32_t c) const
{
    if (isSeparator(c))
        c = u' ';
    const Metrics &m = metrics();
    if (c < m.bmp.size()) {
        float &cached = m_metrics->bmp[c];
        if (cached < 0)
            cached = float(m.measure.horizontalAdvance(QChar(char16_t(c))));
        return cached;
    }
    return m.measure.horizontalAdvance(QString::fromUcs4(&c, 1));
}

void TTextPanel::wrapInto(qsizetype start, qsizetype end, std::vector<int> &starts) const
{
    starts.assign(1, 0);
    const QStringView text(m_document.text());
    const qreal width = wrapWidth();
    const float *ascii = metrics().ascii.data();
    qreal x = 0;          // the width of the current line so far
    qreal sinceBreak = 0; // the width since the last place the line may break
    qsizetype lineStart = start;
    qsizetype breakAt = -1;
    const auto newLine = [&](qsizetype at) {
        starts.push_back(int(at - start));
        lineStart = at;
        breakAt = -1;
    };
    for (qsizetype i = start; i < end;) {
        const char16_t u = text[i].unicode();
        char32_t c = u;
        int length = 1;
        qreal w = 0;
        bool blank = u == u' ' || u == u'\t';
        if (u < 0x80) {
            w = ascii[u];
        } else {
            c = codePointAt(text, i, &length);
            blank = isBreakingSpace(c) || isSeparator(c);
            w = advance(c);
        }
        if (blank) {
            // Blanks hang past the edge, but a run of them longer than a
            // line wraps like a long word.
            if (x > width && i > lineStart) {
                newLine(i);
                x = 0;
            }
            x += c == u'\t' ? (std::floor(x / kTabStop) + 1) * kTabStop - x : w;
            i += length;
            breakAt = i;
            sinceBreak = 0;
            continue;
        }
        if (x + w > width && i > lineStart && !isMark(c)) {
            if (breakAt > lineStart) {
                newLine(breakAt);
                x = sinceBreak;
            }
            // A word longer than the line breaks where the line is full.
            if (x + w > width && i > lineStart) {
                newLine(i);
                x = 0;
                sinceBreak = 0;
            }
        }
        x += w;
        sinceBreak += w;
        i += length;
        if (c == u'-') {
            breakAt = i;
            sinceBreak = 0;
        }
    }
}

const std::vector<int> &TTextPanel::wrapOf(qsizetype paragraph) const
{
    auto found = m_wraps.find(paragraph);
    if (found != m_wraps.end())
        return found->second;
    // Only the lines around the view are kept.
    if (m_wraps.size() > 512)
        m_wraps.clear();
    std::vector<int> &starts = m_wraps[paragraph];
    wrapInto(m_document.paragraphStart(paragraph), m_document.paragraphEnd(paragraph), starts);
    const_cast<TTextPanel *>(this)->setLineCount(paragraph, int(starts.size()));
    return starts;
}

auto TTextPanel::estimator() const
{
    // The characters a line holds on average, worked out once per pass and
    // only for a paragraph that has any: the panel is made empty, before it
    // has its font.
    return [this, lineChars = qreal(0)](qsizetype paragraph) mutable {
        const qsizetype length = m_document.paragraphEnd(paragraph) - m_document.paragraphStart(paragraph);
        if (length == 0)
            return 1;
        if (lineChars == 0)
            lineChars = std::max<qreal>(wrapWidth(), 1) / metrics().averageAdvance;
        return int(std::clamp<qreal>(std::ceil(qreal(length) / lineChars), 1, 1 << 30));
    };
}

void TTextPanel::resetLineCounts()
{
    m_lines.replace(0, m_lines.size(), m_document.paragraphCount(), estimator());
    m_wraps.clear();
    m_refineFrom = 0;
    scheduleRefinement();
}

void TTextPanel::setLineCount(qsizetype paragraph, int count)
{
    if (m_lines.set(paragraph, count, true) && !m_settingScrollBar && !m_scrollBarStale) {
        // The scroll bar follows once the work at hand is done.
        m_scrollBarStale = true;
        QMetaObject::invokeMethod(this, &TTextPanel::updateScrollBar, Qt::QueuedConnection);
    }
}

TTextPanel::LinePos TTextPanel::lineAtVisual(qint64 visual) const
{
    const auto [paragraph, line] = m_lines.find(visual);
    const qsizetype lines = qsizetype(wrapOf(paragraph).size());
    return {paragraph, std::min<qsizetype>(line, lines - 1)};
}

TTextPanel::LinePos TTextPanel::linePosOf(qsizetype position) const
{
    const qsizetype paragraph = m_document.paragraphAt(position);
    const std::vector<int> &starts = wrapOf(paragraph);
    const qsizetype offset = position - m_document.paragraphStart(paragraph);
    const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
    return {paragraph, qsizetype(after - starts.begin()) - 1};
}

qsizetype TTextPanel::lineStart(LinePos at) const
{
    return m_document.paragraphStart(at.paragraph) + wrapOf(at.paragraph)[std::size_t(at.line)];
}

qsizetype TTextPanel::lineEnd(LinePos at) const
{
    const std::vector<int> &starts = wrapOf(at.paragraph);
    if (std::size_t(at.line) + 1 < starts.size())
        return m_document.paragraphStart(at.paragraph) + starts[std::size_t(at.line) + 1];
    return m_document.paragraphEnd(at.paragraph);
}

bool TTextPanel::moveLines(LinePos &at, qint64 delta) const
{
    while (delta > 0) {
        const qint64 room = qint64(wrapOf(at.paragraph).size()) - 1 - at.line;
        if (delta <= room) {
            at.line += delta;
            return true;
        }
        if (at.paragraph + 1 >= m_document.paragraphCount()) {
            at.line += room;
            return false;
        }
        delta -= room + 1;
        ++at.paragraph;
        at.line = 0;
    }
    while (delta < 0) {
        if (-delta <= at.line) {
            at.line += delta;
            return true;
        }
        if (at.paragraph == 0) {
            at.line = 0;
            return false;
        }
        delta += at.line + 1;
        --at.paragraph;
        at.line = qsizetype(wrapOf(at.paragraph).size()) - 1;
    }
    return true;
}

void TTextPanel::layoutLine(QTextLayout &layout, LinePos at, bool withPreedit) const
{
    const qsizetype start = lineStart(at);
    QString text = m_document.text().mid(start, lineEnd(at) - start);
    text.replace(QChar::LineSeparator, u' ');
    text.replace(QChar::ParagraphSeparator, u' ');
    layout.clearLayout();
    layout.setText(text);
    layout.setFont(metrics().font);
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(kTabStop);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    if (withPreedit && !m_preedit.isEmpty()) {
        const int caret = int(m_position - start);
        layout.setPreeditArea(caret, m_preedit);
        for (const QInputMethodEvent::Attribute &attribute : m_preeditAttributes) {
            if (attribute.type != QInputMethodEvent::TextFormat)
                continue;
            const QTextCharFormat format = attribute.value.value<QTextFormat>().toCharFormat();
            if (format.isValid())
                formats.append({caret + attribute.start, attribute.length, format});
        }
    } else {
        layout.setPreeditArea(-1, QString());
    }
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e7);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
}

void TTextPanel::onDocumentChanged(const TPanelDocument::ParagraphChange &change)
{
    if (change.removed == change.added && change.added <= 8) {
        // An edit within a few paragraphs: their counts change in place.
        auto estimate = estimator();
        for (qsizetype p = change.first; p < change.first + change.added; ++p) {
            m_wraps.erase(p);
            m_lines.set(p, estimate(p), false);
        }
    } else {
        // Anything larger is counted afresh, which is linear and far cheaper
        // than a tree update per paragraph of a new 10 MB text.
        m_lines.replace(change.first, change.removed, change.added, estimator());
        m_wraps.clear();
        // What was shown stays shown: the top follows its paragraph.
        if (m_top.paragraph >= change.first + change.removed)
            m_top.paragraph += change.added - change.removed;
        else if (m_top.paragraph >= change.first)
            m_top.paragraph = std::min(m_top.paragraph, change.first + change.added - 1);
    }
    m_top.line = std::min<qsizetype>(m_top.line, qsizetype(wrapOf(m_top.paragraph).size()) - 1);
    m_refineFrom = std::min(m_refineFrom, change.first);
    scheduleRefinement();
    updateScrollBar();
    viewport()->update();
}

void TTextPanel::scheduleRefinement()
{
    // Paste, mix and copy often come in a quick row; the exact line counts
    // wait until the panel has been left alone for a moment.
    m_refining = false;
    m_refineTimer.start(kRefineDelayMs, this);
}

void TTextPanel::refineSome()
{
    if (!m_refining) {
        m_refining = true;
        m_refineTimer.start(0, this);
    }
    QElapsedTimer timer;
    timer.start();
    std::vector<int> scratch;
    const qsizetype count = m_document.paragraphCount();
    while (m_refineFrom < count) {
        const qsizetype p = m_refineFrom++;
        if (m_lines.exact(p))
            continue;
        wrapInto(m_document.paragraphStart(p), m_document.paragraphEnd(p), scratch);
        setLineCount(p, int(scratch.size()));
        if ((m_refineFrom & 63) == 0 && timer.nsecsElapsed() > kRefineSliceNs)
            return;
    }
    m_refineTimer.stop();
}

void TTextPanel::fontChanged()
{
    m_metrics.reset();
    resetLineCounts();
    updateScrollBar();
    viewport()->update();
}

// ---------------------------------------------------------------------------
// View

void TTextPanel::updateScrollBar()
{
    m_scrollBarStale = false;
    if (m_lines.size() == 0)
        return;
    if (m_document.size() == 0) {
        m_top = {};
        verticalScrollBar()->setRange(0, 0);
        return;
    }
    m_top.paragraph = std::clamp<qsizetype>(m_top.paragraph, 0, m_document.paragraphCount() - 1);
    m_top.line = std::clamp<qsizetype>(m_top.line, 0, qsizetype(wrapOf(m_top.paragraph).size()) - 1);
    const qint64 total = m_lines.total();
    const int visible = visibleLines();
    const qint64 maximum = std::clamp<qint64>(total - visible, 0, std::numeric_limits<int>::max());
    QScrollBar *bar = verticalScrollBar();
    const bool wasSetting = m_settingScrollBar;
    m_settingScrollBar = true;
    bar->setRange(0, int(maximum));
    bar->setPageStep(visible);
    bar->setSingleStep(1);
    if (topLine() > maximum) {
        m_top = lineAtVisual(maximum);
    }
    bar->setValue(int(std::min(topLine(), maximum)));
    m_settingScrollBar = wasSetting;
}

qint64 TTextPanel::topLine() const
{
    return m_lines.before(m_top.paragraph) + m_top.line;
}

void TTextPanel::setTop(LinePos top)
{
    m_top = top;
    updateScrollBar();
    viewport()->update();
}

void TTextPanel::scrollContentsBy(int, int)
{
    if (m_settingScrollBar)
        return;
    m_top = lineAtVisual(verticalScrollBar()->value());
    viewport()->update();
    updateMicroFocus();
}

void TTextPanel::ensureCaretVisible()
{
    const auto above = [](LinePos a, LinePos b) {
        return a.paragraph < b.paragraph || (a.paragraph == b.paragraph && a.line < b.line);
    };
    const LinePos caret = linePosOf(m_position);
    if (above(caret, m_top)) {
        setTop(caret);
        return;
    }
    LinePos bottom = m_top;
    moveLines(bottom, visibleLines() - 1);
    if (above(bottom, caret)) {
        LinePos top = caret;
        moveLines(top, -(visibleLines() - 1));
        setTop(top);
    }
}

qsizetype TTextPanel::hitTest(QPoint point) const
{
    LinePos at = m_top;
    const int row = (point.y() - kMargin) / metrics().lineHeight - (point.y() < kMargin ? 1 : 0);
    if (!moveLines(at, row)) {
        if (row < 0)
            return 0;
        return m_document.size();
    }
    return positionAtX(at, point.x() - kMargin);
}

qsizetype TTextPanel::lastOnLine(LinePos at) const
{
    // The end of a wrapped line is the start of the next.
    const qsizetype end = lineEnd(at);
    if (std::size_t(at.line) + 1 < wrapOf(at.paragraph).size())
        return std::max(lineStart(at), previousCharacter(end));
    return end;
}

qsizetype TTextPanel::positionAtX(LinePos at, qreal x) const
{
    QTextLayout layout;
    layoutLine(layout, at, false);
    const qsizetype start = lineStart(at);
    return std::clamp(start + layout.lineAt(0).xToCursor(x), start, lastOnLine(at));
}

QRect TTextPanel::rectAt(qsizetype position, bool withPreedit) const
{
    position = std::clamp<qsizetype>(position, 0, m_document.size());
    withPreedit = withPreedit && position == m_position && !m_preedit.isEmpty();
    const LinePos at = linePosOf(position);
    const qint64 row = m_lines.before(at.paragraph) + at.line - topLine();
    QTextLayout layout;
    layoutLine(layout, at, withPreedit);
    const int cursor = int(position - lineStart(at)) + (withPreedit ? m_preeditCursor : 0);
    const qreal x = layout.lineAt(0).cursorToX(cursor);
    const int height = metrics().lineHeight;
    return QRect(kMargin + int(x), kMargin + int(row) * height, 1, height);
}

void TTextPanel::replaceRange(int from, int to, const QString &text)
{
    const qsizetype size = m_document.size();
    m_anchor = std::clamp<qsizetype>(std::min(from, to), 0, size);
    m_position = std::clamp<qsizetype>(std::max(from, to), 0, size);
    m_document.closeUndoStep();
    insertText(WithLineFeeds(text), EditKind::Other);
}

QList<int> TTextPanel::lineStarts(int paragraph) const
{
    QList<int> starts;
    if (paragraph < 0 || paragraph >= m_document.paragraphCount())
        return starts;
    const qsizetype start = m_document.paragraphStart(paragraph);
    for (const int offset : wrapOf(paragraph))
        starts.append(int(start + offset));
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
    const qsizetype selectionEnd = this->selectionEnd();
    const bool showSelection = focused && selectionStart != selectionEnd;
    QTextCharFormat selected;
    selected.setBackground(pal.brush(QPalette::Active, QPalette::Highlight));
    selected.setForeground(pal.brush(QPalette::Active, QPalette::HighlightedText));
    const LinePos caret = linePosOf(m_position);

    QTextLayout layout;
    LinePos at = m_top;
    const int height = viewport()->height();
    const int lineHeight = metrics().lineHeight;
    for (int y = kMargin; y < height; y += lineHeight) {
        const bool hasCaret = at.paragraph == caret.paragraph && at.line == caret.line;
        layoutLine(layout, at, hasCaret);
        const qsizetype start = lineStart(at);
        const qsizetype end = lineEnd(at);
        QList<QTextLayout::FormatRange> selections;
        if (showSelection && selectionStart < end && selectionEnd > start) {
            const qsizetype from = std::max(selectionStart, start) - start;
            const qsizetype to = std::min(selectionEnd, end) - start;
            int shift = 0;
            if (hasCaret && !m_preedit.isEmpty() && m_position - start <= from)
                shift = int(m_preedit.size());
            selections.append({int(from) + shift, int(to - from), selected});
        }
        const QPointF origin(kMargin, y);
        layout.draw(&painter, origin, selections);
        // A selected line break shows as a blank's width of selection.
        const bool lastLine = std::size_t(at.line) + 1 == wrapOf(at.paragraph).size();
        if (showSelection && lastLine && end < m_document.size() && selectionStart <= end &&
            selectionEnd > end) {
            const qreal x = kMargin + layout.lineAt(0).naturalTextWidth();
            painter.fillRect(QRectF(x, y, advance(u' '), lineHeight), selected.background());
        }
        if (hasCaret && focused && m_caretShown) {
            int cursor = int(m_position - start);
            if (!m_preedit.isEmpty())
                cursor += m_preeditCursor;
            layout.drawCursor(&painter, origin, cursor, 1);
        }
        if (!moveLines(at, 1))
            break;
    }
}

void TTextPanel::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (wrapWidth() != m_wrappedWidth) {
        m_wrappedWidth = wrapWidth();
        resetLineCounts();
    }
    updateScrollBar();
}

void TTextPanel::restartBlink()
{
    m_caretShown = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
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
    } else if (event->timerId() == m_autoScrollTimer.timerId()) {
        const QPoint point = viewport()->mapFromGlobal(QCursor::pos());
        const int height = viewport()->height();
        const int distance = point.y() < 0 ? point.y() : point.y() > height ? point.y() - height : 0;
        if (distance == 0)
            return;
        LinePos top = m_top;
        moveLines(top, distance / metrics().lineHeight + (distance < 0 ? -1 : 1));
        setTop(top);
        extendSelectionTo(hitTest(QPoint(point.x(), std::clamp(point.y(), 0, height - 1))));
    } else if (event->timerId() == m_tripleClickTimer.timerId()) {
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
    if (!keepGoalX)
        m_goalX = -1;
    const bool moved = position != m_position;
    if (anchor == m_anchor && !moved)
        return;
    const bool selectionChanges = anchor != position || hasSelection();
    m_anchor = anchor;
    m_position = position;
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
    const qsizetype removed = selectionEnd() - from;
    if (removed == 0 && text.isEmpty())
        return;
    const TPanelDocument::ParagraphChange change =
        m_document.replace(from, removed, text, kind, {m_anchor, m_position});
    showChange(change, from, removed, text.size(), from + text.size(), from + text.size());
    ensureCaretVisible();
}

void TTextPanel::deleteSelectionOr(qsizetype from, qsizetype to, EditKind kind)
{
    if (hasSelection()) {
        insertText(QString(), EditKind::Other);
    } else if (from < to) {
        m_anchor = from;
        m_position = to;
        insertText(QString(), kind);
    }
}

void TTextPanel::applyStep(const TPanelDocument::Step &step)
{
    showChange(step.change, step.position, step.removed, step.added, step.selection.anchor,
               step.selection.position);
    ensureCaretVisible();
}

void TTextPanel::showChange(const TPanelDocument::ParagraphChange &change, qsizetype position,
                            qsizetype removed, qsizetype added, qsizetype anchorAfter,
                            qsizetype positionAfter)
{
    const qsizetype anchorBefore = m_anchor;
    const qsizetype positionBefore = m_position;
    // Nothing may read the selection beyond the new end meanwhile.
    m_anchor = m_position = std::min(m_position, m_document.size());
    onDocumentChanged(change);
    emit contentsChange(int(position), int(removed), int(added));
    // Compared with what the user had, so that every move is told.
    m_anchor = anchorBefore;
    m_position = positionBefore;
    setCursor(anchorAfter, positionAfter);
}

qsizetype TTextPanel::nextCharacter(qsizetype position) const
{
    const QStringView text(m_document.text());
    if (position >= text.size())
        return text.size();
    int length = 1;
    codePointAt(text, position, &length);
    position += length;
    // Combining marks go with the letter before them.
    while (position < text.size() && isMark(codePointAt(text, position, &length)))
        position += length;
    return position;
}

qsizetype TTextPanel::previousCharacter(qsizetype position) const
{
    const QStringView text(m_document.text());
    for (;;) {
        if (position <= 0)
            return 0;
        --position;
        if (position > 0 && text[position].isLowSurrogate() && text[position - 1].isHighSurrogate())
            --position;
        if (position == 0 || !isMark(codePointAt(text, position)))
            return position;
    }
}

qsizetype TTextPanel::nextWord(qsizetype position) const
{
    const QStringView text(m_document.text());
    const qsizetype size = text.size();
    if (position < size && text[position] == u'\n')
        return position + 1;
    qsizetype at = position;
    while (at < size && isWordCharacter(text, at))
        ++at;
    while (at < size && !isWordCharacter(text, at) && text[at] != u'\n')
        ++at;
    return at == position ? nextCharacter(position) : at;
}

qsizetype TTextPanel::previousWord(qsizetype position) const
{
    const QStringView text(m_document.text());
    if (position > 0 && text[position - 1] == u'\n')
        return position - 1;
    qsizetype at = position;
    while (at > 0 && !isWordCharacter(text, at - 1) && text[at - 1] != u'\n')
        --at;
    while (at > 0 && isWordCharacter(text, at - 1))
        --at;
    return at == position ? previousCharacter(position) : at;
}

qsizetype TTextPanel::verticalMove(qsizetype position, qint64 lines)
{
    LinePos at = linePosOf(position);
    QTextLayout layout;
    if (m_goalX < 0) {
        layoutLine(layout, at, false);
        m_goalX = layout.lineAt(0).cursorToX(int(position - lineStart(at)));
    }
    if (!moveLines(at, lines) && lines > 0 && at == linePosOf(position))
        return position;
    return positionAtX(at, m_goalX);
}

bool TTextPanel::handleMove(QKeyEvent *event)
{
    using SK = QKeySequence::StandardKey;
    struct Move
    {
        SK move;
        SK select;
        int what;
    };
    enum {
        NextChar,
        PreviousChar,
        NextWord,
        PreviousWord,
        LineStart,
        LineEnd,
        NextLine,
        PreviousLine,
        NextPage,
        PreviousPage,
        ParagraphStart,
        ParagraphEnd,
        DocumentStart,
        DocumentEnd
    };
    static constexpr Move kMoves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, NextChar},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, PreviousChar},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, NextWord},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, PreviousWord},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, LineStart},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, LineEnd},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, NextLine},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, PreviousLine},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, NextPage},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, PreviousPage},
        {QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock, ParagraphStart},
        {QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock, ParagraphEnd},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, DocumentStart},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, DocumentEnd},
    };
    for (const Move &move : kMoves) {
        const bool select = event->matches(move.select);
        if (!select && !event->matches(move.move))
            continue;
        const qsizetype from = m_position;
        qsizetype to = from;
        bool vertical = false;
        switch (move.what) {
        case NextChar:
            to = hasSelection() && !select ? selectionEnd() : nextCharacter(from);
            break;
        case PreviousChar:
            to = hasSelection() && !select ? SelStart() : previousCharacter(from);
            break;
        case NextWord:
            to = nextWord(from);
            break;
        case PreviousWord:
            to = previousWord(from);
            break;
        case LineStart:
            to = lineStart(linePosOf(from));
            break;
        case LineEnd:
            to = lastOnLine(linePosOf(from));
            break;
        case NextLine:
        case PreviousLine:
            to = verticalMove(from, move.what == NextLine ? 1 : -1);
            vertical = true;
            break;
        case NextPage:
        case PreviousPage: {
            const int page = (move.what == NextPage ? 1 : -1) * std::max(1, visibleLines() - 1);
            to = verticalMove(from, page);
            LinePos top = m_top;
            moveLines(top, page);
            setTop(top);
            vertical = true;
            break;
        }
        case ParagraphStart:
            to = m_document.paragraphStart(m_document.paragraphAt(from));
            break;
        case ParagraphEnd:
            to = m_document.paragraphEnd(m_document.paragraphAt(from));
            break;
        case DocumentStart:
            to = 0;
            break;
        case DocumentEnd:
            to = m_document.size();
            break;
        }
        m_document.closeUndoStep();
        setCursor(select ? m_anchor : to, to, vertical);
        ensureCaretVisible();
        if (select)
            copyToSelectionClipboard();
        return true;
    }
    return false;
}

bool TTextPanel::handleEdit(QKeyEvent *event)
{
    const bool control = event->modifiers() & Qt::ControlModifier;
    if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (event->matches(QKeySequence::Redo)) {
        redo();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        deleteSelectionOr(previousWord(m_position), m_position, EditKind::Other);
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        deleteSelectionOr(m_position, nextWord(m_position), EditKind::Other);
    } else if (event->key() == Qt::Key_Backspace && !control) {
        // One code point, so that a letter can lose its accent mark.
        const QStringView text(m_document.text());
        qsizetype from = std::max<qsizetype>(m_position - 1, 0);
        if (from > 0 && text[from].isLowSurrogate() && text[from - 1].isHighSurrogate())
            --from;
        deleteSelectionOr(from, m_position, EditKind::Backspace);
    } else if (event->matches(QKeySequence::Delete)) {
        deleteSelectionOr(m_position, nextCharacter(m_position), EditKind::Delete);
    } else if (event->matches(QKeySequence::InsertParagraphSeparator) ||
               event->matches(QKeySequence::InsertLineSeparator)) {
        insertText(u"\n"_s, EditKind::Other);
    } else {
        return false;
    }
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
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier))
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.isPrint() || c.isSurrogate() || c.category() == QChar::Other_Format;
    });
}

} // namespace

void TTextPanel::keyPressEvent(QKeyEvent *event)
{
    // Tab is never typed, even with no other control to move the focus to.
    const bool control = event->modifiers() & Qt::ControlModifier;
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && !control) {
        event->ignore();
        return;
    }
    if (handleMove(event) || handleEdit(event)) {
        event->accept();
        return;
    }
    if (isTypedText(event)) {
        insertText(event->text(), EditKind::Typing);
        event->accept();
        return;
    }
    event->ignore();
}

bool TTextPanel::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // The panel's own keys come first, before any shortcut of the window.
        auto *key = static_cast<QKeyEvent *>(event);
        static constexpr QKeySequence::StandardKey kOwnKeys[] = {QKeySequence::Undo,
                                                                 QKeySequence::Redo,
                                                                 QKeySequence::Cut,
                                                                 QKeySequence::Copy,
                                                                 QKeySequence::Paste,
                                                                 QKeySequence::SelectAll,
                                                                 QKeySequence::Delete,
                                                                 QKeySequence::DeleteStartOfWord,
                                                                 QKeySequence::DeleteEndOfWord,
                                                                 QKeySequence::MoveToNextWord,
                                                                 QKeySequence::MoveToPreviousWord,
                                                                 QKeySequence::SelectNextWord,
                                                                 QKeySequence::SelectPreviousWord,
                                                                 QKeySequence::MoveToStartOfDocument,
                                                                 QKeySequence::MoveToEndOfDocument,
                                                                 QKeySequence::SelectStartOfDocument,
                                                                 QKeySequence::SelectEndOfDocument};
        if (isTypedText(key) || std::any_of(std::begin(kOwnKeys), std::end(kOwnKeys),
                                            [key](QKeySequence::StandardKey k) { return key->matches(k); })) {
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
    const QStringView text(m_document.text());
    qsizetype from = position;
    qsizetype to = position;
    if (unit == Unit::Paragraph) {
        const qsizetype paragraph = m_document.paragraphAt(position);
        from = m_document.paragraphStart(paragraph);
        to = std::min(m_document.paragraphEnd(paragraph) + 1, m_document.size());
    } else if (unit == Unit::Word) {
        qsizetype at = position;
        if ((at >= text.size() || !isWordCharacter(text, at)) && at > 0 && isWordCharacter(text, at - 1))
            --at;
        if (at < text.size() && isWordCharacter(text, at)) {
            from = to = at;
            while (from > 0 && isWordCharacter(text, from - 1))
                --from;
            while (to < text.size() && isWordCharacter(text, to))
                ++to;
        } else if (at < text.size() && text[at] != u'\n') {
            from = at;
            to = nextCharacter(at);
        }
    }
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
    if (!m_preedit.isEmpty())
        QGuiApplication::inputMethod()->commit();
    const QPoint point = event->position().toPoint();
    const qsizetype position = hitTest(point);
    m_document.closeUndoStep();
    if (event->button() == Qt::LeftButton) {
        if (m_tripleClickTimer.isActive() &&
            (point - m_tripleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
            m_dragUnit = Unit::Paragraph;
            selectUnitAt(position, m_dragUnit, false);
        } else if (event->modifiers() & Qt::ShiftModifier) {
            m_dragUnit = Unit::Character;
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
    if (point.y() < 0 || point.y() >= viewport()->height())
        m_autoScrollTimer.start(50, this);
    else
        m_autoScrollTimer.stop();
    extendSelectionTo(hitTest(point));
}

void TTextPanel::mouseReleaseEvent(QMouseEvent *event)
{
    m_autoScrollTimer.stop();
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        copyToSelectionClipboard();
    }
}

void TTextPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    m_dragUnit = Unit::Word;
    selectUnitAt(hitTest(event->position().toPoint()), m_dragUnit, false);
    m_dragging = true;
    m_tripleClickPoint = event->position().toPoint();
    m_tripleClickTimer.start(QApplication::doubleClickInterval(), this);
}

void TTextPanel::copyToSelectionClipboard()
{
    PanelClipboard *clipboard = panelClipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setSelectionText(selectedText());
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
    const auto add = [menu](const char *name, QKeySequence::StandardKey key, bool enabled) {
        QAction *action = menu->addAction(QString());
        action->setObjectName(QLatin1StringView(name));
        action->setShortcut(key);
        action->setEnabled(enabled);
        return action;
    };
    const bool selection = hasSelection();
    connect(add("edit-undo", QKeySequence::Undo, m_document.canUndo()), &QAction::triggered, this,
            &TTextPanel::undo);
    connect(add("edit-redo", QKeySequence::Redo, m_document.canRedo()), &QAction::triggered, this,
            &TTextPanel::redo);
    menu->addSeparator();
    connect(add("edit-cut", QKeySequence::Cut, selection), &QAction::triggered, this, &TTextPanel::cut);
    connect(add("edit-copy", QKeySequence::Copy, selection), &QAction::triggered, this, &TTextPanel::copy);
    connect(add("edit-paste", QKeySequence::Paste, true), &QAction::triggered, this, &TTextPanel::paste);
    connect(add("edit-delete", QKeySequence::Delete, selection), &QAction::triggered, this,
            [this] { insertText(QString(), EditKind::Other); });
    menu->addSeparator();
    connect(add("select-all", QKeySequence::SelectAll, !m_document.text().isEmpty()), &QAction::triggered,
            this, &TTextPanel::selectAll);
    TranslateEditMenu(menu);
    return menu;
}

void TTextPanel::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu();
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
    if (pal.color(QPalette::Base) == window)
        return;
    pal.setColor(QPalette::Base, window);
    setPalette(pal);
}

void TTextPanel::inputMethodEvent(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        if (event->replacementLength() > 0 && !hasSelection()) {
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
    m_preedit = event->preeditString();
    m_preeditAttributes = event->attributes();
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
    const qsizetype from = std::max(m_document.paragraphStart(paragraph), m_position - kSurroundingText);
    const qsizetype to = std::min(m_document.paragraphEnd(paragraph), m_position + kSurroundingText);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return caretRect().translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return int(m_position - from);
    case Qt::ImAnchorPosition:
        return int(std::clamp(m_anchor, from, to) - from);
    case Qt::ImSurroundingText:
        return m_document.text().mid(from, to - from);
    case Qt::ImCurrentSelection: {
        const qsizetype start = std::max<qsizetype>(SelStart(), from);
        const qsizetype end = std::min<qsizetype>(selectionEnd(), to);
        return end > start ? m_document.text().mid(start, end - start) : QString();
    }
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}
