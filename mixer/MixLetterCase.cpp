#include "MixLetterCase.h"

#include "MixChars.h"
#include "MixKernels.h"
#include "MixParity.h"

#include <algorithm>

std::string MixLetterCase(std::string_view text, std::uint32_t seed)
{
    // The result is new memory, which the kernel zeroes a page at a time as
    // the mix first writes it. Mixed a piece at a time, each piece goes into
    // pages just zeroed and still in the cache, and the kernel's streaming
    // stores, meant for memory already there, never come into play. The
    // generator's state after one piece's draws seeds the mix of the next.
    constexpr std::size_t kPiece = 16 * 1024;
    const auto mixBytes = MixInternal::mixKernels().front().bytes;
    const auto mixPieces = [&](char *out, std::size_t begin, std::size_t end) {
        for (std::size_t done = begin; done < end; done += kPiece) {
            const std::size_t count = std::min(kPiece, end - done);
            mixBytes(text.data() + done, out + done, count, seed);
            seed = MixInternal::stateAfter(seed, kPiece);
        }
    };
    std::string result;
    result.reserve(text.size());
#if defined(__cpp_lib_string_resize_and_overwrite)
    // Written straight into the string, unfilled. The room is made first:
    // GCC 12's library gives a string grown out of its inline buffer here the
    // length of its new capacity.
    result.resize_and_overwrite(text.size(), [&](char *out, std::size_t size) {
        mixPieces(out, 0, size);
        return size;
    });
#else
    // A std::string cannot be made without filling it: each piece is filled
    // just before the mix overwrites it.
    for (std::size_t done = 0; done < text.size(); done += kPiece) {
        const std::size_t count = std::min(kPiece, text.size() - done);
        result.append(count, '\0');
        mixPieces(result.data(), done, done + count);
    }
#endif
    return result;
}

void MixPanelText(char16_t *text, std::size_t length, std::uint32_t seed) noexcept
{
    PanelTextMixer(seed).mix(text, length);
}

PanelTextMixer::PanelTextMixer(std::uint32_t seed) noexcept : m_place(MixInternal::firstDrawPlace(seed))
{
}

void PanelTextMixer::mix(char16_t *text, std::size_t length) noexcept
{
    if (length == 0)
        return;
    const std::size_t start = m_afterHigh && MixInternal::isLowSurrogate(text[0]) ? 1 : 0;
    m_place = MixInternal::mixKernels().front().units(text + start, length - start, m_place);
    m_afterHigh = MixInternal::isHighSurrogate(text[length - 1]);
}

Utf8TextMixer::Utf8TextMixer(std::uint32_t seed) noexcept : m_place(MixInternal::firstDrawPlace(seed))
{
}

Utf8Mixed Utf8TextMixer::mix(char *text, std::size_t length) noexcept
{
    return MixInternal::mixKernels().front().utf8(text, length, m_place, m_afterCR);
}
