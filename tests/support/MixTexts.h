#pragma once

#include "SplitMix64.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

// Panel texts of the kinds the mix has to be fast and right on, made from a
// fixed generator so every run of a test or a benchmark sees the same text.
// Header only: the benchmarks and the tests both include it.
namespace MixTexts {

enum class Kind {
    Polish,   // prose: ASCII and Polish letters, a break every 40-100, an emoji now and then
    Lines,    // a line break every 10 characters
    Latin1,   // units 0x80-0xFF among ASCII letters
    Cyrillic, // Cyrillic words, no ASCII letters at all
    Controls, // ASCII letters with NULs and tabs, a break every ~50
    Emoji,    // about one code point in four a surrogate pair, among ASCII letters
};

struct KindName
{
    Kind kind;
    const char *name;
};
inline constexpr KindName kinds[] = {
    {Kind::Polish, "polish"},     {Kind::Lines, "lines"},       {Kind::Latin1, "latin1"},
    {Kind::Cyrillic, "cyrillic"}, {Kind::Controls, "controls"}, {Kind::Emoji, "emoji"},
};

namespace Detail {

inline constexpr char16_t kAscii[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr char16_t kPolish[] = u"abcdefghijklmnoprstuwyzABCDEFGHIJKLMNOPRSTUWYZąćęłńóśźżĄĆĘŁŃÓŚŹŻ";

inline char16_t asciiLetter(SplitMix64 &random)
{
    return kAscii[random.below(52u)];
}

// Words of units from unit(), then what afterWord() adds, a space or a break
// after each: a break once the line holds at least minLine + random(spread)
// units.
template <typename Unit, typename AfterWord>
std::u16string words(std::size_t units, std::uint32_t minLine, std::uint32_t spread, Unit unit,
                     AfterWord afterWord)
{
    SplitMix64 random(42);
    std::u16string text;
    text.reserve(units + 16);
    std::size_t lineStart = 0;
    while (text.size() < units) {
        for (std::uint32_t n = 2 + random.below(9u); n > 0; --n)
            unit(text, random);
        afterWord(text, random);
        if (text.size() - lineStart >= minLine + random.below(spread)) {
            text += u'\n';
            lineStart = text.size();
        } else {
            text += u' ';
        }
    }
    return text;
}

template <typename Unit>
std::u16string words(std::size_t units, std::uint32_t minLine, std::uint32_t spread, Unit unit)
{
    return words(units, minLine, spread, unit, [](std::u16string &, SplitMix64 &) {});
}

inline std::u16string polish(std::size_t units)
{
    constexpr auto kPolishCount = static_cast<std::uint32_t>(std::size(kPolish) - 1);
    return words(
        units, 40, 60,
        [](std::u16string &text, SplitMix64 &random) {
            text += random.below(10u) ? kPolish[random.below(46u)] : kPolish[random.below(kPolishCount)];
        },
        [](std::u16string &text, SplitMix64 &random) {
            if (random.below(12u) == 0)
                text += u",.;!?"[random.below(5u)];
            if (random.below(400u) == 0)
                text += u"\U0001F600";
        });
}

inline std::u16string lines(std::size_t units)
{
    SplitMix64 random(42);
    std::u16string text;
    text.reserve(units + 16);
    while (text.size() < units) {
        for (int n = 0; n < 9; ++n)
            text += random.below(6u) ? kPolish[random.below(46u)] : u' ';
        text += u'\n';
    }
    return text;
}

} // namespace Detail

// units UTF-16 units of text of the given kind; the cut at the end may split
// a surrogate pair.
inline std::u16string make(Kind kind, std::size_t units)
{
    using namespace Detail;
    std::u16string text;
    switch (kind) {
    case Kind::Polish:
        text = polish(units);
        break;
    case Kind::Lines:
        text = lines(units);
        break;
    case Kind::Latin1:
        text = words(units, 40, 60, [](std::u16string &t, SplitMix64 &random) {
            t += random.below(2u) ? asciiLetter(random) : static_cast<char16_t>(0x80 + random.below(0x80u));
        });
        break;
    case Kind::Cyrillic:
        text = words(units, 40, 60, [](std::u16string &t, SplitMix64 &random) {
            t += static_cast<char16_t>(0x410 + random.below(0x40u));
            if (random.below(40u) == 0)
                t += u",.;!?"[random.below(5u)];
        });
        break;
    case Kind::Controls:
        text = words(units, 45, 10, [](std::u16string &t, SplitMix64 &random) {
            const std::uint32_t pick = random.below(8u);
            t += pick == 0 ? u'\0' : pick == 1 ? u'\t' : asciiLetter(random);
        });
        break;
    case Kind::Emoji:
        text = words(units, 40, 60, [](std::u16string &t, SplitMix64 &random) {
            if (random.below(4u) == 0) {
                const std::uint32_t emoji = 0x1F300 + random.below(0x350u) - 0x10000;
                t += static_cast<char16_t>(0xD800 + (emoji >> 10));
                t += static_cast<char16_t>(0xDC00 + (emoji & 0x3FF));
            } else {
                t += asciiLetter(random);
            }
        });
        break;
    }
    text.resize(units);
    return text;
}

} // namespace MixTexts
