#include "TextDecoder.h"

#include "ShortSequences.h"
#include "SpareText.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace paste {

void TextDecoder::take(Encoding encoding, QByteArrayView piece, std::size_t announced)
{
    if (!m_decoder) {
        const auto flags = QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom;
        if (encoding == Encoding::Utf8)
            m_decoder.emplace(QStringDecoder::Utf8, flags);
        else if (encoding == Encoding::Latin1)
            m_decoder.emplace(QStringDecoder::Latin1, flags);
        else
            return;
        m_utf8 = encoding == Encoding::Utf8;
        // The owner's word on the size is trusted only this far: an
        // owner announcing gigabytes and sending a few bytes must not
        // make the program reserve what it does not have. One that
        // announces nothing (xclip, a Wayland pipe) and fills its first
        // piece has more to come: room for the first step at once is only
        // address space until written, and a string that large is a
        // mapping of its own, which realloc grows without a copy, where
        // doubling from a small block would move the text at every step.
        if (announced == 0 && std::size_t(piece.size()) >= kLargePiece)
            announced = kFirstStep;
        m_announced = qsizetype(std::min(announced, kFirstStep));
    }
    if (!m_utf8) {
        decode(piece);
        return;
    }
    if (!m_carry.isEmpty()) {
        qsizetype joined = 0;
        while (joined < piece.size() && continuation(piece[joined]))
            ++joined;
        m_carry += piece.first(joined);
        if (joined == piece.size())
            return;
        decode(m_carry);
        m_carry.clear();
        piece = piece.sliced(joined);
    }
    // A sequence is at most four bytes: a start further back is whole.
    qsizetype cut = piece.size();
    for (qsizetype back = 1; back <= 4 && back <= piece.size(); ++back) {
        if (!continuation(piece[piece.size() - back])) {
            cut = piece.size() - back;
            break;
        }
    }
    decode(piece.first(cut));
    m_carry = piece.sliced(cut).toByteArray();
}

QString TextDecoder::finish()
{
    if (!m_carry.isEmpty())
        decode(m_carry);
    m_text.truncate(m_used);
    // The room grown ahead beyond a few megabytes goes back: shrinking a
    // large block moves no character.
    if (m_text.capacity() - m_used > kSlack)
        m_text.squeeze();
    return std::move(m_text);
}

// Into one string that grows by doubling, never by less: a large string
// grows in place or has its pages moved by the kernel without a copy
// (realloc), where pieces joined at the end would copy the whole text once
// more. An owner that announces no size (xclip) leaves it to grow from
// nothing. A byte gives at most one character, so the doubling stops at the
// limit: a text near the ceiling does not take twice the room it can need.
void TextDecoder::decode(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    if (m_text.isNull() && m_announced >= kSpareWorthy) {
        m_text = takeSpare();
        m_text.resize(m_text.capacity());
    }
    const qsizetype needed = m_decoder->requiredSpace(bytes.size());
    if (m_used + needed > m_text.size()) {
        const qsizetype grown = std::min(std::max(2 * m_text.size(), m_announced + 4), m_limit + 4);
        const qsizetype size = std::max(m_used + needed, grown);
        m_text.resize(size);
        adviseHugePages();
    }
    QChar *out = m_text.data() + m_used;
    if (!m_utf8) {
        notePlain(bytes);
        m_used = m_decoder->appendToBuffer(out, bytes) - m_text.constData();
        return;
    }
    // Qt's decoder takes what the fast one leaves, a stretch at a time, cut
    // before the start of a sequence.
    constexpr qsizetype kStretch = 1024;
    const char *at = bytes.begin();
    while (at != bytes.end()) {
        auto *units = reinterpret_cast<char16_t *>(out);
        bool nulOrCr = false;
        at = decodeShortSequences(at, bytes.end(), units, nulOrCr);
        m_plain = m_plain && !nulOrCr;
        out = reinterpret_cast<QChar *>(units);
        if (at == bytes.end())
            break;
        const char *stop = at + std::min<std::ptrdiff_t>(kStretch, bytes.end() - at);
        while (stop != bytes.end() && continuation(*stop))
            ++stop;
        const QByteArrayView stretch(at, stop);
        notePlain(stretch);
        out = m_decoder->appendToBuffer(out, stretch);
        at = stop;
    }
    m_used = out - m_text.constData();
}

// Both are ASCII, so the bytes tell; the look is cheap while they are in
// the cache.
void TextDecoder::notePlain(QByteArrayView bytes)
{
    m_plain = m_plain && !std::memchr(bytes.data(), '\0', std::size_t(bytes.size())) &&
              !std::memchr(bytes.data(), '\r', std::size_t(bytes.size()));
}

// A text of hundreds of megabytes is written into fresh memory: in pages of
// 2 MB the kernel faults it in a few hundred times rather than in 4 KB pages
// a hundred thousand times, which is most of the time of a huge paste on a
// virtual machine. The advice covers the string's whole mapping, or none of
// it: a mapping advised only in part is split in two, which mremap cannot
// grow, and glibc's realloc then copies the whole text to a new place at
// every growth, holding both copies meanwhile. glibc maps a large block
// whole, its header two words before the pointer it gave; where the ends
// found so fall on no page (a block in the heap, another allocator), nothing
// is advised. Only advice: where the system keeps none, nothing changes.
void TextDecoder::adviseHugePages()
{
#if defined(MADV_HUGEPAGE) && defined(__GLIBC__)
    void *block = m_text.data_ptr().d_ptr();
    const auto begin = reinterpret_cast<std::uintptr_t>(block) - 2 * sizeof(std::size_t);
    const auto end = reinterpret_cast<std::uintptr_t>(block) + ::malloc_usable_size(block);
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    if (begin % page == 0 && end % page == 0 && end - begin >= kHuge)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

} // namespace paste
