#include "MixKernels.h"

#include "MixChars.h"
#include "MixParity.h"

#include <algorithm>
#include <array>
#include <bit>

// The vector kernels need GCC's or Clang's per-function targets and run-time
// CPU checks; other compilers build the portable kernel alone.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define WIRULAK_MIX_X86 1
#include <immintrin.h>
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
                        TParityStream &parities) noexcept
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

void mixBytesFrom(const char *in, char *out, std::size_t length, TParityStream &parities) noexcept
{
    for (std::size_t i = 0; i < length; i += 64) {
        const std::uint64_t odd = parities.peek();
        parities.skip(64);
        const std::size_t end = std::min<std::size_t>(length - i, 64);
        for (std::size_t j = 0; j < end; ++j)
            out[i + j] = setCase(in[i + j], static_cast<int>((odd >> j) & 1u));
    }
}

void mixUnitsFrom(char16_t *text, std::size_t i, std::size_t length, TParityStream &parities) noexcept
{
    while (i < length) {
        if (isSpecial(text[i])) {
            i = passSpecial(text, i, length, parities);
            continue;
        }
        text[i] = setCase(text[i], static_cast<int>(parities.peek() & 1u));
        parities.skip(1);
        ++i;
    }
}

void mixBytesPortable(const char *in, char *out, std::size_t length, std::uint32_t seed) noexcept
{
    TParityStream parities(seed);
    mixBytesFrom(in, out, length, parities);
}

void mixUnitsPortable(char16_t *text, std::size_t length, std::uint32_t seed) noexcept
{
    TParityStream parities(seed);
    mixUnitsFrom(text, 0, length, parities);
}

#if WIRULAK_MIX_X86

// A letter's case is its bit 0x20: cleared for upper case, set for lower case.
// Setting that bit on any character and subtracting 'a' leaves 0 to 25 exactly
// for the ASCII letters.

__attribute__((target("avx512bw"))) void mixBytesAvx512(const char *in, char *out, std::size_t length,
                                                        std::uint32_t seed) noexcept
{
    TParityStream parities(seed);
    const __m512i caseBit = _mm512_set1_epi8(0x20);
    const __m512i letterA = _mm512_set1_epi8('a');
    const __m512i letterCount = _mm512_set1_epi8(26);
    for (std::size_t i = 0; i < length; i += 64) {
        const std::size_t rest = length - i;
        // Masked loads and stores keep the last, short block inside the buffers.
        const __mmask64 live = rest >= 64 ? ~__mmask64{0} : (__mmask64{1} << rest) - 1;
        const __m512i c = _mm512_maskz_loadu_epi8(live, in + i);
        const __m512i lower = _mm512_or_si512(c, caseBit);
        const __m512i upper = _mm512_xor_si512(lower, caseBit);
        const __mmask64 letters = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(lower, letterA), letterCount);
        const __mmask64 odd = parities.peek();
        parities.skip(64);
        const __m512i mixed =
            _mm512_mask_blend_epi8(letters & odd, _mm512_mask_blend_epi8(letters, c, upper), lower);
        _mm512_mask_storeu_epi8(out + i, live, mixed);
    }
}

__attribute__((target("avx512bw"))) void mixUnitsAvx512(char16_t *text, std::size_t length,
                                                        std::uint32_t seed) noexcept
{
    TParityStream parities(seed);
    const __m512i caseBit = _mm512_set1_epi16(0x20);
    const __m512i letterA = _mm512_set1_epi16('a');
    const __m512i letterCount = _mm512_set1_epi16(26);
    const __m512i lineFeed = _mm512_set1_epi16(u'\n');
    const __m512i firstSurrogate = _mm512_set1_epi16(static_cast<short>(0xD800));
    const __m512i surrogateCount = _mm512_set1_epi16(0x800);
    std::size_t i = 0;
    while (i < length) {
        const std::size_t rest = length - i;
        const __mmask32 live = rest >= 32 ? ~__mmask32{0} : (__mmask32{1} << rest) - 1;
        const __m512i c = _mm512_maskz_loadu_epi16(live, text + i);
        const __mmask32 special =
            live & (_mm512_cmpeq_epi16_mask(c, lineFeed) |
                    _mm512_cmplt_epu16_mask(_mm512_sub_epi16(c, firstSurrogate), surrogateCount));
        // Up to the first special unit, each unit takes one draw.
        const unsigned run = special ? static_cast<unsigned>(std::countr_zero(special))
                                     : static_cast<unsigned>(std::min<std::size_t>(rest, 32));
        const __mmask32 before = run == 32 ? ~__mmask32{0} : (__mmask32{1} << run) - 1;
        const __m512i lower = _mm512_or_si512(c, caseBit);
        const __m512i upper = _mm512_xor_si512(lower, caseBit);
        const __mmask32 letters =
            before & _mm512_cmplt_epu16_mask(_mm512_sub_epi16(lower, letterA), letterCount);
        const auto odd = static_cast<__mmask32>(parities.peek());
        // Only letters can change, so only they are written back.
        _mm512_mask_storeu_epi16(text + i, letters, _mm512_mask_blend_epi16(odd, upper, lower));
        parities.skip(run);
        i += run;
        if (special)
            i = passSpecial(text, i, length, parities);
    }
}

