#pragma once

#include <QtGlobal>

#include <utility>
#include <vector>

// How many lines each paragraph of the text panel takes: exact once the
// paragraph has been wrapped, estimated before. A Fenwick tree over the
// counts gives the line a paragraph starts on and the paragraph a line falls
// in, each in logarithmic time, so that a scroll position in a text of a
// million paragraphs costs nothing to find.
class LineCounts
{
public:
    qsizetype size() const { return qsizetype(m_counts.size()); }
    int count(qsizetype paragraph) const { return m_counts[std::size_t(paragraph)]; }
    bool exact(qsizetype paragraph) const { return m_exact[std::size_t(paragraph)]; }

    // Puts `added` estimated paragraphs, counted by estimate(paragraph), in
    // the place of `removed` from `first` on; everything when first is 0 and
    // removed the whole size.
    template <typename Estimate>
    void replace(qsizetype first, qsizetype removed, qsizetype added, Estimate estimate)
    {
        const auto at = std::ptrdiff_t(first);
        m_counts.erase(m_counts.begin() + at, m_counts.begin() + at + removed);
        m_counts.insert(m_counts.begin() + at, std::size_t(added), 1);
        m_exact.erase(m_exact.begin() + at, m_exact.begin() + at + removed);
        m_exact.insert(m_exact.begin() + at, std::size_t(added), false);
        for (qsizetype p = first; p < first + added; ++p)
            m_counts[std::size_t(p)] = estimate(p);
        rebuild();
    }

    // Sets one paragraph's count; true when the count changed.
    bool set(qsizetype paragraph, int count, bool exact);

    // The lines of the paragraphs before this one.
    qint64 before(qsizetype paragraph) const;
    qint64 total() const { return before(size()); }

    // The paragraph a line falls in and the line within it; past the end,
    // the last line of the last paragraph.
    std::pair<qsizetype, qint64> find(qint64 line) const;

private:
    void rebuild();

    std::vector<int> m_counts;
    std::vector<bool> m_exact;
    std::vector<qint64> m_tree;
};
