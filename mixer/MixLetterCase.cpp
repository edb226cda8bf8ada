#include "MixLetterCase.h"

#include "MixKernels.h"
#include "MixParity.h"

#include <algorithm>

std::string MixLetterCase(std::string_view text, std::uint32_t seed)
{
    const auto mixBytes = MixInternal::mixKernels().front().bytes;
    std::string result;
#if defined(__cpp_lib_string_resize_and_overwrite)
    // The mix writes the result straight into the new string, unfilled. The
    // room is made first: GCC 12's library gives a string grown out of its
    // inline buffer here the length of its new capacity.
    result.reserve(text.size());
    result.resize_and_overwrite(text.size(), [&](char *out, std::size_t size) {
        mixBytes(text.data(), out, size, seed);
        return size;
    });
#else
    // A std::string cannot be made without filling it, and filling the whole
    // result before the mix would cost a pass over memory of its own. Grown a
    // chunk at a time instead, each chunk is filled just before the mix
    // overwrites it, while it is still in the cache. The generator's state
    // after one chunk's draws seeds the mix of the next.
    constexpr std::size_t kChunk = 16 * 1024;
    result.reserve(text.size());
    for (std::size_t done = 0; done < text.size(); done += kChunk) {
        const std::size_t count = std::min(kChunk, text.size() - done);
        result.append(count, '\0');
        mixBytes(text.data() + done, result.data() + done, count, seed);
        seed = MixInternal::stateAfter(seed, kChunk);
    }
#endif
    return result;
}

void MixPanelText(char16_t *text, std::size_t length, std::uint32_t seed) noexcept
{
    MixInternal::mixKernels().front().units(text, length, seed);
}
