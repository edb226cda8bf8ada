/*
 * Keeps a line count and an exact flag for each paragraph and converts between paragraph numbers
 * and line positions. The values lie in chunks, and two binary indexed trees of the same shape
 * hold sums over the chunks, one of their sizes and one of their lines, so a lookup descends a
 * tree and then works inside one chunk. A replacement runs startReplace, any number of
 * Inserter::add calls, then finishReplace; until that last step the trees lag behind the chunks,
 * so lookups in between would go wrong.
 */
#include "LineCounts.h"

#include <bit>

LineCounts::LineCounts() = default;
LineCounts::~LineCounts() = default;

// Descends the size tree by halving steps, skipping a run of chunks when its size fits into what
// is left. Chunk sizes 3, 2, 4 give the tree 3, 5, 4: for paragraph 4, the run of 5 is too large,
// the 3 is skipped, and the result is chunk 1, place 1.
std::pair<std::size_t, qsizetype> LineCounts::locate(qsizetype paragraph) const
{
    const std::size_t count = m_sizeTree.size();
    std::size_t taken = 0;
    qsizetype rest = paragraph;
    for (std::size_t step = std::bit_floor(std::max<std::size_t>(count, 1)); step; step /= 2) {
        if (taken + step <= count && m_sizeTree[taken + step - 1] <= rest) {
            taken += step;
            rest -= m_sizeTree[taken - 1];
        }
    }
    // The end of the counts is the end of the last chunk.
    if (taken == count && count != 0)
        return {count - 1, m_chunks.back().size() + rest};
    return {taken, rest};
}

int LineCounts::count(qsizetype paragraph) const
{
    const auto [chunk, at] = locate(paragraph);
    // A stored value holds the count above its lowest bit, and the exact flag in that bit.
    return int(m_chunks[chunk].get(at) >> 1);
}

bool LineCounts::exact(qsizetype paragraph) const
{
    const auto [chunk, at] = locate(paragraph);
    return m_chunks[chunk].get(at) & 1;
}

bool LineCounts::set(qsizetype paragraph, int count, bool exact)
{
    const auto [c, at] = locate(paragraph);
    Chunk &chunk = m_chunks[c];
    const int delta = count - int(chunk.get(at) >> 1);
    chunk.put(at, encode(count, exact));
    // The flag is stored by now; the trees sum only lines, so they need no change.
    if (delta == 0)
        return false;
    // Must move along with the tree, or finishReplace would add the same difference a second time.
    chunk.treeLines += delta;
    m_total += delta;
    for (std::size_t i = c; i < m_lineTree.size(); i |= i + 1)
        m_lineTree[i] += delta;
    return true;
}

qint64 LineCounts::before(qsizetype paragraph) const
{
    if (paragraph <= 0 || m_chunks.empty())
        return 0;
    if (paragraph >= m_size)
        return m_total;
    const auto [chunk, at] = locate(paragraph);
    qint64 sum = 0;
    // Each step jumps to the node that ends just before the run summed so far: for chunk 3, node 2
    // gives chunk 2 and node 1 gives chunks 0 and 1.
    for (qsizetype i = qsizetype(chunk) - 1; i >= 0; i = (i & (i + 1)) - 1)
        sum += m_lineTree[std::size_t(i)];
    return sum + m_chunks[chunk].lines(0, at);
}

std::pair<qsizetype, qint64> LineCounts::find(qint64 line) const
{
    const std::size_t chunks = m_lineTree.size();
    std::size_t taken = 0;
    qint64 rest = std::max<qint64>(line, 0);
    qsizetype paragraphs = 0;
    for (std::size_t step = std::bit_floor(std::max<std::size_t>(chunks, 1)); step; step /= 2) {
        if (taken + step <= chunks && m_lineTree[taken + step - 1] <= rest) {
            taken += step;
            rest -= m_lineTree[taken - 1];
            // Node taken - 1 covers the same chunks in both trees, so this counts the paragraphs
            // just skipped.
            paragraphs += m_sizeTree[taken - 1];
        }
    }
    if (taken < chunks) {
        const Chunk &chunk = m_chunks[taken];
        for (qsizetype i = 0; i < chunk.size(); ++i) {
            const qint64 lines = chunk.get(i) >> 1;
            if (rest < lines)
                return {paragraphs + i, rest};
            rest -= lines;
        }
    }
    const qsizetype last = m_size - 1;
    return {last, last < 0 ? 0 : qint64(count(last)) - 1};
}

