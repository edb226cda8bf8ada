/*
 * Applies edits to the text and turns each into an undo step that holds the other side of the
 * change. Range edits go through swapRange(), which hands back the text it took out, while
 * rewrites run piece by piece and leave a bitmap of flipped ASCII letters plus copies of the
 * pieces that changed otherwise. Undo and redo exchange a step's content with the document's, so
 * the same step then serves the opposite direction. History moves the steps between its two lists
 * and keeps the character count in pace.
 */
#include "PanelDocument.h"

#include "LineBreaks.h"

#include <algorithm>
#include <numeric>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#define WIRULAK_PANEL_AVX512 1
#endif

namespace {

// The piece a rewrite gets at a time: small enough that its copy, taken to
// see what the rewrite changed, stays in the cache.
constexpr qsizetype kRewritePiece = 64 * 1024;

bool isAsciiLetter(char16_t u)
{
    // Setting bit 0x20 maps A to Z onto a to z and leaves higher bits alone, so one range check
    // serves both cases: 'A' 0x41 becomes 0x61, while '@' 0x40 becomes 0x60, just below 'a'.
    const char16_t lower = u | 0x20;
    return lower >= u'a' && lower <= u'z';
}

// Puts `count` bits at bit `at` of flips, which may reach into the next word.
void orBits(std::vector<quint64> &flips, qsizetype at, quint64 bits, int count)
{
    flips[std::size_t(at / 64)] |= bits << (at % 64);
    // With at % 64 = 60 and count = 8, four bits land in this word and the other four, shifted
    // down by 4, in the next. At offset 0 the test fails, which also avoids an undefined shift by
    // 64.
    if (at % 64 > 64 - count)
        flips[std::size_t(at / 64) + 1] |= bits >> (64 - at % 64);
}

#if WIRULAK_PANEL_AVX512
// markCaseFlips 32 units at a time, as far as whole blocks go; the units it
// has looked at, or -1 when one differs by more than its case.
__attribute__((target("avx512f,avx512bw"))) qsizetype markCaseFlipsAvx512(const char16_t *a,
                                                                          const char16_t *b, qsizetype length,
                                                                          qsizetype offset,
                                                                          std::vector<quint64> &flips)
{
    const __m512i caseBit = _mm512_set1_epi16(0x20);
    const __m512i smallA = _mm512_set1_epi16(u'a');
    const __m512i smallZ = _mm512_set1_epi16(u'z');
    qsizetype i = 0;
    for (; i + 32 <= length; i += 32) {
        const __m512i x = _mm512_loadu_si512(a + i);
        const __m512i differ = _mm512_xor_si512(x, _mm512_loadu_si512(b + i));
        const __mmask32 changed = _mm512_test_epi16_mask(differ, differ);
        if (changed == 0)
            continue;
        const __m512i lower = _mm512_or_si512(x, caseBit);
        const __mmask32 letters =
            _mm512_cmpge_epu16_mask(lower, smallA) & _mm512_cmple_epu16_mask(lower, smallZ);
        // A difference of 0x20 alone is not enough: '@' and '`' differ by it too, but neither is a
        // letter.
        const __mmask32 flipped = _mm512_cmpeq_epi16_mask(differ, caseBit) & letters;
        if (changed & ~flipped)
            return -1;
        orBits(flips, offset + i, flipped, 32);
    }
    return i;
}

bool haveAvx512()
{
    // Asked once and remembered. The AVX-512 function is compiled for its own target, so calling
    // it on a processor without these instructions would end the program.
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    }();
    return have;
}
#endif

