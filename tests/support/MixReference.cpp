/*
 * Chooses each character's case from the lowest bit of one generator draw, in text order, so the
 * result depends on the seed and on how many draws came before. The UTF-8 mix has no drawing rule
 * of its own: it decodes to UTF-16, runs the panel mix over that, and copies the ASCII results
 * back through a table of byte positions.
 */
#include "MixReference.h"

#include "MixChars.h"
#include "MixLetterCase.h"

#include <cassert>
#include <vector>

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
        // A break thus uses two draws, this one and the one below: "a\nb" takes four in all.
        // Leaving one out would shift the case of everything after it.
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

std::string mixUtf8Plain(std::string_view text, std::uint32_t seed)
{
    // The panel's units, and for each the byte of text it came from.
    std::u16string panel;
    // Runs parallel to panel, one entry per UTF-16 unit, so a surrogate pair has to push its byte
    // position twice.
    std::vector<std::size_t> from;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        assert(i + length <= text.size());
        // The mask strips the length bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. C4 85 gives 4, then 4 << 6 | 5 = 0x105.
        std::uint32_t point = length == 1 ? c : c & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k)
            point = point << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        from.push_back(i);
        if (point == '\r') {
            panel += u'\n';
            // Skips the LF of a CR LF, so that both bytes become a single unit, recorded at the
            // CR.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (point >= 0x10000) {
            panel += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
            // The low ten bits are the same with or without 0x10000 subtracted. U+1F600 becomes
            // D83D DE00.
            panel += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
            from.push_back(i);
        } else {
            panel += static_cast<char16_t>(point);
        }
        i += length;
    }
    mixPanelTextPlain(panel.data(), panel.size(), seed);
    std::string mixed(text);
    // An ASCII unit came from exactly one byte, so it can be written back in place and the length
    // never changes. Breaks are skipped because a unit LF may stand for a CR in the text.
    for (std::size_t unit = 0; unit < panel.size(); ++unit)
        if (panel[unit] < 0x80 && panel[unit] != u'\n')
            mixed[from[unit]] = static_cast<char>(panel[unit]);
    return mixed;
}

} // namespace MixInternal
