#include "MixKernels.h"

#include "MixChars.h"
#include "MixParity.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

// The vector kernels need GCC's or Clang's per-function targets and run-time
// CPU checks, and 64-bit mode for pdep and pext on 64-bit masks; other
// compilers and targets build the portable kernel alone.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define WIRULAK_MIX_X86 1
// GCC 12 takes the deliberately undefined vectors inside some AVX-512
// intrinsics for uninitialized ones (fixed in GCC 13).
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#else
#define WIRULAK_MIX_X86 0
#endif

namespace MixInternal {

namespace {

// A line break or a surrogate: a unit whose draws are not simply one.
constexpr bool isSpecial(char16_t c) noexcept
{
    return c == u'\n' || (c >= 0xD800 && c <= 0xDFFF);
}

// Takes the draws of the special unit at i, which is never a letter, and
// returns the index after it.
std::size_t passSpecial(const char16_t *text, std::size_t i, std::size_t length,
                        ParityStream &parities) noexcept
{
    if (text[i] == u'\n') {
        parities.skip(2); // CR LF in the byte form
        return i + 1;
    }
    parities.skip(1);
    if (isHighSurrogate(text[i]) && i + 1 < length && isLowSurrogate(text[i + 1]))
        return i + 2; // one code point, one draw
    return i + 1;
}

// setCase without branches: the draws' parities are as good as random, so a
// branch on them would be mispredicted half of the time.
template <typename Char> Char mixedCase(Char c, std::uint64_t odd) noexcept
{
    const auto u = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(c));
    const std::uint32_t caseBit = (u | 0x20u) - 'a' < 26 ? 0x20u : 0u;
    return static_cast<Char>((u & ~caseBit) | (caseBit & static_cast<std::uint32_t>(odd << 5)));
}

void mixBytesFrom(const char *in, char *out, std::size_t length, ParityStream &parities) noexcept
{
    for (std::size_t i = 0; i < length; i += 64) {
        const std::uint64_t odd = parities.peek();
        const std::size_t end = std::min<std::size_t>(length - i, 64);
        parities.skip(static_cast<std::uint32_t>(end));
        for (std::size_t j = 0; j < end; ++j)
            out[i + j] = mixedCase(in[i + j], odd >> j);
    }
}

void mixUnitsFrom(char16_t *text, std::size_t i, std::size_t length, ParityStream &parities) noexcept
{
    while (i < length) {
        if (isSpecial(text[i])) {
            i = passSpecial(text, i, length, parities);
            continue;
        }
        text[i] = mixedCase(text[i], parities.peek());
        parities.skip(1);
        ++i;
    }
}

void mixBytesPortable(const char *in, char *out, std::size_t length, std::uint32_t seed) noexcept
{
    ParityStream parities(seed);
    mixBytesFrom(in, out, length, parities);
}

std::uint32_t mixUnitsPortable(char16_t *text, std::size_t length, std::uint32_t place) noexcept
{
    ParityStream parities = ParityStream::atPlace(place);
    mixUnitsFrom(text, 0, length, parities);
    return parities.place();
}

// A UTF-8 lead byte: the length of the character it starts, and the range its
// next byte must fall in, which leaves out overlong forms, surrogates and
// code points past U+10FFFF; length 0 for a byte that starts no character.
struct TUtf8Lead
{
    unsigned length;
    unsigned char low, high;
};

constexpr TUtf8Lead utf8Lead(unsigned char c) noexcept
{
    if (c < 0xC2 || c > 0xF4)
        return {0, 0, 0};
    if (c < 0xE0)
        return {2, 0x80, 0xBF};
    if (c < 0xF0)
        return {3, static_cast<unsigned char>(c == 0xE0 ? 0xA0 : 0x80),
                static_cast<unsigned char>(c == 0xED ? 0x9F : 0xBF)};
    return {4, static_cast<unsigned char>(c == 0xF0 ? 0x90 : 0x80),
            static_cast<unsigned char>(c == 0xF4 ? 0x8F : 0xBF)};
}

// Eight ASCII bytes, none of them a CR or an LF: each takes one draw.
constexpr bool plainAscii8(std::uint64_t bytes) noexcept
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    const auto hasZero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
    return (bytes & kHighs) == 0 && !hasZero(bytes ^ (kOnes * '\r')) && !hasZero(bytes ^ (kOnes * '\n'));
}

