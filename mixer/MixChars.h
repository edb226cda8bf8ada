#pragma once

#include <cstdint>
#include <type_traits>

// Character rules every form of the mix shares.
namespace MixInternal {

constexpr bool isHighSurrogate(char16_t c) noexcept
{
    return c >= 0xD800 && c <= 0xDBFF;
}

constexpr bool isLowSurrogate(char16_t c) noexcept
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Sets an ASCII letter to lower case on an odd draw, to upper case on an even
// one; any other character comes back as it is. Bytes and UTF-16 units alike.
template <typename Char> constexpr Char setCase(Char c, int odd) noexcept
{
    const auto u = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(c));
    if (odd) {
        if (u >= 'A' && u <= 'Z')
            return static_cast<Char>(u + 0x20);
    } else if (u >= 'a' && u <= 'z') {
        return static_cast<Char>(u - 0x20);
    }
    return c;
}

} // namespace MixInternal
