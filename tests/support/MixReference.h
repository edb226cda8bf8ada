#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The mixes written the obvious way, one generator step per character: the
// yardstick the fast kernels are tested and timed against.
namespace MixInternal {

// Same result as MixLetterCase, from one draw of TMixRandom per byte.
std::string mixLetterCasePlain(std::string_view text, std::uint32_t seed);

// Same result as MixPanelText, from one draw of TMixRandom per draw taken;
// returns the generator's state after the last draw.
std::uint32_t mixPanelTextPlain(char16_t *text, std::size_t length, std::uint32_t seed) noexcept;

// UTF-8 text as the panel mixes it once pasted, its line breaks as written:
// the text made the panel's (UTF-16, CR LF and a lone CR made LF), mixed by
// mixPanelTextPlain, and each ASCII letter taken back from there. text must
// be UTF-8.
std::string mixUtf8Plain(std::string_view text, std::uint32_t seed);

} // namespace MixInternal