// Marks in flips the units where now holds was's letter in the other case;
// false when any other unit differs.
bool markCaseFlips(QStringView was, QStringView now, qsizetype offset, std::vector<quint64> &flips)
{
    const auto *a = reinterpret_cast<const char16_t *>(was.data());
    const auto *b = reinterpret_cast<const char16_t *>(now.data());
    const qsizetype length = was.size();
    const auto mark = [&](qsizetype i) {
        flips[std::size_t((offset + i) / 64)] |= quint64(1) << ((offset + i) % 64);
    };
    // The loops share i, each going on where the one before stopped: of 45 units AVX-512 takes 32,
    // SSE2 the next 8 and the plain loop the last 5. Both views must have the same length, as only
    // that of was is read.
    qsizetype i = 0;
#if WIRULAK_PANEL_AVX512
    if (haveAvx512()) {
        i = markCaseFlipsAvx512(a, b, length, offset, flips);
        if (i < 0)
            return false;
    }
#endif
#ifdef __SSE2__
    const __m128i caseBit = _mm_set1_epi16(0x20);
    // SSE2 compares signed 16-bit units by strictly greater or less, so the bounds lie one outside
    // a and z.
    const __m128i beforeA = _mm_set1_epi16(short(u'a' - 1));
    const __m128i afterZ = _mm_set1_epi16(short(u'z' + 1));
    for (; i + 8 <= length; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
        const __m128i differ = _mm_xor_si128(x, y);
        const __m128i same = _mm_cmpeq_epi16(differ, _mm_setzero_si128());
        if (_mm_movemask_epi8(same) == 0xFFFF)
            continue;
        // Units from 0x8000 on compare as negative, so never as letters.
        const __m128i lower = _mm_or_si128(x, caseBit);
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi16(lower, beforeA), _mm_cmplt_epi16(lower, afterZ));
        const __m128i flipped = _mm_and_si128(_mm_cmpeq_epi16(differ, caseBit), letter);
        if (_mm_movemask_epi8(_mm_or_si128(same, flipped)) != 0xFFFF)
            return false;
        // Packing narrows the eight 16-bit masks to bytes, and movemask then gives one bit per
        // unit. The zero upper half leaves no bits beyond the eight that orBits() is told of.
        orBits(flips, offset + i, unsigned(_mm_movemask_epi8(_mm_packs_epi16(flipped, _mm_setzero_si128()))),
               8);
    }
#endif
    for (; i < length; ++i) {
        if (a[i] == b[i])
            continue;
        if ((a[i] ^ b[i]) != 0x20 || !isAsciiLetter(a[i]))
            return false;
        mark(i);
    }
    return true;
}

// markCaseFlips() may have set bits before it met a unit it refuses. Left in place, they would
// make togglePatch() flip letters in a piece before saving it for the other direction, and redo
// would bring back wrong text.
void clearBits(std::vector<quint64> &bits, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i)
        bits[std::size_t(i / 64)] &= ~(quint64(1) << (i % 64));
}

} // namespace

qsizetype PanelDocument::Edit::chars() const
{
    if (const auto *replacement = std::get_if<Replacement>(&change))
        return replacement->text.size();
    const auto &rewrite = std::get<CaseRewrite>(change);
    // A 64-bit word of flips takes the memory of four UTF-16 characters, hence the factor 4.
    return std::accumulate(rewrite.pieces.begin(), rewrite.pieces.end(),
                           qsizetype(rewrite.caseFlips.size()) * 4,
                           [](qsizetype sum, const auto &piece) { return sum + piece.second.size(); });
}

bool PanelDocument::Replacement::absorb(const Replacement &next)
{
    if (next.kind != kind)
        return false;
    switch (kind) {
    case EditKind::Typing:
        // Only a pure insertion right at the end of the typed range joins: a step at 10 with
        // length 3 takes in a letter at 13 and grows to 4. Text that the first keystroke replaced
        // stays in the step.
        if (!next.text.isEmpty() || next.position != position + length)
            return false;
        length += next.length;
        return true;
    case EditKind::Backspace:
        // Backspace walks toward the start, so the removed text goes in front: after "c" at 7, "b"
        // at 6 fits since 6 + 1 = 7, giving "bc" at 6.
        if (length != 0 || next.length != 0 || next.position + next.text.size() != position)
            return false;
        text.prepend(next.text);
        position = next.position;
        return true;
    case EditKind::Delete:
        // Forward delete stays at one position while the text behind moves up, so removed
        // characters are appended.
        if (length != 0 || next.length != 0 || next.position != position)
            return false;
        text += next.text;
        return true;
    case EditKind::Other:
        break;
    }
    return false;
}

namespace {

std::function<void(QString &&)> &releasedTextSink()
{
    static std::function<void(QString &&)> sink;
    return sink;
}

} // namespace

void PanelDocument::setReleasedTextSink(std::function<void(QString &&)> sink)
{
    releasedTextSink() = std::move(sink);
}

