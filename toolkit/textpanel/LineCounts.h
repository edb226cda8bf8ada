#pragma once

#include <QtGlobal>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

// How many lines each paragraph of the text panel takes: exact once the
// paragraph has been wrapped, estimated before. The counts lie in chunks of
// a few thousand, two bytes each unless a chunk holds a paragraph of more
// than 32767 lines; Fenwick trees over the chunks' sizes and sums give the
// line a paragraph starts on and the paragraph a line falls in. An edit
// changes one chunk and a path up each tree, so that ten million paragraphs
// cost twenty megabytes and an added line break no more than in a short text.
class LineCounts
{
public:
    LineCounts();
    ~LineCounts();

    qsizetype size() const { return m_size; }
    int count(qsizetype paragraph) const;
    bool exact(qsizetype paragraph) const;

    // Puts `added` estimated paragraphs in the place of `removed` from
    // `first` on; next() gives their counts in order.
    template <typename Next> void replace(qsizetype first, qsizetype removed, qsizetype added, Next next)
    {
        if (first == 0 && removed == m_size && added == m_size && m_size != 0) {
            // All counted afresh, as after a change of width or of every
            // letter's case: the chunks keep their memory.
            for (Chunk &chunk : m_chunks) {
                for (qsizetype i = 0; i < chunk.size(); ++i)
                    chunk.put(i, encode(next(), false));
            }
            rebuildTrees();
            return;
        }
        std::vector<quint32> counts;
        counts.reserve(std::size_t(std::min<qsizetype>(added, kChunk)));
        Inserter insert = startReplace(first, removed);
        for (qsizetype i = 0; i < added; ++i) {
            counts.push_back(encode(next(), false));
            if (qsizetype(counts.size()) == kChunk) {
                insert.add(counts);
                counts.clear();
            }
        }
        insert.add(counts);
        finishReplace(insert);
    }

    // Sets one paragraph's count; true when the count changed.
    bool set(qsizetype paragraph, int count, bool exact);

    // The lines of the paragraphs before this one.
    qint64 before(qsizetype paragraph) const;
    qint64 total() const { return m_total; }

    // The paragraph a line falls in and the line within it; past the end,
    // the last line of the last paragraph.
    std::pair<qsizetype, qint64> find(qint64 line) const;

private:
    static constexpr qsizetype kChunk = 2048;
    // Counts as count * 2 + exact, in two bytes each until one does not fit.
    struct Chunk
    {
        std::vector<quint16> narrow;
        std::vector<quint32> wide;
        bool isWide = false;
        // What the trees hold for this chunk.
        qsizetype treeSize = 0;
        qint64 treeLines = 0;

        qsizetype size() const { return qsizetype(isWide ? wide.size() : narrow.size()); }
        quint32 get(qsizetype i) const { return isWide ? wide[std::size_t(i)] : narrow[std::size_t(i)]; }

        void widen()
        {
            wide.assign(narrow.begin(), narrow.end());
            narrow = {};
            isWide = true;
        }

        void put(qsizetype i, quint32 value)
        {
            if (!isWide && value > std::numeric_limits<quint16>::max())
                widen();
            if (isWide)
                wide[std::size_t(i)] = value;
            else
                narrow[std::size_t(i)] = quint16(value);
        }

        template <typename It> void insert(qsizetype at, It from, It to)
        {
            if (!isWide &&
                std::any_of(from, to, [](quint32 v) { return v > std::numeric_limits<quint16>::max(); }))
                widen();
            if (isWide)
                wide.insert(wide.begin() + at, from, to);
            else
                narrow.insert(narrow.begin() + at, from, to);
        }

        void erase(qsizetype from, qsizetype to)
        {
            if (isWide)
                wide.erase(wide.begin() + from, wide.begin() + to);
            else
                narrow.erase(narrow.begin() + from, narrow.begin() + to);
        }

        // The entries from `from` on, taken out.
        Chunk cut(qsizetype from)
        {
            Chunk tail;
            tail.isWide = isWide;
            if (isWide)
                tail.wide.assign(wide.begin() + from, wide.end());
            else
                tail.narrow.assign(narrow.begin() + from, narrow.end());
            erase(from, size());
            return tail;
        }

        qint64 lines(qsizetype from, qsizetype to) const
        {
            qint64 sum = 0;
            if (isWide) {
                for (qsizetype i = from; i < to; ++i)
                    sum += wide[std::size_t(i)] >> 1;
            } else {
                for (qsizetype i = from; i < to; ++i)
                    sum += narrow[std::size_t(i)] >> 1;
            }
            return sum;
        }
    };

    // Where new counts go while a replacement is made.
    struct Inserter
    {
        LineCounts *counts;
        std::size_t chunk;
        qsizetype offset;
        std::vector<Chunk> fresh;
        Chunk tail;
        bool split;
        void add(const std::vector<quint32> &values);
    };

    static quint32 encode(int count, bool exact) { return quint32(count) << 1 | (exact ? 1u : 0u); }

    Inserter startReplace(qsizetype first, qsizetype removed);
    void finishReplace(Inserter &insert);
    // The chunk that holds a paragraph, and its place there.
    std::pair<std::size_t, qsizetype> locate(qsizetype paragraph) const;
    void rebuildTrees();

    std::vector<Chunk> m_chunks;
    std::vector<qsizetype> m_sizeTree;
    std::vector<qint64> m_lineTree;
    qsizetype m_size = 0;
    qint64 m_total = 0;
    // Past the last chunk a replacement took counts from.
    std::size_t m_touchedEnd = 0;
};