// Checks and mixes UTF-8 text from the character that starts at i, one
// character at a time. A CR takes both draws of its line break, so that an LF
// after it takes none.
Utf8Mixed mixUtf8From(char *text, std::size_t i, std::size_t length, ParityStream &parities,
                      bool &afterCR) noexcept
{
    while (i < length) {
        std::uint64_t eight;
        if (length - i >= 8 && (std::memcpy(&eight, text + i, 8), plainAscii8(eight))) {
            const std::uint64_t odd = parities.peek();
            parities.skip(8);
            for (std::size_t j = 0; j < 8; ++j)
                text[i + j] = mixedCase(text[i + j], odd >> j);
            afterCR = false;
            i += 8;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '\r' || (c == '\n' && !afterCR)) {
                parities.skip(2);
            } else if (c != '\n') {
                text[i] = mixedCase(text[i], parities.peek());
                parities.skip(1);
            }
            afterCR = c == '\r';
            ++i;
            continue;
        }
        const TUtf8Lead lead = utf8Lead(c);
        if (lead.length == 0)
            return {i, false};
        const std::size_t present = std::min<std::size_t>(lead.length, length - i);
        for (std::size_t k = 1; k < present; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (next < (k == 1 ? lead.low : 0x80) || next > (k == 1 ? lead.high : 0xBF))
                return {i, false};
        }
        if (present < lead.length)
            return {i, true}; // cut off by the end of the piece
        parities.skip(1);
        afterCR = false;
        i += lead.length;
    }
    return {length, true};
}

// The bytes at the end of a vector block, text[0, end), that start a
// character it does not finish: 0 to 3. The block's check has seen each of its
// bytes with those before it, not with those after, so the first of them may
// be a lead byte no character can start with (C0, F5 and up).
std::size_t unfinishedBytes(const char *text, std::size_t end) noexcept
{
    for (std::size_t k = 1; k <= 3 && k <= end; ++k) {
        const auto c = static_cast<unsigned char>(text[end - k]);
        if (c < 0x80)
            return 0;
        if (c >= 0xC0)
            return (c >= 0xF0 ? 4u : c >= 0xE0 ? 3u : 2u) > k ? k : 0;
    }
    return 0;
}

// Ends a mix whose vector blocks stopped at i, a block's end that may cut a
// character: from that character's start, with the draw its lead byte took
// given back, one character at a time. Blocks stop early at bytes that are
// not UTF-8, whose place the byte loop then finds.
Utf8Mixed finishUtf8(char *text, std::size_t i, std::size_t length, ParityStream &parities,
                     bool &afterCR) noexcept
{
    if (const std::size_t unfinished = unfinishedBytes(text, i); unfinished != 0) {
        parities.skip(ParityPeriod - 1);
        i -= unfinished;
    }
    return mixUtf8From(text, i, length, parities, afterCR);
}

Utf8Mixed mixUtf8Portable(char *text, std::size_t length, std::uint32_t &place, bool &afterCR) noexcept
{
    ParityStream parities = ParityStream::atPlace(place);
    const Utf8Mixed mixed = mixUtf8From(text, 0, length, parities, afterCR);
    place = parities.place();
    return mixed;
}

#if WIRULAK_MIX_X86

// Where to prefetch: 1 KiB ahead. Prefetches never fault, so reading ahead
// past the end of a buffer does no harm; the addresses are formed as integers
// so the pointers stay in range.
inline const void *ahead(const void *p) noexcept
{
    return reinterpret_cast<const void *>(reinterpret_cast<std::uintptr_t>(p) + 1024);
}

// A letter's case is its bit 0x20: cleared for upper case, set for lower case.
// Setting that bit on any character and subtracting 'a' leaves 0 to 25 exactly
// for the ASCII letters.

// prfchw is not checked at run time: every CPU with AVX-512 has PREFETCHW, and
// older ones take it for a no-op.
#define WIRULAK_AVX512 __attribute__((target("avx512bw,bmi2,popcnt,prfchw")))

// The mix of 64 bytes, given the parities of their draws.
WIRULAK_AVX512 inline __m512i mixBytes64(__m512i c, __mmask64 odd) noexcept
{
    const __m512i caseBit = _mm512_set1_epi8(0x20);
    const __m512i lower = _mm512_or_si512(c, caseBit);
    const __mmask64 letters =
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(lower, _mm512_set1_epi8('a')), _mm512_set1_epi8(26));
    // Every letter to lower case, then those with an even draw back to upper.
    return _mm512_mask_sub_epi8(_mm512_mask_blend_epi8(letters, c, lower), _kandn_mask64(odd, letters), lower,
                                caseBit);
}

// Mixes fewer than 64 bytes; masked loads and stores keep to the buffers.
WIRULAK_AVX512 inline void mixShortBlock(const char *in, char *out, std::size_t count,
                                         ParityStream &parities) noexcept
{
    const __mmask64 live = (__mmask64{1} << count) - 1;
    _mm512_mask_storeu_epi8(out, live, mixBytes64(_mm512_maskz_loadu_epi8(live, in), parities.peek()));
    parities.skip(static_cast<std::uint32_t>(count));
}

// The parities of the next 8 * 64 draws, 64 to a word; takes none.
WIRULAK_AVX512 inline __m512i peek8x64(const ParityStream &parities) noexcept
{
    const std::uint64_t *words = parities.cycle() + parities.place() / 64;
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(parities.place() % 64));
    const __m128i upperShift = _mm_cvtsi32_si128(static_cast<int>(63 - parities.place() % 64));
    const __m512i lower = _mm512_srl_epi64(_mm512_loadu_si512(words), shift);
    const __m512i upper = _mm512_sll_epi64(_mm512_slli_epi64(_mm512_loadu_si512(words + 1), 1), upperShift);
    return _mm512_or_si512(lower, upper);
}

