#include "MixLetterCase.h"

#include "MixKernels.h"

std::string MixLetterCase(std::string_view text, std::uint32_t seed)
{
    std::string result(text.size(), '\0');
    MixInternal::mixKernels().front().bytes(text.data(), result.data(), text.size(), seed);
    return result;
}

void MixPanelText(char16_t *text, std::size_t length, std::uint32_t seed) noexcept
{
    MixInternal::mixKernels().front().units(text, length, seed);
}
