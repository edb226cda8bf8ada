#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The generator behind every mix: a 32-bit linear congruential generator.
// Its whole state is one unsigned 32-bit value, so a mix is reproducible
// from its seed alone.
class TMixRandom
{
public:
    static constexpr std::uint32_t Multiplier = 22695477u;
    static constexpr std::uint32_t Increment = 1u;

    // Seeds the generator: the state becomes the seed, all 32 bits of it.
    explicit constexpr TMixRandom(std::uint32_t seed) noexcept : m_state(seed) {}

    // Advances the state and returns its bits 16 to 30: a value from 0 to 32767.
    constexpr int Draw() noexcept
    {
        m_state = m_state * Multiplier + Increment;
        return static_cast<int>((m_state >> 16) & 0x7FFFu);
    }

    // The current state, after the last draw (or the seed, before any).
    constexpr std::uint32_t State() const noexcept { return m_state; }

private:
    std::uint32_t m_state;
};

// Returns text with every ASCII letter set to upper case on an even draw and
// to lower case on an odd one; one draw per byte, whatever the byte holds.
// Every other byte, 0x80-0xFF included, is copied unchanged.
std::string MixLetterCase(std::string_view text, std::uint32_t seed);

// The same mix on UTF-16 text with LF line breaks, in place. It takes the draws
// the byte form takes on the Windows-1250 form of the text with CR LF breaks:
// two per LF, one per code point otherwise (a surrogate pair is one). The
// same as one call of PanelTextMixer(seed).mix(text, length).
void MixPanelText(char16_t *text, std::size_t length, std::uint32_t seed) noexcept;

// MixPanelText a piece at a time, for a text too long to mix in one go:
// successive calls to mix() take the draws one MixPanelText call would take on
// the pieces joined, whatever their lengths. A piece may end between the two
// halves of a surrogate pair; the pair still takes one draw.
class PanelTextMixer
{
public:
    // Ready for the start of a text, with the draws of seed.
    explicit PanelTextMixer(std::uint32_t seed) noexcept;

    // Mixes text[0, length) in place as the next piece of the text.
    void mix(char16_t *text, std::size_t length) noexcept;

private:
    // Where the next draw stands in the generator's cycle of parities: all a
    // mix needs of the generator, handed from each piece to the next.
    std::uint32_t m_place;
    // The last unit mixed was a high surrogate, so a low one starting the
    // next piece is the other half of its pair and takes no draw.
    bool m_afterHigh = false;
};
