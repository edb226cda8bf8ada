#pragma once

#include "LineCounts.h"
#include "PanelDocument.h"

#include <QFont>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QTextLayout>

#include <array>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

// How the panel's text falls into lines, with no widget: each paragraph wraps
// on its own at the width, from its cached width per character, and only what
// is shown is laid out by Qt's text engine. Lines are counted from a
// paragraph's length until it has been wrapped, so that a text of millions of
// letters shows at once; the counts become exact a slice at a time.
class PanelLayout
{
public:
    // A visual line: a paragraph and the line within its wrap.
    struct LinePos
    {
        qsizetype paragraph = 0;
        qsizetype line = 0;
        friend bool operator==(LinePos, LinePos) = default;
    };

    // The width is asked for whenever lines are wrapped: the widget's
    // viewport can change it between two resize events.
    PanelLayout(const PanelDocument &document, std::function<qreal()> width);
    ~PanelLayout();

    // The font, measured when first needed; the counts are made afresh.
    void setFont(const QFont &font);
    const QFont &font() const { return metrics().font; }
    int lineHeight() const { return metrics().lineHeight; }
    qreal advance(char32_t c) const;
    qreal width() const { return m_width(); }

    // Called when a paragraph's count has changed, for the scroll bar.
    void setCountChanged(std::function<void()> countChanged) { m_countChanged = std::move(countChanged); }

    // Every paragraph counted afresh from its length.
    void resetLineCounts();
    // The counts follow a change of the document's paragraphs; true when
    // they were counted afresh from the first changed paragraph on, rather
    // than changed in place.
    bool documentChanged(const PanelDocument::ParagraphChange &change);
    // Makes estimated counts exact from the first changed paragraph on, for
    // about sliceNs; true once all are exact.
    bool refineSome(qint64 sliceNs);

    // Where a paragraph's lines start, as offsets into it.
    const std::vector<int> &wrapOf(qsizetype paragraph) const;
    qsizetype lineCount(qsizetype paragraph) const { return qsizetype(wrapOf(paragraph).size()); }
    bool hasLines() const { return m_lines.size() != 0; }
    qint64 totalLines() const { return m_lines.total(); }
    // The visual line's number from the top of the text.
    qint64 visualLine(LinePos at) const { return m_lines.before(at.paragraph) + at.line; }
    LinePos lineAtVisual(qint64 visual) const;
    LinePos linePosOf(qsizetype position) const;
    // Moves by lines through exact wraps; false when it stopped at an end.
    bool moveLines(LinePos &at, qint64 delta) const;
    qsizetype lineStart(LinePos at) const;
    qsizetype lineEnd(LinePos at) const;
    // The last position a caret can take on a visual line, and the one
    // nearest to x there.
    qsizetype lastOnLine(LinePos at) const;
    qsizetype positionAtX(LinePos at, qreal x) const;

    // Text an input method is composing at the caret, shown within its line.
    struct Preedit
    {
        qsizetype position = 0;
        QString text;
        QList<QInputMethodEvent::Attribute> attributes;
    };
    // Lays out one visual line for drawing or measuring.
    void layoutLine(QTextLayout &layout, LinePos at, const Preedit *preedit = nullptr) const;

private:
    void wrapInto(qsizetype start, qsizetype end, std::vector<int> &starts) const;
    // Counts a paragraph's lines from its length, before it is wrapped.
    int estimate(qsizetype length, qreal &lineChars) const;
    // The same for the paragraphs from first on, one after the other.
    auto estimator(qsizetype first) const;
    void setLineCount(qsizetype paragraph, int count) const;

    // The font's measures, taken when first needed: the panel is made with
    // the default font and gets its own right after.
    struct Metrics
    {
        explicit Metrics(const QFont &panelFont);
        QFont font;
        QFontMetricsF measure;
        int lineHeight;
        qreal averageAdvance;
        std::array<float, 128> ascii; // -1: measured as any other character
        std::vector<float> bmp;
    };
    const Metrics &metrics() const;

    const PanelDocument &m_document;
    std::function<qreal()> m_width;
    std::function<void()> m_countChanged;
    QFont m_font;
    mutable std::unique_ptr<Metrics> m_metrics;
    mutable LineCounts m_lines;
    qsizetype m_refineFrom = 0;
    mutable std::unordered_map<qsizetype, std::vector<int>> m_wraps;
};