void PanelDocument::History::release(Edit &edit)
{
    // Must come before the text is moved out, because chars() reads its size.
    m_chars -= edit.chars();
    auto *replacement = std::get_if<Replacement>(&edit.change);
    if (replacement && !replacement->text.isEmpty() && releasedTextSink())
        releasedTextSink()(std::move(replacement->text));
}

void PanelDocument::History::record(Edit edit, bool mayJoin)
{
    // Redo steps hold positions in the text as it was before this edit, so they cannot be applied
    // after it.
    for (Edit &e : m_redo)
        release(e);
    m_redo.clear();

    auto *last = mayJoin && !m_undo.empty() ? std::get_if<Replacement>(&m_undo.back().change) : nullptr;
    const auto *next = std::get_if<Replacement>(&edit.change);
    const qsizetype lastChars = last ? m_undo.back().chars() : 0;
    if (last && next && last->absorb(*next)) {
        // Only the growth is added. The joined edit's own selection is dropped, so undo returns to
        // the one before the first edit of the run.
        m_chars += m_undo.back().chars() - lastChars;
    } else {
        m_chars += edit.chars();
        m_undo.push_back(std::move(edit));
    }

    std::size_t dropped = 0;
    // With a budget of 10 and steps of 6, 5 and 4 characters, the first goes and 9 remain. The
    // bound on dropped spares the newest step even when it alone exceeds the budget.
    while (m_chars > m_budget && m_undo.size() > dropped + 1)
        release(m_undo[dropped++]);
    m_undo.erase(m_undo.begin(), m_undo.begin() + std::ptrdiff_t(dropped));
}

template <typename Apply> bool PanelDocument::History::step(bool undoing, Apply apply)
{
    std::vector<Edit> &from = undoing ? m_undo : m_redo;
    std::vector<Edit> &to = undoing ? m_redo : m_undo;
    if (from.empty())
        return false;
    Edit edit = std::move(from.back());
    from.pop_back();
    // The step is counted off before apply() and on again after it, because its size changes:
    // typing five letters holds none, but once undone it holds five.
    m_chars -= edit.chars();
    apply(edit);
    m_chars += edit.chars();
    to.push_back(std::move(edit));
    return true;
}

qsizetype PanelDocument::paragraphEnd(qsizetype paragraph) const
{
    return paragraph + 1 < paragraphCount() ? paragraphStart(paragraph + 1) - 1 : size();
}

QString PanelDocument::swapRange(qsizetype position, qsizetype length, QString text, ParagraphChange &change)
{
    if (position == 0 && length == size()) {
        // A whole-text write swaps strings instead of copying them.
        const qsizetype removed = paragraphCount();
        QString old = m_text.take();
        m_text.adopt(std::move(text));
        change = {0, removed, paragraphCount()};
        return old;
    }
    // Both paragraphs are looked up before the text changes, as the range is given in old
    // positions.
    const qsizetype first = paragraphAt(position);
    const qsizetype last = paragraphAt(position + length);
    QString old = m_text.mid(position, length);
    const qsizetype before = paragraphCount();
    m_text.replace(position, length, text);
    // Replacing the first three characters of "a\nb\nc" by "x" gives first 0 and last 1, and the
    // count falls from 3 to 2. So added is 2 - 3 + 1 = 0, and the change reads two paragraphs
    // removed, one added.
    const qsizetype added = paragraphCount() - before + (last - first);
    change = {first, last - first + 1, added + 1};
    return old;
}

PanelDocument::ParagraphChange PanelDocument::replace(qsizetype position, qsizetype length, QStringView text,
                                                      EditKind kind, Selection before)
{
    ParagraphChange change;
    // Braced initializers run left to right, so the size is read before swapRange() changes the
    // text, and change is filled in by the time it is returned.
    Replacement replacement{position, text.size(), swapRange(position, length, text.toString(), change),
                            kind};
    m_history.record({std::move(replacement), before}, m_mergeable);
    m_mergeable = true;
    return change;
}