// Mixes whole 64-byte blocks into a line-aligned output, the parities
// coming from odd. The hardware fetches the input and the output lines
// anyway, but late enough for a mix of a text about the size of a core's
// cache to fall well behind memcpy, which does not read its output lines:
// asking for both 1 KiB ahead closes that gap. A text far larger than the
// caches is written with streaming stores instead, which neither read the
// output lines nor push the rest out of the caches.
template <bool Streaming>
WIRULAK_AVX512 void mixBlocks(const char *in, char *out, std::size_t blocks, __mmask64 *odd) noexcept
{
    for (std::size_t block = 0; block < blocks; ++block, in += 64, out += 64) {
        __builtin_prefetch(ahead(in), 0, 3);
        const __m512i mixed = mixBytes64(_mm512_loadu_si512(in), _load_mask64(odd + block));
        if constexpr (Streaming) {
            _mm512_stream_si512(reinterpret_cast<__m512i *>(out), mixed);
        } else {
            __builtin_prefetch(ahead(out), 1, 3);
            _mm512_store_si512(out, mixed);
        }
    }
}

constexpr std::size_t kStreamingFrom = std::size_t{8} << 20;

WIRULAK_AVX512 void mixBytesAvx512(const char *in, char *out, std::size_t length, std::uint32_t seed) noexcept
{
    ParityStream parities(seed);
    // A store across two cache lines costs two, so the first block ends where
    // a line of the output begins.
    std::size_t i = std::min<std::size_t>(length, (64 - reinterpret_cast<std::uintptr_t>(out) % 64) % 64);
    mixShortBlock(in, out, i, parities);
    // The parities of up to 64 blocks come first, 8 blocks' worth to a vector
    // shift, into memory, from where a mask register loads them without
    // taking a slot on the vector ports.
    alignas(64) __mmask64 odd[64];
    while (length - i >= 64) {
        const std::size_t blocks = std::min<std::size_t>((length - i) / 64, 64);
        ParityStream upcoming = parities;
        for (std::size_t block = 0; block < blocks; block += 8, upcoming.skip(8 * 64))
            _mm512_store_si512(odd + block, peek8x64(upcoming));
        if (length >= kStreamingFrom)
            mixBlocks<true>(in + i, out + i, blocks, odd);
        else
            mixBlocks<false>(in + i, out + i, blocks, odd);
        parities.skip(static_cast<std::uint32_t>(blocks * 64));
        i += blocks * 64;
    }
    if (length >= kStreamingFrom)
        _mm_sfence(); // streaming stores are weakly ordered
    mixShortBlock(in + i, out + i, length - i, parities);
}

// The parities of at least the next 57 draws, the next in bit 0: one load at
// the byte that holds the next draw's bit (x86 is little-endian), where
// peek() takes two words and shifts both.
inline std::uint64_t peekBytes(const ParityStream &parities) noexcept
{
    std::uint64_t bits;
    std::memcpy(&bits, reinterpret_cast<const unsigned char *>(parities.cycle()) + parities.place() / 8,
                sizeof bits);
    return bits >> (parities.place() % 8);
}

// A block of 32 units, read with the lanes outside live zeroed: a zero is
// neither a letter nor a break nor a surrogate, and live says it takes no draw.
// afterHigh holds bit 0 when the unit before the block is a high surrogate; it
// comes back holding that for the block's last live unit.
//
// Line breaks take two draws each, the low half of a surrogate pair none (its
// high half takes the pair's draw). Picture two draw slots per unit: a break
// fills both (its CR's draw, then its own), a paired low half neither, any
// other unit only the upper one. Laying the draws out over the filled slots
// in order (pdep) puts each unit's own draw in its upper slot, and taking the
// upper slots (pext) gives the parities unit by unit. Breaks come too often
// and too irregularly to branch on; surrogates either hardly ever come or come
// in nearly every block, so the branch on them is well predicted, and a block
// without them, nearly every block of most texts, skips finding the pairs.
WIRULAK_AVX512 inline void mixBlock32(char16_t *text, __m512i c, __mmask32 live, __mmask32 &afterHigh,
                                      ParityStream &parities) noexcept
{
    constexpr std::uint64_t kUpperSlots = 0xAAAAAAAAAAAAAAAAull;
    constexpr std::uint64_t kLowerSlots = 0x5555555555555555ull;
    const __mmask32 lineFeeds = _mm512_cmpeq_epi16_mask(c, _mm512_set1_epi16(u'\n'));
    const __mmask32 surrogates = _mm512_cmplt_epu16_mask(
        _mm512_sub_epi16(c, _mm512_set1_epi16(static_cast<short>(0xD800))), _mm512_set1_epi16(0x800));
    std::uint64_t filled;
    if (surrogates == 0 && live == ~__mmask32{0}) {
        filled = kUpperSlots | _pdep_u64(lineFeeds, kLowerSlots);
        afterHigh = 0;
    } else {
        const __mmask32 highs = _mm512_mask_cmplt_epu16_mask(
            surrogates, _mm512_sub_epi16(c, _mm512_set1_epi16(static_cast<short>(0xD800))),
            _mm512_set1_epi16(0x400));
        const __mmask32 drawing = live & ~(surrogates & ~highs & ((highs << 1) | afterHigh));
        afterHigh = (highs & ~(live >> 1)) != 0;
        filled = _pdep_u64(drawing, kUpperSlots) | _pdep_u64(lineFeeds, kLowerSlots);
    }
    // Only a block of more than 25 breaks takes more draws than a load at
    // the byte of the first one shows.
    const auto draws = static_cast<std::uint32_t>(std::popcount(filled));
    const std::uint64_t next = draws <= 57 ? peekBytes(parities) : parities.peek();
    const auto odd = static_cast<__mmask32>(_pext_u64(_pdep_u64(next, filled), kUpperSlots));
    parities.skip(draws);

    // Only letters can change, so only they are written back: a block without
    // any leaves its cache line clean.
    const __m512i caseBit = _mm512_set1_epi16(0x20);
    const __m512i lower = _mm512_or_si512(c, caseBit);
    const __mmask32 letters =
        _mm512_cmplt_epu16_mask(_mm512_sub_epi16(lower, _mm512_set1_epi16('a')), _mm512_set1_epi16(26));
    const __m512i upper = _mm512_xor_si512(lower, caseBit);
    _mm512_mask_storeu_epi16(text, letters, _mm512_mask_mov_epi16(upper, odd, lower));
}

