#include "ShortSequences.h"

#include <cstdint>

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#define WIRULAK_SHORT_SEQUENCES_X86 1
#endif

namespace paste {

namespace {

#if WIRULAK_SHORT_SEQUENCES_X86

// Each of the 32 bytes widened to a unit: ASCII stays, a two-byte lead takes
// its continuation (the next unit) in, and the continuations are squeezed
// out. A block with anything else, or a lead and its continuation out of
// step, is left to the general decoder, from its first byte.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) const char *
decodeAvx512(const char *p, const char *end, char16_t *&out, bool &nulOrCr)
{
    const __m512i ascii = _mm512_set1_epi16(0x80);
    const __m512i twoBits = _mm512_set1_epi16(0xC0);
    const __m512i threeBits = _mm512_set1_epi16(0xE0);
    const __m512i continuationTag = _mm512_set1_epi16(0x80);
    const __m512i leadTag = _mm512_set1_epi16(0xC0);
    // C0 and C1 would only start an overlong form of an ASCII character.
    const __m512i smallestLead = _mm512_set1_epi16(0xC2);
    const __m512i fiveBits = _mm512_set1_epi16(0x1F);
    const __m512i sixBits = _mm512_set1_epi16(0x3F);
    const __m512i cr = _mm512_set1_epi16('\r');
    char16_t *o = out;
    bool special = false;
    // The byte after the block is looked at too: the last lead's continuation.
    while (end - p > 32) {
        const __m512i units = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
        const __mmask32 asciiLanes = _mm512_cmplt_epu16_mask(units, ascii);
        const __mmask32 nulOrCrLanes =
            _mm512_cmpeq_epi16_mask(units, _mm512_setzero_si512()) | _mm512_cmpeq_epi16_mask(units, cr);
        if (asciiLanes == 0xFFFFFFFFu) {
            _mm512_storeu_si512(o, units);
            special = special || nulOrCrLanes != 0;
            o += 32;
            p += 32;
            continue;
        }
        const __mmask32 continuations =
            _mm512_cmpeq_epi16_mask(_mm512_and_si512(units, twoBits), continuationTag);
        const __mmask32 leads = _mm512_cmpeq_epi16_mask(_mm512_and_si512(units, threeBits), leadTag) &
                                _mm512_cmpge_epu16_mask(units, smallestLead);
        const std::uint64_t continuationAfter = (static_cast<unsigned char>(p[32]) & 0xC0) == 0x80;
        if ((asciiLanes | continuations | leads) != 0xFFFFFFFFu ||
            std::uint64_t(leads) << 1 != (std::uint64_t(continuations) | continuationAfter << 32))
            break;
        const __m512i next =
            _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1)));
        const __m512i pairs = _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(units, fiveBits), 6),
                                              _mm512_and_si512(next, sixBits));
        const __mmask32 kept = ~continuations;
        // Squeezed in a register and stored whole: the units past the kept
        // ones are overwritten by the next block, and the room covers them,
        // as no block gives more units than it has bytes.
        _mm512_storeu_si512(o,
                            _mm512_maskz_compress_epi16(kept, _mm512_mask_blend_epi16(leads, units, pairs)));
        special = special || nulOrCrLanes != 0;
        o += _mm_popcnt_u32(kept);
        p += 32 + (leads >> 31);
    }
    out = o;
    nulOrCr = nulOrCr || special;
    return p;
}

// Each unit becomes two bytes, its lead and its continuation, of which an
// ASCII unit keeps only the first; the bytes kept are squeezed together.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi2,popcnt"))) const char16_t *
encodeAvx512(const char16_t *p, const char16_t *end, char *&out)
{
    const __m512i ascii = _mm512_set1_epi16(0x80);
    const __m512i twoBytes = _mm512_set1_epi16(0x800);
    const __m512i leadTag = _mm512_set1_epi16(0xC0);
    const __m512i continuationTag = _mm512_set1_epi16(0x80);
    const __m512i sixBits = _mm512_set1_epi16(0x3F);
    char *o = out;
    while (end - p >= 32) {
        const __m512i units = _mm512_loadu_si512(p);
        if (_mm512_cmpge_epu16_mask(units, twoBytes) != 0)
            break;
        const __mmask32 asciiLanes = _mm512_cmplt_epu16_mask(units, ascii);
        if (asciiLanes == 0xFFFFFFFFu) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o),
                                _mm512_maskz_cvtepi16_epi8(~__mmask32(0), units));
            o += 32;
            p += 32;
            continue;
        }
        // Little-endian: the lead in the low byte, written first.
        const __m512i pairs = _mm512_or_si512(
            _mm512_or_si512(_mm512_srli_epi16(units, 6), leadTag),
            _mm512_slli_epi16(_mm512_or_si512(_mm512_and_si512(units, sixBits), continuationTag), 8));
        const __m512i bytes = _mm512_mask_blend_epi16(asciiLanes, pairs, units);
        const std::uint64_t kept =
            _pdep_u64(~std::uint64_t(asciiLanes), 0xAAAAAAAAAAAAAAAAull) | 0x5555555555555555ull;
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(kept, bytes));
        o += _mm_popcnt_u64(kept);
        p += 32;
    }
    out = o;
    return p;
}

bool haveAvx512()
{
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
               __builtin_cpu_supports("popcnt");
    }();
    return have;
}

#endif

} // namespace

const char *decodeShortSequences(const char *from, const char *end, char16_t *&out, bool &nulOrCr)
{
#if WIRULAK_SHORT_SEQUENCES_X86
    if (haveAvx512())
        return decodeAvx512(from, end, out, nulOrCr);
#else
    (void)out;
    (void)nulOrCr;
#endif
    (void)end;
    return from;
}

const char16_t *encodeShortSequences(const char16_t *from, const char16_t *end, char *&out)
{
#if WIRULAK_SHORT_SEQUENCES_X86
    if (haveAvx512())
        return encodeAvx512(from, end, out);
#else
    (void)out;
#endif
    (void)end;
    return from;
}

} // namespace paste
