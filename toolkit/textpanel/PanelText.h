#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <vector>

// The panel's characters in one buffer with a gap where the last edit was,
// and a count of line feeds per block of the buffer summed in a Fenwick
// tree. Typing at one place moves nothing but the gap's edge, an edit far
// away moves the text between once, and finding a paragraph by its number
// or a position's paragraph costs a walk down the tree and a scan of one
// block, however many paragraphs there are.
//
// Reading is logically const: a view of a range moves the gap out of it,
// and the whole text moves the gap to the end.
class PanelText
{
public:
    qsizetype size() const { return m_buffer.size() - m_gapLength; }
    char16_t at(qsizetype position) const
    {
        return m_buffer.constData()[position < m_gapStart ? position : position + m_gapLength].unicode();
    }

    // The range [from, to) in one piece, valid until the next call of a
    // non-const function or of view() or whole(); costs at most a copy of
    // the range or moving the gap by to - from.
    QStringView view(qsizetype from, qsizetype to) const;
    QString mid(qsizetype from, qsizetype length) const;
    // The whole text, sharing the buffer: an edit while a copy of it lives
    // copies the text first.
    const QString &whole() const;

    // Takes over a text; its line feeds are counted in one pass.
    void adopt(QString text);
    // Gives the buffer away, leaving the text empty.
    QString take();
    void replace(qsizetype position, qsizetype length, QStringView text);

    // Calls rewrite(piece, length) on the text a piece of about `piece`
    // units at a time, in order, in place, never between the halves of a
    // surrogate pair; the rewrite keeps the length. Then compare(was, now,
    // offset) sees each piece before and after, and says whether it changed
    // more than the case of letters, which could have moved line feeds.
    template <typename Rewrite, typename Compare>
    void rewriteInPlace(qsizetype piece, Rewrite rewrite, Compare compare)
    {
        const qsizetype total = size();
        // The pieces stop at the gap, which moves only if it parts a pair.
        if (m_gapStart > 0 && m_gapStart < total && QChar::isHighSurrogate(at(m_gapStart - 1)) &&
            QChar::isLowSurrogate(at(m_gapStart)))
            whole();
        char16_t *units = reinterpret_cast<char16_t *>(m_buffer.data());
        std::vector<char16_t> was(std::size_t(std::min(total, piece)));
        for (qsizetype from = 0; from < total;) {
            qsizetype to = std::min(total, from + piece);
            if (from < m_gapStart)
                to = std::min(to, m_gapStart);
            if (to < total && to != m_gapStart && QChar::isHighSurrogate(at(to - 1)) && to - 1 > from)
                --to;
            char16_t *start = units + physical(from);
            const qsizetype length = to - from;
            std::copy(start, start + length, was.begin());
            rewrite(start, length);
            if (compare(QStringView(was.data(), length), QStringView(start, length), from))
                recount(physical(from), physical(from) + length);
            from = to;
        }
    }

    // Gets the gap ready for an edit at position a step of at most `units`
    // at a time, roomy and there, so that the first key after the caret has
    // jumped far costs what any key costs; true once it is.
    bool prepareEditAt(qsizetype position, qsizetype units);

    qsizetype lineFeeds() const { return m_lineFeeds; }
    // The line feeds before a position.
    qsizetype lineFeedsBefore(qsizetype position) const;
    // The position just after the n-th line feed, counted from 1; 0 for 0.
    qsizetype afterLineFeed(qsizetype n) const;
    // The first line feed at or after a position, or the size.
    qsizetype nextLineFeed(qsizetype from) const;

private:
    qsizetype physical(qsizetype position) const
    {
        return position < m_gapStart ? position : position + m_gapLength;
    }
    void moveGap(qsizetype position) const;
    void growGap(qsizetype needed);
    // Counts the line feeds of every block that meets the buffer's range
    // [from, to) afresh.
    void recount(qsizetype from, qsizetype to) const;
    qsizetype countText(qsizetype from, qsizetype to) const;
    void rebuildTree() const;
    void addToTree(std::size_t block, qsizetype delta) const;

    mutable QString m_buffer;
    mutable qsizetype m_gapStart = 0;
    mutable qsizetype m_gapLength = 0;
    mutable std::vector<qsizetype> m_blockFeeds;
    mutable std::vector<qsizetype> m_tree;
    mutable qsizetype m_lineFeeds = 0;
    // A view across the gap, copied.
    mutable QString m_copy;
};