WIRULAK_AVX512 std::uint32_t mixUnitsAvx512(char16_t *text, std::size_t length, std::uint32_t place) noexcept
{
    ParityStream parities = ParityStream::atPlace(place);
    __mmask32 afterHigh = 0;
    // Whole cache lines in the loop: the start up to the first line boundary
    // and the end after the last one go in masked blocks.
    const std::size_t head =
        std::min<std::size_t>(length, (64 - reinterpret_cast<std::uintptr_t>(text) % 64) % 64 / 2);
    if (head != 0) {
        const auto live = static_cast<__mmask32>((1u << head) - 1);
        mixBlock32(text, _mm512_maskz_loadu_epi16(live, text), live, afterHigh, parities);
    }
    std::size_t i = head;
    for (; length - i >= 32; i += 32) {
        __builtin_prefetch(ahead(text + i), 1, 3); // as for the bytes
        mixBlock32(text + i, _mm512_loadu_si512(text + i), ~__mmask32{0}, afterHigh, parities);
    }
    if (i != length) {
        const auto live = static_cast<__mmask32>((1u << (length - i)) - 1);
        mixBlock32(text + i, _mm512_maskz_loadu_epi16(live, text + i), live, afterHigh, parities);
    }
    return parities.place();
}

// UTF-8 in blocks of 64 bytes. A block is checked whole, byte pairs and the
// bytes two and three after a lead byte, with three table lookups per byte
// (the lookup method of Keiser and Lemire, "Validating UTF-8 In Less Than One
// Instruction Per Byte"): each byte's high nibble and the previous byte's two
// nibbles pick the sets of faults their pair may show; a fault in all three
// sets is one. Only then is it mixed; a block with a fault leaves the rest to
// the byte loop, which finds where the text stops being UTF-8.
namespace Utf8Lookup {
constexpr unsigned char TooShort = 1 << 0;     // a lead byte, then no continuation byte
constexpr unsigned char TooLong = 1 << 1;      // ASCII, then a continuation byte
constexpr unsigned char Overlong3 = 1 << 2;    // E0, then 80-9F
constexpr unsigned char TooLarge = 1 << 3;     // F4 then 90-BF, or F5-FF then 90-BF
constexpr unsigned char Surrogate = 1 << 4;    // ED, then A0-BF
constexpr unsigned char Overlong2 = 1 << 5;    // C0 or C1, then a continuation byte
constexpr unsigned char TooLarge1000 = 1 << 6; // F5-FF, then 80-8F
constexpr unsigned char Overlong4 = 1 << 6;    // F0, then 80-8F
constexpr unsigned char TwoConts = 1 << 7;     // a continuation byte after one: right only where a lead byte
                                               // two or three back calls for it
constexpr unsigned char Carry = TooShort | TooLong | TwoConts; // faults that need no low nibble

// clang-format off
alignas(16) constexpr unsigned char kPreviousHigh[16] = {
    TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, // ASCII
    TwoConts, TwoConts, TwoConts, TwoConts,                                 // continuation bytes
    TooShort | Overlong2,                                                   // C0-CF
    TooShort,                                                               // D0-DF
    TooShort | Overlong3 | Surrogate,                                       // E0-EF
    TooShort | TooLarge | TooLarge1000 | Overlong4,                         // F0-FF
};
constexpr unsigned char kLarge = Carry | TooLarge | TooLarge1000;
alignas(16) constexpr unsigned char kPreviousLow[16] = {
    Carry | Overlong3 | Overlong2 | Overlong4, // _0
    Carry | Overlong2,                         // _1
    Carry, Carry,                              // _2, _3
    Carry | TooLarge,                          // _4
    kLarge, kLarge, kLarge,                    // _5 to _7
    kLarge, kLarge, kLarge, kLarge, kLarge,    // _8 to _C
    kLarge | Surrogate,                        // _D
    kLarge, kLarge,                            // _E, _F
};
constexpr unsigned char kContinuation = TooLong | Overlong2 | TwoConts;
alignas(16) constexpr unsigned char kHigh[16] = {
    TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, // ASCII
    kContinuation | Overlong3 | TooLarge1000 | Overlong4,                           // 80-8F
    kContinuation | Overlong3 | TooLarge,                                           // 90-9F
    kContinuation | Surrogate | TooLarge, kContinuation | Surrogate | TooLarge,      // A0-BF
    TooShort, TooShort, TooShort, TooShort,                                         // lead bytes
};
// clang-format on
// A block's last three bytes above these leave a character open.
alignas(64) constexpr unsigned char kOpenAbove[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF,
};
} // namespace Utf8Lookup

