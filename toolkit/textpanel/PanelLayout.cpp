#include "PanelLayout.h"

#include "TextBoundaries.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

using namespace TextBoundaries;

namespace {

// Tab stops every half inch at 96 dots per inch.
constexpr qreal kTabStop = 48;

// The most paragraphs an edit has wrapped at once.
constexpr qsizetype kWrappedAtOnce = 64;

} // namespace

PanelLayout::PanelLayout(const PanelDocument &document, std::function<qreal()> width)
    : m_document(document), m_width(std::move(width))
{
}

PanelLayout::~PanelLayout() = default;

PanelLayout::Metrics::Metrics(const QFont &panelFont)
    : font(panelFont), measure(font), lineHeight(0), averageAdvance(0), ascii{}, bmp(0x10000, -1.f)
{
    // Kerning would make a line's drawn width differ from the sum of its
    // characters' widths by which it was wrapped.
    font.setKerning(false);
    measure = QFontMetricsF(font);
    lineHeight = std::max(1, int(std::ceil(measure.height())));
    averageAdvance = std::max<qreal>(1, measure.averageCharWidth());
    // Control characters are measured only when a text has them: no font
    // has them, and Qt looks through all the system's fonts for each, which
    // took a tenth of a second of every start on Wayland.
    for (char16_t c = 0; c < ascii.size(); ++c)
        ascii[c] = (c >= u' ' && c != 0x7F) || c == u'\t' ? float(measure.horizontalAdvance(QChar(c))) : -1.f;
}

const PanelLayout::Metrics &PanelLayout::metrics() const
{
    if (!m_metrics)
        m_metrics = std::make_unique<Metrics>(m_font);
    return *m_metrics;
}

void PanelLayout::setFont(const QFont &font)
{
    m_font = font;
    m_metrics.reset();
    resetLineCounts();
}

qreal PanelLayout::advance(char32_t c) const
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