__attribute__((target("avx2"))) void mixBytesAvx2(const char *in, char *out, std::size_t length,
                                                  std::uint32_t seed) noexcept
{
    TParityStream parities(seed);
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    const __m256i letterA = _mm256_set1_epi8('a');
    const __m256i lastLetter = _mm256_set1_epi8(25);
    // Spreads 32 parity bits over 32 bytes: byte j takes byte j / 8 of the
    // bits (the shuffle stays inside each 16-byte half), then tests bit j % 8.
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, //
                                            2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bitOfByte = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    std::size_t i = 0;
    for (; length - i >= 32; i += 32) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        const __m256i offset = _mm256_sub_epi8(_mm256_or_si256(c, caseBit), letterA);
        const __m256i letters = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, lastLetter), offset);
        const auto bits32 = static_cast<std::uint32_t>(parities.peek());
        parities.skip(32);
        const __m256i bits = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits32)), spread);
        const __m256i odd = _mm256_cmpeq_epi8(_mm256_and_si256(bits, bitOfByte), bitOfByte);
        const __m256i caseBits = _mm256_and_si256(letters, caseBit);
        const __m256i mixed =
            _mm256_or_si256(_mm256_andnot_si256(caseBits, c), _mm256_and_si256(caseBits, odd));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), mixed);
    }
    mixBytesFrom(in + i, out + i, length - i, parities);
}

__attribute__((target("avx2"))) void mixUnitsAvx2(char16_t *text, std::size_t length,
                                                  std::uint32_t seed) noexcept
{
    TParityStream parities(seed);
    const __m256i caseBit = _mm256_set1_epi16(0x20);
    const __m256i letterA = _mm256_set1_epi16('a');
    const __m256i lastLetter = _mm256_set1_epi16(25);
    const __m256i lineFeed = _mm256_set1_epi16(u'\n');
    const __m256i firstSurrogate = _mm256_set1_epi16(static_cast<short>(0xD800));
    const __m256i lastSurrogate = _mm256_set1_epi16(0x7FF);
    const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i bitOfUnit = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192,
                                                16384, static_cast<short>(0x8000));
    std::size_t i = 0;
    while (length - i >= 16) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + i));
        const __m256i surrogate = _mm256_sub_epi16(c, firstSurrogate);
        const __m256i specials =
            _mm256_or_si256(_mm256_cmpeq_epi16(c, lineFeed),
                            _mm256_cmpeq_epi16(_mm256_min_epu16(surrogate, lastSurrogate), surrogate));
        // Two mask bits per unit. Up to the first special unit, each unit takes one draw.
        const auto special = static_cast<unsigned>(_mm256_movemask_epi8(specials));
        const unsigned run = special ? static_cast<unsigned>(std::countr_zero(special)) / 2 : 16;
        const __m256i offset = _mm256_sub_epi16(_mm256_or_si256(c, caseBit), letterA);
        const __m256i letters =
            _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_min_epu16(offset, lastLetter), offset),
                             _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<short>(run)), lane));
        const auto bits16 = static_cast<std::uint16_t>(parities.peek());
        const __m256i bits = _mm256_set1_epi16(static_cast<short>(bits16));
        const __m256i odd = _mm256_cmpeq_epi16(_mm256_and_si256(bits, bitOfUnit), bitOfUnit);
        // Units from the special one on are written back as they are.
        const __m256i caseBits = _mm256_and_si256(letters, caseBit);
        const __m256i mixed =
            _mm256_or_si256(_mm256_andnot_si256(caseBits, c), _mm256_and_si256(caseBits, odd));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(text + i), mixed);
        parities.skip(run);
        i += run;
        if (special)
            i = passSpecial(text, i, length, parities);
    }
    mixUnitsFrom(text, i, length, parities);
}

#endif // WIRULAK_MIX_X86

struct TKernelList
{
    std::array<TMixKernel, 3> kernels;
    std::size_t count;
};

TKernelList findKernels() noexcept
{
    TKernelList list{};
#if WIRULAK_MIX_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        list.kernels[list.count++] = {"avx512bw", mixBytesAvx512, mixUnitsAvx512};
    if (__builtin_cpu_supports("avx2"))
        list.kernels[list.count++] = {"avx2", mixBytesAvx2, mixUnitsAvx2};
#endif
    list.kernels[list.count++] = {"portable", mixBytesPortable, mixUnitsPortable};
    return list;
}

} // namespace

std::span<const TMixKernel> mixKernels() noexcept
{
    static const TKernelList list = findKernels();
    return {list.kernels.data(), list.count};
}

} // namespace MixInternal