// The parities of a 64-byte block's own draws, bit j for byte j: drawing says
// which bytes take a draw, doubles which take two (their CR's and their own,
// as in mixBlock32, 32 bytes to a 64-bit word of slots).
__attribute__((target("bmi2,popcnt"))) inline std::uint64_t
blockParities(std::uint64_t drawing, std::uint64_t doubles, ParityStream &parities) noexcept
{
    if (drawing == ~std::uint64_t{0} && doubles == 0) {
        const std::uint64_t odd = parities.peek();
        parities.skip(64);
        return odd;
    }
    constexpr std::uint64_t kUpperSlots = 0xAAAAAAAAAAAAAAAAull;
    constexpr std::uint64_t kLowerSlots = 0x5555555555555555ull;
    std::uint64_t odd = 0;
    for (unsigned half = 0; half < 64; half += 32) {
        const std::uint64_t filled = _pdep_u64((drawing >> half) & 0xFFFFFFFFu, kUpperSlots) |
                                     _pdep_u64((doubles >> half) & 0xFFFFFFFFu, kLowerSlots);
        odd |= _pext_u64(_pdep_u64(parities.peek(), filled), kUpperSlots) << half;
        parities.skip(static_cast<std::uint32_t>(std::popcount(filled)));
    }
    return odd;
}

// blockParities without pdep and pext, which are slow on AMD's family 17h:
// runs of bytes that take one draw each, from one byte that does not to the
// next.
inline std::uint64_t blockParitiesByRuns(std::uint64_t drawing, std::uint64_t doubles,
                                         ParityStream &parities) noexcept
{
    const std::uint64_t special = ~drawing | doubles;
    std::uint64_t odd = 0;
    for (unsigned at = 0; at < 64;) {
        const unsigned run = special >> at ? static_cast<unsigned>(std::countr_zero(special >> at)) : 64 - at;
        odd |= (parities.peek() & (run == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << run) - 1)) << at;
        parities.skip(run);
        at += run;
        if (at < 64) {
            // Never a letter: only its draws count.
            parities.skip(static_cast<std::uint32_t>(((drawing >> at) & 1) + ((doubles >> at) & 1)));
            ++at;
        }
    }
    return odd;
}

// What a block's draws depend on, a bit per byte: continuation bytes take
// none, and neither does the LF of a CR LF; a CR, or an LF of its own, takes
// two. afterCR, in and out, says the byte before the block is a CR.
template <bool Pext>
__attribute__((target("bmi2,popcnt"))) inline std::uint64_t
utf8BlockParities(std::uint64_t continuations, std::uint64_t crs, std::uint64_t lfs, bool &afterCR,
                  ParityStream &parities) noexcept
{
    const std::uint64_t afterCRs = (crs << 1) | std::uint64_t{afterCR};
    afterCR = (crs >> 63) != 0;
    const std::uint64_t drawing = ~continuations & ~(lfs & afterCRs);
    const std::uint64_t doubles = crs | (lfs & ~afterCRs);
    return Pext ? blockParities(drawing, doubles, parities) : blockParitiesByRuns(drawing, doubles, parities);
}

WIRULAK_AVX512 inline __m512i lookup16(const unsigned char (&table)[16], __m512i nibbles) noexcept
{
    return _mm512_shuffle_epi8(
        _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i *>(table))), nibbles);
}

