#include "PanelText.h"

#include <algorithm>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Units per block of the line feed count: a block is scanned whole to find
// a paragraph within it.
constexpr qsizetype kBlock = 4096;

// The gap opened beyond what an edit needs. Small, because every unit of it
// is fresh memory once the text after it has moved over it; big enough that
// typing opens a gap only once in a long while.
constexpr qsizetype kGapSlack = 64 * 1024;

constexpr qsizetype kCopiedView = 4 * 1024 * 1024;

#ifdef __SSE2__
__m128i lineFeedsOf(const char16_t *at)
{
    return _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)),
                           _mm_set1_epi16(short(u'\n')));
}

// One bit per unit, at the even places.
unsigned lineFeedMask(const char16_t *at)
{
    return unsigned(_mm_movemask_epi8(lineFeedsOf(at))) & 0x5555u;
}

// The bits of such a mask, without a library call on machines the build
// does not assume have a population count instruction.
int countMask(unsigned mask)
{
    mask = (mask & 0x3333u) + ((mask >> 2) & 0x3333u);
    mask = (mask & 0x0F0Fu) + ((mask >> 4) & 0x0F0Fu);
    return int((mask & 0xFFu) + (mask >> 8));
}
#endif

qsizetype countLineFeeds(const char16_t *units, qsizetype length)
{
    qsizetype count = 0;
    qsizetype i = 0;
#ifdef __SSE2__
    // Each lane counts down by one per line feed, and is added up before it
    // could wrap around.
    while (i + 8 <= length) {
        __m128i lanes = _mm_setzero_si128();
        const qsizetype end = std::min(length, i + 8 * 0x7FFF) - 7;
        for (; i < end; i += 8)
            lanes = _mm_sub_epi16(lanes, lineFeedsOf(units + i));
        lanes = _mm_madd_epi16(lanes, _mm_set1_epi16(1));
        lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(1, 0, 3, 2)));
        lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(2, 3, 0, 1)));
        count += _mm_cvtsi128_si32(lanes);
    }
#endif
    for (; i < length; ++i)
        count += units[i] == u'\n' ? 1 : 0;
    return count;
}

// The index of the n-th line feed (from 1) in units, or length when fewer.
qsizetype nthLineFeed(const char16_t *units, qsizetype length, qsizetype n)
{
    qsizetype i = 0;
#ifdef __SSE2__
    for (; i + 8 <= length; i += 8) {
        unsigned mask = lineFeedMask(units + i);
        if (mask == 0)
            continue;
        const int here = countMask(mask);
        if (here < n) {
            n -= here;
            continue;
        }
        for (; n > 1; --n)
            mask &= mask - 1;
        return i + std::countr_zero(mask) / 2;
    }
#endif
    for (; i < length; ++i) {
        if (units[i] == u'\n' && --n == 0)
            return i;
    }
    return length;
}

} // namespace

QStringView PanelText::view(qsizetype from, qsizetype to) const
{
    if (from >= to)
        return {};
    if (m_gapLength != 0 && from < m_gapStart && m_gapStart < to) {
        // A paragraph being typed in is read again after every key: a copy
        // leaves the gap at the caret. Past a few megabytes the gap moves
        // once rather than the text being copied at every read.
        if (to - from > kCopiedView) {
            moveGap(m_gapStart - from < to - m_gapStart ? from : to);
        } else {
            m_copy.resize(to - from);
            const qsizetype split = m_gapStart - from;
            std::memcpy(m_copy.data(), m_buffer.constData() + from, std::size_t(split) * sizeof(QChar));
            std::memcpy(m_copy.data() + split, m_buffer.constData() + m_gapStart + m_gapLength,
                        std::size_t(to - m_gapStart) * sizeof(QChar));
            return m_copy;
        }
    }
    return QStringView(m_buffer.constData() + physical(from), to - from);
}