std::optional<PanelDocument::ParagraphChange> PanelDocument::setText(const QString &text, Selection before)
{
    if (text == m_text.whole())
        return std::nullopt;
    QString adopted = WithLineFeeds(text);
    // A second comparison is needed only when the line breaks were converted: "a\r\nb" differs
    // from a held "a\nb" at first, but equals it once converted, and no step is recorded.
    if (!adopted.isSharedWith(text) && adopted == m_text.whole())
        return std::nullopt;
    ParagraphChange change;
    // Read before the string is moved away below.
    const qsizetype length = adopted.size();
    Replacement replacement{0, length, swapRange(0, size(), std::move(adopted), change), EditKind::Other};
    m_history.record({std::move(replacement), before}, false);
    m_mergeable = true;
    return change;
}

std::optional<PanelDocument::ParagraphChange> PanelDocument::rewrite(const Rewrite &rewrite, Selection before)
{
    CaseRewrite patch;
    patch.length = size();
    patch.caseFlips.assign(std::size_t(size() / 64 + 1), 0);
    const qsizetype paragraphs = paragraphCount();
    bool changed = false;
    m_text.rewriteInPlace(kRewritePiece, rewrite, [&](QStringView was, QStringView now, qsizetype offset) {
        // True is returned only for pieces where more than letter case changed; flipping ASCII
        // letters neither adds nor removes a line feed.
        if (was == now)
            return false;
        changed = true;
        if (markCaseFlips(was, now, offset, patch.caseFlips))
            return false;
        // More than the case changed: the piece is kept as it was.
        clearBits(patch.caseFlips, offset, offset + was.size());
        patch.pieces.emplace_back(offset, was.toString());
        return true;
    });
    if (!changed)
        return std::nullopt;
    m_history.record({std::move(patch), before}, false);
    // The next edit still gets its own step, since record() joins replacements only.
    m_mergeable = true;
    return ParagraphChange{0, paragraphs, paragraphCount()};
}

PanelDocument::ParagraphChange PanelDocument::togglePatch(CaseRewrite &rewrite)
{
    const qsizetype paragraphs = paragraphCount();
    const std::vector<quint64> &flips = rewrite.caseFlips;
    // Flipping bit 0x20 is its own inverse, so the same bitmap serves undo and redo. The offset
    // counts on from call to call and relies on the pieces coming in order.
    m_text.rewriteInPlace(
        kRewritePiece,
        [&flips, offset = qsizetype(0)](char16_t *text, qsizetype length) mutable {
            for (qsizetype i = 0; i < length; ++i) {
                const qsizetype at = offset + i;
                if (flips[std::size_t(at / 64)] >> (at % 64) & 1)
                    text[i] ^= 0x20;
            }
            offset += length;
        },
        [](QStringView, QStringView, qsizetype) { return false; });
    // Each piece trades places with the text now at its offset. A rewrite keeps the length, so the
    // offsets hold in both directions.
    for (auto &[offset, piece] : rewrite.pieces) {
        QString now = m_text.mid(offset, piece.size());
        m_text.replace(offset, piece.size(), piece);
        piece = std::move(now);
    }
    return {0, paragraphs, paragraphCount()};
}

PanelDocument::Step PanelDocument::step(bool undoing)
{
    Step result;
    const bool stepped = m_history.step(undoing, [&](Edit &edit) {
        if (auto *rewrite = std::get_if<CaseRewrite>(&edit.change)) {
            result.change = togglePatch(*rewrite);
            result.removed = result.added = rewrite->length;
            // Positions stay valid across a rewrite, so redo also shows the selection from before
            // it.
            result.selection = edit.before;
            return;
        }
        auto &replacement = std::get<Replacement>(edit.change);
        // Kept before the text is moved out, as it becomes the step's new length. Typing "abc" at
        // 10 is position 10, length 3, no text; undo turns it into length 0 with "abc", and redo
        // turns it back and puts the caret at 13.
        const qsizetype restored = replacement.text.size();
        result.position = replacement.position;
        result.removed = replacement.length;
        result.added = restored;
        replacement.text =
            swapRange(replacement.position, replacement.length, std::move(replacement.text), result.change);
        replacement.length = restored;
        const qsizetype end = replacement.position + restored;
        result.selection = undoing ? edit.before : Selection{end, end};
    });
    // Typing after an undo or redo must not grow the step now on top of the undo list. When there
    // was no step, the flag stays and the result is all zeros.
    if (stepped)
        m_mergeable = false;
    return result;
}

PanelDocument::Step PanelDocument::undo()
{
    return step(true);
}

PanelDocument::Step PanelDocument::redo()
{
    return step(false);
}
