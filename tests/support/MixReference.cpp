#include "MixReference.h"

#include "MixChars.h"
#include "MixLetterCase.h"

namespace MixInternal {

std::string mixLetterCasePlain(std::string_view text, std::uint32_t seed)
{
    std::string result(text.size(), '\0');
    TMixRandom random(seed);
    for (std::size_t i = 0; i < text.size(); ++i)
        result[i] = setCase(text[i], random.Draw() & 1);
    return result;
}

std::uint32_t mixPanelTextPlain(char16_t *text, std::size_t length, std::uint32_t seed) noexcept
{
    TMixRandom random(seed);
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t c = text[i];
        if (c == u'\n') {
            // The break is CR LF in the byte form: CR takes a draw of its own.
            random.Draw();
        } else if (isHighSurrogate(c) && i + 1 < length && isLowSurrogate(text[i + 1])) {
            ++i; // one code point, one draw
        }
        text[i] = setCase(text[i], random.Draw() & 1);
    }
    return random.State();
}

} // namespace MixInternal
