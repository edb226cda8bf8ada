#include "MixLetterCase.h"

#include <type_traits>

namespace {

constexpr bool isHighSurrogate(char16_t c) noexcept
{
    return c >= 0xD800 && c <= 0xDBFF;
}

constexpr bool isLowSurrogate(char16_t c) noexcept
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Sets the case of an ASCII letter by the parity of the draw; any other
// character comes back as it is. Works for bytes and UTF-16 units alike.
template <typename Char> constexpr Char setCase(Char c, int draw) noexcept
{
    const auto u = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(c));
    if (draw & 1) {
        if (u >= 'A' && u <= 'Z')
            return static_cast<Char>(u + 0x20);
    } else if (u >= 'a' && u <= 'z') {
        return static_cast<Char>(u - 0x20);
    }
    return c;
}

} // namespace

std::string MixLetterCase(std::string_view text, std::uint32_t seed)
{
    std::string result(text.size(), '\0');
    TMixRandom random(seed);
    for (std::size_t i = 0; i < text.size(); ++i)
        result[i] = setCase(text[i], random.Draw());
    return result;
}

void MixPanelText(char16_t *text, std::size_t length, std::uint32_t seed) noexcept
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
        text[i] = setCase(text[i], random.Draw());
    }
}