QString PanelText::mid(qsizetype from, qsizetype length) const
{
    if (length <= 0)
        return {};
    QString piece(length, Qt::Uninitialized);
    const qsizetype split = std::clamp(m_gapStart - from, qsizetype(0), length);
    const QChar *units = m_buffer.constData();
    std::memcpy(piece.data(), units + from, std::size_t(split) * sizeof(QChar));
    std::memcpy(piece.data() + split, units + from + split + m_gapLength,
                std::size_t(length - split) * sizeof(QChar));
    return piece;
}

const QString &PanelText::whole() const
{
    moveGap(size());
    if (m_gapLength != 0) {
        // Shrinking within its own memory: no copy while nobody shares it.
        m_buffer.resize(m_gapStart);
        m_gapLength = 0;
    }
    return m_buffer;
}

void PanelText::adopt(QString text)
{
    m_buffer = std::move(text);
    m_gapStart = m_buffer.size();
    m_gapLength = 0;
    m_blockFeeds.clear();
    m_tree.clear();
    m_lineFeeds = 0;
    recount(0, m_buffer.size());
}

QString PanelText::take()
{
    whole();
    QString text = std::move(m_buffer);
    adopt(QString());
    return text;
}

void PanelText::replace(qsizetype position, qsizetype length, QStringView text)
{
    moveGap(position);
    // What the edit takes joins the gap.
    m_gapLength += length;
    if (text.size() > m_gapLength)
        growGap(text.size());
    if (!text.isEmpty())
        std::memcpy(m_buffer.data() + m_gapStart, text.data(), std::size_t(text.size()) * sizeof(QChar));
    m_gapStart += text.size();
    m_gapLength -= text.size();
    recount(m_gapStart - text.size(), m_gapStart + m_gapLength);
}

bool PanelText::prepareEditAt(qsizetype position, qsizetype units)
{
    if (m_gapLength == 0) {
        // At the end a gap opens without moving any text.
        m_gapStart = size();
        growGap(0);
    }
    if (position == m_gapStart)
        return true;
    moveGap(position < m_gapStart ? std::max(position, m_gapStart - units)
                                  : std::min(position, m_gapStart + units));
    return position == m_gapStart;
}

void PanelText::moveGap(qsizetype position) const
{
    if (position == m_gapStart)
        return;
    if (m_gapLength == 0) {
        m_gapStart = position;
        return;
    }
    QChar *units = m_buffer.data();
    qsizetype from = 0;
    qsizetype to = 0;
    if (position < m_gapStart) {
        std::memmove(units + position + m_gapLength, units + position,
                     std::size_t(m_gapStart - position) * sizeof(QChar));
        from = position;
        to = m_gapStart + m_gapLength;
    } else {
        std::memmove(units + m_gapStart, units + m_gapStart + m_gapLength,
                     std::size_t(position - m_gapStart) * sizeof(QChar));
        from = m_gapStart;
        to = position + m_gapLength;
    }
    m_gapStart = position;
    recount(from, to);
}

void PanelText::growGap(qsizetype needed)
{
    const qsizetype extra = needed - m_gapLength + kGapSlack;
    const qsizetype oldEnd = m_buffer.size();
    const qsizetype after = oldEnd - (m_gapStart + m_gapLength);
    // Within the string's own spare memory, or a reallocation that moves
    // pages rather than bytes.
    m_buffer.resize(oldEnd + extra);
    QChar *units = m_buffer.data();
    std::memmove(units + m_gapStart + m_gapLength + extra, units + m_gapStart + m_gapLength,
                 std::size_t(after) * sizeof(QChar));
    m_gapLength += extra;
    recount(m_gapStart, m_buffer.size());
}

qsizetype PanelText::countText(qsizetype from, qsizetype to) const
{
    const char16_t *units = reinterpret_cast<const char16_t *>(m_buffer.constData());
    const qsizetype gapEnd = m_gapStart + m_gapLength;
    qsizetype count = 0;
    if (from < m_gapStart)
        count += countLineFeeds(units + from, std::min(to, m_gapStart) - from);
    if (to > gapEnd) {
        const qsizetype start = std::max(from, gapEnd);
        count += countLineFeeds(units + start, to - start);
    }
    return count;
}