// Erases the old values at once but leaves the trees alone. At least `removed` paragraphs must
// follow `first`, as the loop walks on from chunk to chunk until all are gone.
LineCounts::Inserter LineCounts::startReplace(qsizetype first, qsizetype removed)
{
    if (m_chunks.empty()) {
        m_chunks.emplace_back();
        rebuildTrees();
    }
    const auto [c, at] = locate(first);
    // Erasing after the place of the new counts leaves the place as it is.
    std::size_t chunk = c;
    qsizetype offset = at;
    for (qsizetype rest = removed; rest > 0; offset = 0) {
        Chunk &here = m_chunks[chunk];
        const qsizetype take = std::min(rest, here.size() - offset);
        here.erase(offset, offset + take);
        rest -= take;
        if (rest > 0)
            ++chunk;
    }
    // One past the last chunk erased from, so that finishReplace knows how far to look.
    m_touchedEnd = chunk + 1;
    return {this, c, at, {}, {}, false};
}

void LineCounts::Inserter::add(const std::vector<quint32> &values)
{
    if (values.empty())
        return;
    Chunk &into = counts->m_chunks[chunk];
    if (!split && into.size() + qsizetype(values.size()) <= 2 * kChunk) {
        into.insert(offset, values.begin(), values.end());
        offset += qsizetype(values.size());
        return;
    }
    // Only the first overflow cuts the chunk; later calls go on filling the new chunks, which stay
    // outside m_chunks until finishReplace so that chunk indices hold.
    if (!split) {
        // More than a chunk holds: the chunk's rest goes after new chunks.
        tail = into.cut(offset);
        split = true;
    }
    auto from = values.begin();
    while (from != values.end()) {
        // New chunks are filled to kChunk, half of what add lets a chunk grow to, which leaves
        // room for later insertions. If kChunk were 4, five values would make chunks of 4 and 1.
        if (fresh.empty() || fresh.back().size() == kChunk)
            fresh.emplace_back();
        const auto room = std::size_t(kChunk - fresh.back().size());
        const auto to = from + std::ptrdiff_t(std::min(room, std::size_t(values.end() - from)));
        fresh.back().insert(fresh.back().size(), from, to);
        from = to;
    }
}

void LineCounts::finishReplace(Inserter &insert)
{
    std::size_t end = std::max(m_touchedEnd, insert.chunk + 1);
    bool restructured = false;
    if (insert.split) {
        insert.fresh.push_back(std::move(insert.tail));
        const auto at = m_chunks.begin() + std::ptrdiff_t(insert.chunk + 1);
        // Chunks erased from behind the insertion point move back by this many.
        end += insert.fresh.size();
        m_chunks.insert(at, std::make_move_iterator(insert.fresh.begin()),
                        std::make_move_iterator(insert.fresh.end()));
        restructured = true;
    }
    // Empty chunks go, but one stays for the place of the next counts.
    for (std::size_t c = end; c-- > insert.chunk;) {
        if (m_chunks[c].size() == 0 && m_chunks.size() > 1) {
            m_chunks.erase(m_chunks.begin() + std::ptrdiff_t(c));
            --end;
            restructured = true;
        }
    }
    end = std::min(end, m_chunks.size());
    const std::size_t begin = std::min(insert.chunk, end);
    // A tree node's reach depends on its index, so once chunks have moved, the sums cannot be
    // patched.
    if (restructured) {
        rebuildTrees();
        return;
    }
    for (std::size_t c = begin; c < end; ++c) {
        Chunk &chunk = m_chunks[c];
        // treeSize and treeLines are what the trees last counted for this chunk; only the
        // difference is passed up.
        const qsizetype sizeDelta = chunk.size() - chunk.treeSize;
        const qint64 lineDelta = chunk.lines(0, chunk.size()) - chunk.treeLines;
        chunk.treeSize += sizeDelta;
        chunk.treeLines += lineDelta;
        m_size += sizeDelta;
        m_total += lineDelta;
        for (std::size_t i = c; i < m_sizeTree.size(); i |= i + 1) {
            m_sizeTree[i] += sizeDelta;
            m_lineTree[i] += lineDelta;
        }
    }
}

void LineCounts::rebuildTrees()
{
    m_sizeTree.resize(m_chunks.size());
    m_lineTree.resize(m_chunks.size());
    m_size = 0;
    m_total = 0;
    for (std::size_t c = 0; c < m_chunks.size(); ++c) {
        Chunk &chunk = m_chunks[c];
        chunk.treeSize = chunk.size();
        chunk.treeLines = chunk.lines(0, chunk.size());
        m_sizeTree[c] = chunk.treeSize;
        m_lineTree[c] = chunk.treeLines;
        m_size += chunk.treeSize;
        m_total += chunk.treeLines;
    }
    // Each node hands its sum to the next node that covers it. Going upwards, a node is complete
    // before it is passed on: sizes 3, 2, 4, 1 become 3, 5, 4, 10.
    for (std::size_t i = 0; i < m_sizeTree.size(); ++i) {
        const std::size_t parent = i | (i + 1);
        if (parent < m_sizeTree.size()) {
            m_sizeTree[parent] += m_sizeTree[i];
            m_lineTree[parent] += m_lineTree[i];
        }
    }
}
