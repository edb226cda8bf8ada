#include "PanelDocument.h"

#include "LineBreaks.h"

#include <algorithm>
#include <bit>
#include <numeric>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Undo keeps whole texts for whole-text writes; past this many characters
// of history the oldest steps go (the last one always stays), so that mixing
// a 10 MB text over and over does not eat the machine's memory, and the
// memory of a dropped text serves the next one without fresh pages.
constexpr qsizetype kHistoryChars = qsizetype(16) << 20;

qsizetype charsOf(const QString &a, const QString &b)
{
    return a.size() + b.size();
}

} // namespace

PanelDocument::PanelDocument() : m_starts{0}
{
}

qsizetype PanelDocument::paragraphEnd(qsizetype paragraph) const
{
    const std::size_t next = std::size_t(paragraph) + 1;
    return next < m_starts.size() ? m_starts[next] - 1 : m_text.size();
}

qsizetype PanelDocument::paragraphAt(qsizetype position) const
{
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), position);
    return qsizetype(after - m_starts.begin()) - 1;
}

PanelDocument::ParagraphChange PanelDocument::replace(qsizetype position, qsizetype length,
                                                      const QString &text, EditKind kind, Selection before)
{
    Edit edit{position, m_text.mid(position, length), text, before, kind};
    const ParagraphChange change = apply(position, length, text);
    record(std::move(edit));
    return change;
}

std::optional<PanelDocument::ParagraphChange> PanelDocument::setText(const QString &text, Selection before)
{
    if (text == m_text)
        return std::nullopt;
    // The look for CR rides along with the look for LF, the only pass over a
    // new text besides the comparison.
    QString adopted = text;
    if (indexParagraphs(adopted, m_spareStarts)) {
        adopted = WithLineFeeds(text);
        if (adopted == m_text)
            return std::nullopt;
        indexParagraphs(adopted, m_spareStarts);
    }
    const ParagraphChange change{0, paragraphCount(), qsizetype(m_spareStarts.size())};
    Edit edit{0, m_text, adopted, before, EditKind::Other};
    m_text = adopted;
    // The index of the text before keeps its memory for the next one.
    m_starts.swap(m_spareStarts);
    record(std::move(edit));
    return change;
}

PanelDocument::Step PanelDocument::undo()
{
    if (m_undo.empty())
        return {};
    Edit edit = std::move(m_undo.back());
    m_undo.pop_back();
    Step step{apply(edit.position, edit.inserted.size(), edit.removed), edit.position, edit.inserted.size(),
              edit.removed.size(), edit.before};
    m_redo.push_back(std::move(edit));
    m_mergeable = false;
    return step;
}

PanelDocument::Step PanelDocument::redo()
{
    if (m_redo.empty())
        return {};
    Edit edit = std::move(m_redo.back());
    m_redo.pop_back();
    const qsizetype end = edit.position + edit.inserted.size();
    Step step{apply(edit.position, edit.removed.size(), edit.inserted),
              edit.position,
              edit.removed.size(),
              edit.inserted.size(),
              {end, end}};
    m_undo.push_back(std::move(edit));
    m_mergeable = false;
    return step;
}

PanelDocument::ParagraphChange PanelDocument::apply(qsizetype position, qsizetype length, const QString &text)
{
    if (position == 0 && length == m_text.size()) {
        // A whole-text write shares the caller's string instead of copying.
        const qsizetype removed = paragraphCount();
        m_text = text;
        reindex();
        return {0, removed, paragraphCount()};
    }

    const qsizetype first = paragraphAt(position);
    const qsizetype last = paragraphAt(position + length);
    m_text.replace(position, length, text);

    // Paragraph starts inside the replaced range go, later ones move along,
    // and the inserted text brings its own.
    auto from = std::lower_bound(m_starts.begin(), m_starts.end(), position + 1);
    auto to = std::upper_bound(from, m_starts.end(), position + length);
    from = m_starts.erase(from, to);
    const qsizetype delta = text.size() - length;
    for (auto it = from; it != m_starts.end(); ++it)
        *it += delta;
    std::vector<qsizetype> inserted;
    for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1))
        inserted.push_back(position + at + 1);
    m_starts.insert(from, inserted.begin(), inserted.end());
    return {first, last - first + 1, qsizetype(inserted.size()) + 1};
}

void PanelDocument::reindex()
{
    indexParagraphs(m_text, m_starts);
}

bool PanelDocument::indexParagraphs(const QString &text, std::vector<qsizetype> &starts)
{
    starts.assign(1, 0);
    const char16_t *units = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    bool carriageReturn = false;
    qsizetype i = 0;
#ifdef __SSE2__
    // Eight characters at a time: a search call per line costs far more on a
    // text of short lines.
    const __m128i lineFeed = _mm_set1_epi16(short(u'\n'));
    const __m128i cr = _mm_set1_epi16(short(u'\r'));
    __m128i crSeen = _mm_setzero_si128();
    for (; i + 8 <= size; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
        crSeen = _mm_or_si128(crSeen, _mm_cmpeq_epi16(chunk, cr));
        auto mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(chunk, lineFeed)));
        while (mask) {
            const int bit = std::countr_zero(mask);
            starts.push_back(i + bit / 2 + 1);
            mask &= ~(3u << bit);
        }
    }
    carriageReturn = _mm_movemask_epi8(crSeen) != 0;
#endif
    for (; i < size; ++i) {
        if (units[i] == u'\n')
            starts.push_back(i + 1);
        carriageReturn = carriageReturn || units[i] == u'\r';
    }
    return carriageReturn;
}

void PanelDocument::record(Edit edit)
{
    m_historyChars -=
        std::accumulate(m_redo.begin(), m_redo.end(), qsizetype(0),
                        [](qsizetype sum, const Edit &e) { return sum + charsOf(e.removed, e.inserted); });
    m_redo.clear();

    Edit *last = m_mergeable && !m_undo.empty() && m_undo.back().kind == edit.kind ? &m_undo.back() : nullptr;
    bool merged = false;
    if (last) {
        switch (edit.kind) {
        case EditKind::Typing:
            if (edit.removed.isEmpty() && edit.position == last->position + last->inserted.size()) {
                last->inserted += edit.inserted;
                merged = true;
            }
            break;
        case EditKind::Backspace:
            if (last->inserted.isEmpty() && edit.inserted.isEmpty() &&
                edit.position + edit.removed.size() == last->position) {
                last->removed.prepend(edit.removed);
                last->position = edit.position;
                merged = true;
            }
            break;
        case EditKind::Delete:
            if (last->inserted.isEmpty() && edit.inserted.isEmpty() && edit.position == last->position) {
                last->removed += edit.removed;
                merged = true;
            }
            break;
        case EditKind::Other:
            break;
        }
    }
    m_historyChars += charsOf(edit.removed, edit.inserted);
    if (!merged)
        m_undo.push_back(std::move(edit));
    m_mergeable = true;
    trimHistory();
}

void PanelDocument::trimHistory()
{
    qsizetype dropped = 0;
    while (m_historyChars > kHistoryChars && qsizetype(m_undo.size()) > dropped + 1) {
        m_historyChars -=
            charsOf(m_undo[std::size_t(dropped)].removed, m_undo[std::size_t(dropped)].inserted);
        ++dropped;
    }
    m_undo.erase(m_undo.begin(), m_undo.begin() + dropped);
}