// Bytes not zero where c, after the 64 bytes previous, is not UTF-8.
WIRULAK_AVX512 inline __m512i utf8Faults64(__m512i c, __m512i previous) noexcept
{
    using namespace Utf8Lookup;
    // Lane by lane, each lane's 16 bytes with the 16 before them.
    const __m512i before = _mm512_alignr_epi64(c, previous, 6);
    const __m512i prev1 = _mm512_alignr_epi8(c, before, 15);
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i faults = _mm512_and_si512(
        _mm512_and_si512(lookup16(kPreviousHigh, _mm512_and_si512(_mm512_srli_epi16(prev1, 4), nibble)),
                         lookup16(kPreviousLow, _mm512_and_si512(prev1, nibble))),
        lookup16(kHigh, _mm512_and_si512(_mm512_srli_epi16(c, 4), nibble)));
    // Bit 7 where a lead byte two or three back calls for a continuation
    // byte, which cancels TwoConts there and stands for the fault elsewhere.
    const __m512i thirdOrFourth =
        _mm512_or_si512(_mm512_subs_epu8(_mm512_alignr_epi8(c, before, 14), _mm512_set1_epi8(0xE0 - 0x80)),
                        _mm512_subs_epu8(_mm512_alignr_epi8(c, before, 13), _mm512_set1_epi8(0xF0 - 0x80)));
    return _mm512_xor_si512(faults,
                            _mm512_and_si512(thirdOrFourth, _mm512_set1_epi8(static_cast<char>(0x80))));
}

// Checks and mixes one block; false, with nothing done, when it is not UTF-8.
WIRULAK_AVX512 inline bool mixUtf8Block64(char *text, __m512i &previous, bool &afterCR,
                                          ParityStream &parities) noexcept
{
    const __m512i c = _mm512_loadu_si512(text);
    const __mmask64 high = _mm512_movepi8_mask(c);
    if (high == 0) {
        // ASCII: wrong only after a character the block before left open.
        if (_mm512_cmpgt_epu8_mask(previous, _mm512_load_si512(Utf8Lookup::kOpenAbove)) != 0)
            return false;
    } else if (const __m512i faults = utf8Faults64(c, previous); _mm512_test_epi8_mask(faults, faults) != 0) {
        return false;
    }
    const __mmask64 continuations = high & _mm512_cmplt_epi8_mask(c, _mm512_set1_epi8(-64));
    const std::uint64_t odd =
        utf8BlockParities<true>(continuations, _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('\r')),
                                _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('\n')), afterCR, parities);
    _mm512_storeu_si512(text, mixBytes64(c, odd));
    previous = c;
    return true;
}

WIRULAK_AVX512 Utf8Mixed mixUtf8Avx512(char *text, std::size_t length, std::uint32_t &place,
                                       bool &afterCR) noexcept
{
    ParityStream parities = ParityStream::atPlace(place);
    __m512i previous = _mm512_setzero_si512(); // a piece starts at a character's start
    std::size_t i = 0;
    while (length - i >= 64 && mixUtf8Block64(text + i, previous, afterCR, parities))
        i += 64;
    const Utf8Mixed mixed = finishUtf8(text, i, length, parities, afterCR);
    place = parities.place();
    return mixed;
}

// For machines without AVX-512: the same work on 32 bytes or 16 units at a
// time, with the parities spread over the lanes by shuffles and compares.
#define WIRULAK_AVX2 __attribute__((target("avx2,bmi2,popcnt")))

// The parities of the next 4 * 64 draws, 64 to a word; takes none.
WIRULAK_AVX2 inline __m256i peek4x64(const ParityStream &parities) noexcept
{
    const std::uint64_t *words = parities.cycle() + parities.place() / 64;
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(parities.place() % 64));
    const __m128i upperShift = _mm_cvtsi32_si128(static_cast<int>(63 - parities.place() % 64));
    const __m256i lower =
        _mm256_srl_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(words)), shift);
    const __m256i upper = _mm256_sll_epi64(
        _mm256_slli_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(words + 1)), 1), upperShift);
    return _mm256_or_si256(lower, upper);
}

// 0xFF in the lanes of the ASCII letters: with the case bit set and 0x80 - 'a'
// added, exactly they land on -128 to -103 as signed bytes.
WIRULAK_AVX2 inline __m256i letterBytes32(__m256i c) noexcept
{
    const __m256i shifted =
        _mm256_add_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8(0x80 - 'a'));
    return _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 26), shifted);
}

// Sets bit 0x20 of the lanes in caseBits to the parity in odd, 0xFF for odd.
WIRULAK_AVX2 inline __m256i setCaseBits(__m256i c, __m256i caseBits, __m256i odd) noexcept
{
    return _mm256_or_si256(_mm256_andnot_si256(caseBits, c), _mm256_and_si256(caseBits, odd));
}

// The mix of 32 bytes, given the parities of their draws, bit j for byte j.
WIRULAK_AVX2 inline __m256i mixBytes32(__m256i c, std::uint32_t odd) noexcept
{
    // Spreads the parity bits over the bytes: byte j takes byte j / 8 of the
    // bits (the shuffle stays inside each 16-byte half), then tests bit j % 8.
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, //
                                            2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bitOfByte = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    const __m256i bits = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(odd)), spread);
    const __m256i oddBytes = _mm256_cmpeq_epi8(_mm256_and_si256(bits, bitOfByte), bitOfByte);
    const __m256i caseBits = _mm256_and_si256(letterBytes32(c), _mm256_set1_epi8(0x20));
    return setCaseBits(c, caseBits, oddBytes);
}

