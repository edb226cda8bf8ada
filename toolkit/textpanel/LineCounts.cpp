#include "LineCounts.h"

#include <algorithm>

bool LineCounts::set(qsizetype paragraph, int count, bool exact)
{
    const std::size_t p = std::size_t(paragraph);
    m_exact[p] = exact;
    const int delta = count - m_counts[p];
    if (delta == 0)
        return false;
    m_counts[p] = count;
    for (std::size_t i = p; i < m_tree.size(); i |= i + 1)
        m_tree[i] += delta;
    return true;
}

qint64 LineCounts::before(qsizetype paragraph) const
{
    qint64 sum = 0;
    for (qsizetype i = paragraph - 1; i >= 0; i = (i & (i + 1)) - 1)
        sum += m_tree[std::size_t(i)];
    return sum;
}

std::pair<qsizetype, qint64> LineCounts::find(qint64 line) const
{
    const std::size_t count = m_tree.size();
    std::size_t taken = 0;
    qint64 rest = std::max<qint64>(line, 0);
    std::size_t step = 1;
    while (step * 2 <= count)
        step *= 2;
    for (; step; step /= 2) {
        if (taken + step <= count && m_tree[taken + step - 1] <= rest) {
            taken += step;
            rest -= m_tree[taken - 1];
        }
    }
    if (taken >= count)
        return {qsizetype(count) - 1, m_counts.back() - 1};
    return {qsizetype(taken), rest};
}

void LineCounts::rebuild()
{
    m_tree.assign(m_counts.begin(), m_counts.end());
    for (std::size_t i = 0; i < m_tree.size(); ++i) {
        const std::size_t parent = i | (i + 1);
        if (parent < m_tree.size())
            m_tree[parent] += m_tree[i];
    }
}