void PanelText::recount(qsizetype from, qsizetype to) const
{
    const qsizetype end = m_buffer.size();
    const std::size_t blocks = std::size_t((end + kBlock - 1) / kBlock);
    bool grown = false;
    if (m_blockFeeds.size() < blocks) {
        m_blockFeeds.resize(blocks, 0);
        grown = true;
    }
    const std::size_t first = std::size_t(from / kBlock);
    const std::size_t last = std::min(blocks, std::size_t((to + kBlock - 1) / kBlock));
    for (std::size_t b = first; b < last; ++b) {
        const qsizetype start = qsizetype(b) * kBlock;
        const qsizetype count = countText(start, std::min(start + kBlock, end));
        const qsizetype delta = count - m_blockFeeds[b];
        if (delta == 0)
            continue;
        m_blockFeeds[b] = count;
        m_lineFeeds += delta;
        if (!grown)
            addToTree(b, delta);
    }
    if (grown)
        rebuildTree();
}

void PanelText::rebuildTree() const
{
    m_tree.assign(m_blockFeeds.begin(), m_blockFeeds.end());
    for (std::size_t i = 0; i < m_tree.size(); ++i) {
        const std::size_t parent = i | (i + 1);
        if (parent < m_tree.size())
            m_tree[parent] += m_tree[i];
    }
}

void PanelText::addToTree(std::size_t block, qsizetype delta) const
{
    for (std::size_t i = block; i < m_tree.size(); i |= i + 1)
        m_tree[i] += delta;
}

qsizetype PanelText::lineFeedsBefore(qsizetype position) const
{
    const qsizetype at = physical(position);
    const std::size_t block = std::size_t(at / kBlock);
    qsizetype count = 0;
    for (qsizetype i = qsizetype(std::min(block, m_tree.size())) - 1; i >= 0; i = (i & (i + 1)) - 1)
        count += m_tree[std::size_t(i)];
    return count + countText(qsizetype(block) * kBlock, at);
}

qsizetype PanelText::afterLineFeed(qsizetype n) const
{
    if (n <= 0)
        return 0;
    // Down the tree to the block that holds the n-th line feed.
    const std::size_t count = m_tree.size();
    std::size_t taken = 0;
    qsizetype rest = n;
    std::size_t step = std::bit_floor(std::max<std::size_t>(count, 1));
    for (; step; step /= 2) {
        if (taken + step <= count && m_tree[taken + step - 1] < rest) {
            taken += step;
            rest -= m_tree[taken - 1];
        }
    }
    if (taken >= count)
        return size();
    const char16_t *units = reinterpret_cast<const char16_t *>(m_buffer.constData());
    const qsizetype start = qsizetype(taken) * kBlock;
    const qsizetype end = std::min(start + kBlock, m_buffer.size());
    const qsizetype gapEnd = m_gapStart + m_gapLength;
    // The block's text before the gap, then after it.
    if (start < m_gapStart) {
        const qsizetype length = std::min(end, m_gapStart) - start;
        const qsizetype before = countLineFeeds(units + start, length);
        if (before >= rest)
            return start + nthLineFeed(units + start, length, rest) + 1;
        rest -= before;
    }
    const qsizetype from = std::max(start, gapEnd);
    return from + nthLineFeed(units + from, end - from, rest) + 1 - m_gapLength;
}

qsizetype PanelText::nextLineFeed(qsizetype from) const
{
    const char16_t *units = reinterpret_cast<const char16_t *>(m_buffer.constData());
    const auto find = [units](qsizetype start, qsizetype end) {
        const qsizetype at = nthLineFeed(units + start, end - start, 1);
        return start + at;
    };
    if (from < m_gapStart) {
        const qsizetype at = find(from, m_gapStart);
        if (at < m_gapStart)
            return at;
        from = m_gapStart;
    }
    return find(from + m_gapLength, m_buffer.size()) - m_gapLength;
}