WIRULAK_AVX2 void mixBytesAvx2(const char *in, char *out, std::size_t length, std::uint32_t seed) noexcept
{
    ParityStream parities(seed);
    // As in the AVX-512 kernel: whole output lines, prefetches, and the
    // parities of up to 64 blocks in memory first.
    std::size_t i = std::min<std::size_t>(length, (32 - reinterpret_cast<std::uintptr_t>(out) % 32) % 32);
    mixBytesFrom(in, out, i, parities);
    alignas(32) std::uint32_t odd[64];
    while (length - i >= 32) {
        const std::size_t blocks = std::min<std::size_t>((length - i) / 32, 64);
        ParityStream upcoming = parities;
        for (std::size_t block = 0; block < blocks; block += 8, upcoming.skip(8 * 32))
            _mm256_store_si256(reinterpret_cast<__m256i *>(odd + block), peek4x64(upcoming));
        for (std::size_t block = 0; block < blocks; ++block, i += 32) {
            __builtin_prefetch(ahead(in + i), 0, 3);
            __builtin_prefetch(ahead(out + i), 1, 3);
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
            _mm256_store_si256(reinterpret_cast<__m256i *>(out + i), mixBytes32(c, odd[block]));
        }
        parities.skip(static_cast<std::uint32_t>(blocks * 32));
    }
    mixBytesFrom(in + i, out + i, length - i, parities);
}

// Writes back 16 units with the letters among the first count in the case
// their parities pick (bit j of odd for unit j); the rest as they were.
WIRULAK_AVX2 inline void storeLetters16(char16_t *text, __m256i c, std::uint32_t odd,
                                        std::uint32_t count) noexcept
{
    const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i bitOfUnit = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192,
                                                16384, static_cast<short>(0x8000));
    const __m256i caseBit = _mm256_set1_epi16(0x20);
    const __m256i offset = _mm256_sub_epi16(_mm256_or_si256(c, caseBit), _mm256_set1_epi16('a'));
    const __m256i letters =
        _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_min_epu16(offset, _mm256_set1_epi16(25)), offset),
                         _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<short>(count)), lane));
    const __m256i bits = _mm256_set1_epi16(static_cast<short>(static_cast<std::uint16_t>(odd)));
    const __m256i oddUnits = _mm256_cmpeq_epi16(_mm256_and_si256(bits, bitOfUnit), bitOfUnit);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(text),
                        setCaseBits(c, _mm256_and_si256(letters, caseBit), oddUnits));
}

// Line breaks and surrogates among 16 units, two mask bits per unit.
struct TSpecials16
{
    std::uint32_t lineFeeds;
    std::uint32_t surrogates;
};

WIRULAK_AVX2 inline TSpecials16 specials16(__m256i c) noexcept
{
    const __m256i surrogate = _mm256_sub_epi16(c, _mm256_set1_epi16(static_cast<short>(0xD800)));
    const __m256i surrogates =
        _mm256_cmpeq_epi16(_mm256_min_epu16(surrogate, _mm256_set1_epi16(0x7FF)), surrogate);
    return {static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(c, _mm256_set1_epi16(u'\n')))),
            static_cast<std::uint32_t>(_mm256_movemask_epi8(surrogates))};
}

// With Pext, line breaks are taken inside the vector loop as in the AVX-512
// kernel; the two mask bits a compare gives each unit already are its two
// draw slots. pext is slow on AMD's family 17h (Zen 1 and 2), where each
// break ends a run instead.
template <bool Pext>
WIRULAK_AVX2 std::uint32_t mixUnitsAvx2(char16_t *text, std::size_t length, std::uint32_t place) noexcept
{
    constexpr std::uint32_t kUpperSlots = 0xAAAAAAAAu;
    constexpr std::uint32_t kLowerSlots = 0x55555555u;
    ParityStream parities = ParityStream::atPlace(place);
    std::size_t i = 0;
    while (length - i >= 16) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + i));
        const TSpecials16 specials = specials16(c);
        if (Pext && specials.surrogates == 0) {
            const std::uint32_t filled = kUpperSlots | (specials.lineFeeds & kLowerSlots);
            const auto ownDraws = static_cast<std::uint64_t>(_pext_u32(kUpperSlots, filled));
            storeLetters16(text + i, c, static_cast<std::uint32_t>(_pext_u64(parities.peek(), ownDraws)), 16);
            parities.skip(16 + static_cast<std::uint32_t>(std::popcount(specials.lineFeeds)) / 2);
            i += 16;
            continue;
        }
        // Up to the first special unit, each unit takes one draw.
        const std::uint32_t special = specials.lineFeeds | specials.surrogates;
        const std::uint32_t run = special ? static_cast<std::uint32_t>(std::countr_zero(special)) / 2 : 16;
        storeLetters16(text + i, c, static_cast<std::uint32_t>(parities.peek()), run);
        parities.skip(run);
        i += run;
        if (special)
            i = passSpecial(text, i, length, parities);
    }
    mixUnitsFrom(text, i, length, parities);
    return parities.place();
}