void PanelLayout::wrapInto(qsizetype start, qsizetype end, std::vector<int> &starts) const
{
    starts.assign(1, 0);
    // Offsets from here on are within the paragraph.
    const QStringView text = m_document.view(start, end);
    end -= start;
    start = 0;
    const qreal width = m_width();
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
        if (u < 0x80 && ascii[u] >= 0) {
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

const std::vector<int> &PanelLayout::wrapOf(qsizetype paragraph) const
{
    auto found = m_wraps.find(paragraph);
    if (found != m_wraps.end())
        return found->second;
    // Only the lines around the view are kept.
    if (m_wraps.size() > 512)
        m_wraps.clear();
    std::vector<int> &starts = m_wraps[paragraph];
    wrapInto(m_document.paragraphStart(paragraph), m_document.paragraphEnd(paragraph), starts);
    setLineCount(paragraph, int(starts.size()));
    return starts;
}

int PanelLayout::estimate(qsizetype length, qreal &lineChars) const
{
    // The characters a line holds on average are worked out only for a
    // paragraph that has any: the panel is made empty, before it has its font.
    if (length == 0)
        return 1;
    if (lineChars == 0)
        lineChars = std::max<qreal>(m_width(), 1) / metrics().averageAdvance;
    return int(std::clamp<qreal>(std::ceil(qreal(length) / lineChars), 1, 1 << 30));
}

auto PanelLayout::estimator(qsizetype first) const
{
    return [this, start = m_document.paragraphStart(first), lineChars = qreal(0)]() mutable {
        const qsizetype end = m_document.nextLineBreak(start);
        const qsizetype length = end - start;
        start = end + 1;
        return estimate(length, lineChars);
    };
}

void PanelLayout::resetLineCounts()
{
    m_lines.replace(0, m_lines.size(), m_document.paragraphCount(), estimator(0));
    m_wraps.clear();
    m_refineFrom = 0;
}

void PanelLayout::setLineCount(qsizetype paragraph, int count) const
{
    if (m_lines.set(paragraph, count, true) && m_countChanged)
        m_countChanged();
}

bool PanelLayout::documentChanged(const PanelDocument::ParagraphChange &change)
{
    // The paragraphs still to be counted exactly move along with the edit.
    if (change.first < m_refineFrom)
        m_refineFrom = std::max(change.first + change.added, m_refineFrom + change.added - change.removed);
    bool afresh = false;
    if (change.removed == change.added && change.added <= 8) {
        // An edit within a few paragraphs: their counts change in place.
        for (qsizetype p = change.first; p < change.first + change.added; ++p)
            m_wraps.erase(p);
    } else {
        // Anything else: the changed paragraphs are counted afresh in one pass.
        m_lines.replace(change.first, change.removed, change.added, estimator(change.first));
        m_wraps.clear();
        afresh = true;
    }
    if (change.added > kWrappedAtOnce) {
        m_refineFrom = std::min(m_refineFrom, change.first);
        return afresh;
    }
    // A few paragraphs are wrapped at once rather than by a pass in the
    // background, which would walk from them to the end of the text.
    for (qsizetype p = change.first; p < change.first + change.added; ++p)
        wrapOf(p);
    return afresh;
}

bool PanelLayout::refineSome(qint64 sliceNs)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<int> scratch;
    const qsizetype count = m_document.paragraphCount();
    qsizetype start = m_refineFrom < count ? m_document.paragraphStart(m_refineFrom) : 0;
    while (m_refineFrom < count) {
        const qsizetype p = m_refineFrom++;
        const qsizetype end = m_document.nextLineBreak(start);
        if (!m_lines.exact(p)) {
            wrapInto(start, end, scratch);
            setLineCount(p, int(scratch.size()));
        }
        start = end + 1;
        if ((m_refineFrom & 63) == 0 && timer.nsecsElapsed() > sliceNs)
            return false;
    }
    return true;
}

PanelLayout::LinePos PanelLayout::lineAtVisual(qint64 visual) const
{
    const auto [paragraph, line] = m_lines.find(visual);
    const qsizetype lines = lineCount(paragraph);
    return {paragraph, std::min<qsizetype>(line, lines - 1)};
}

PanelLayout::LinePos PanelLayout::linePosOf(qsizetype position) const
{
    const qsizetype paragraph = m_document.paragraphAt(position);
    const std::vector<int> &starts = wrapOf(paragraph);
    const qsizetype offset = position - m_document.paragraphStart(paragraph);
    const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
    return {paragraph, qsizetype(after - starts.begin()) - 1};
}

qsizetype PanelLayout::lineStart(LinePos at) const
{
    return m_document.paragraphStart(at.paragraph) + wrapOf(at.paragraph)[std::size_t(at.line)];
}

qsizetype PanelLayout::lineEnd(LinePos at) const
{
    const std::vector<int> &starts = wrapOf(at.paragraph);
    if (std::size_t(at.line) + 1 < starts.size())
        return m_document.paragraphStart(at.paragraph) + starts[std::size_t(at.line) + 1];
    return m_document.paragraphEnd(at.paragraph);
}

bool PanelLayout::moveLines(LinePos &at, qint64 delta) const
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

qsizetype PanelLayout::lastOnLine(LinePos at) const
{
    // The end of a wrapped line is the start of the next.
    const qsizetype end = lineEnd(at);
    if (std::size_t(at.line) + 1 < wrapOf(at.paragraph).size())
        return std::max(lineStart(at), m_document.around(end, previousCharacter));
    return end;
}

qsizetype PanelLayout::positionAtX(LinePos at, qreal x) const
{
    QTextLayout layout;
    layoutLine(layout, at);
    const qsizetype start = lineStart(at);
    return std::clamp(start + layout.lineAt(0).xToCursor(x), start, lastOnLine(at));
}

void PanelLayout::layoutLine(QTextLayout &layout, LinePos at, const Preedit *preedit) const
{
    const qsizetype start = lineStart(at);
    QString text = m_document.mid(start, lineEnd(at) - start);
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
    if (preedit && !preedit->text.isEmpty()) {
        const int caret = int(preedit->position - start);
        layout.setPreeditArea(caret, preedit->text);
        for (const QInputMethodEvent::Attribute &attribute : preedit->attributes) {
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