WIRULAK_AVX2 inline __m256i lookup16(const unsigned char (&table)[16], __m256i nibbles) noexcept
{
    return _mm256_shuffle_epi8(
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(table))), nibbles);
}

// As utf8Faults64, on 32 bytes after the 32 bytes previous.
WIRULAK_AVX2 inline __m256i utf8Faults32(__m256i c, __m256i previous) noexcept
{
    using namespace Utf8Lookup;
    const __m256i before = _mm256_permute2x128_si256(previous, c, 0x21);
    const __m256i prev1 = _mm256_alignr_epi8(c, before, 15);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i faults = _mm256_and_si256(
        _mm256_and_si256(lookup16(kPreviousHigh, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble)),
                         lookup16(kPreviousLow, _mm256_and_si256(prev1, nibble))),
        lookup16(kHigh, _mm256_and_si256(_mm256_srli_epi16(c, 4), nibble)));
    const __m256i thirdOrFourth =
        _mm256_or_si256(_mm256_subs_epu8(_mm256_alignr_epi8(c, before, 14), _mm256_set1_epi8(0xE0 - 0x80)),
                        _mm256_subs_epu8(_mm256_alignr_epi8(c, before, 13), _mm256_set1_epi8(0xF0 - 0x80)));
    return _mm256_xor_si256(faults,
                            _mm256_and_si256(thirdOrFourth, _mm256_set1_epi8(static_cast<char>(0x80))));
}

// The sign bits of two halves of a block, as one mask.
WIRULAK_AVX2 inline std::uint64_t mask64(__m256i low, __m256i high) noexcept
{
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

// As mixUtf8Block64, in two halves; previous holds the block before's upper one.
template <bool Pext>
WIRULAK_AVX2 inline bool mixUtf8Block64Avx2(char *text, __m256i &previous, bool &afterCR,
                                            ParityStream &parities) noexcept
{
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + 32));
    if (_mm256_movemask_epi8(_mm256_or_si256(low, high)) == 0) {
        const __m256i openAbove =
            _mm256_load_si256(reinterpret_cast<const __m256i *>(Utf8Lookup::kOpenAbove + 32));
        const __m256i open = _mm256_subs_epu8(previous, openAbove);
        if (!_mm256_testz_si256(open, open))
            return false;
    } else {
        const __m256i faults = _mm256_or_si256(utf8Faults32(low, previous), utf8Faults32(high, low));
        if (!_mm256_testz_si256(faults, faults))
            return false;
    }
    const __m256i belowLeads = _mm256_set1_epi8(-64); // continuation bytes are below it, signed
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    const std::uint64_t odd = utf8BlockParities<Pext>(
        mask64(_mm256_cmpgt_epi8(belowLeads, low), _mm256_cmpgt_epi8(belowLeads, high)),
        mask64(_mm256_cmpeq_epi8(low, cr), _mm256_cmpeq_epi8(high, cr)),
        mask64(_mm256_cmpeq_epi8(low, lf), _mm256_cmpeq_epi8(high, lf)), afterCR, parities);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(text), mixBytes32(low, static_cast<std::uint32_t>(odd)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(text + 32),
                        mixBytes32(high, static_cast<std::uint32_t>(odd >> 32)));
    previous = high;
    return true;
}

template <bool Pext>
WIRULAK_AVX2 Utf8Mixed mixUtf8Avx2(char *text, std::size_t length, std::uint32_t &place,
                                   bool &afterCR) noexcept
{
    ParityStream parities = ParityStream::atPlace(place);
    __m256i previous = _mm256_setzero_si256();
    std::size_t i = 0;
    while (length - i >= 64 && mixUtf8Block64Avx2<Pext>(text + i, previous, afterCR, parities))
        i += 64;
    const Utf8Mixed mixed = finishUtf8(text, i, length, parities, afterCR);
    place = parities.place();
    return mixed;
}

#endif // WIRULAK_MIX_X86

struct TKernelList
{
    std::array<MixKernel, 4> kernels;
    std::size_t count;
};

TKernelList findKernels() noexcept
{
    TKernelList list{};
#if WIRULAK_MIX_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt"))
        list.kernels[list.count++] = {"avx512bw", mixBytesAvx512, mixUnitsAvx512, mixUtf8Avx512};
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
        __builtin_cpu_supports("popcnt")) {
        if (!__builtin_cpu_is("amdfam17h"))
            list.kernels[list.count++] = {"avx2", mixBytesAvx2, mixUnitsAvx2<true>, mixUtf8Avx2<true>};
        list.kernels[list.count++] = {"avx2-nopext", mixBytesAvx2, mixUnitsAvx2<false>, mixUtf8Avx2<false>};
    }
#endif
    list.kernels[list.count++] = {"portable", mixBytesPortable, mixUnitsPortable, mixUtf8Portable};
    return list;
}

} // namespace

std::span<const MixKernel> mixKernels() noexcept
{
    static const TKernelList list = findKernels();
    return {list.kernels.data(), list.count};
}

} // namespace MixInternal
