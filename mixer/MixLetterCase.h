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

// What one piece of a UTF-8 stream held: whole characters up to whole, mixed,
// and then either the start of a character the piece cut off, or, when
// wellFormed is false, bytes that no more input can make UTF-8.
struct Utf8Mixed
{
    std::size_t whole;
    bool wellFormed;
};

// The panel's mix on a stream of UTF-8 text, a piece at a time, in place: the
// draws MixPanelText takes on the text pasted into the panel, where CR LF, a
// lone CR and LF each become one line break. So each line break takes two
// draws, whichever it is, and every other code point one; only ASCII letters
// change, and the line breaks stay as they are written. The pieces are
// checked to be UTF-8 as they go: no draw is taken past the first byte that
// is not.
class Utf8TextMixer
{
public:
    // Ready for the start of a text, with the draws of seed.
    explicit Utf8TextMixer(std::uint32_t seed) noexcept;

    // Mixes text[0, length) in place as the next piece of the stream. A piece
    // starts where the whole characters of the last one ended: a character
    // cut off at the end (up to 3 bytes) is passed again at the start of the
    // next piece. A text that ends with one is not UTF-8 from there.
    Utf8Mixed mix(char *text, std::size_t length) noexcept;

private:
    // As in PanelTextMixer: all the draws need of the generator.
    std::uint32_t m_place;
    // The last byte mixed was a CR, so an LF that comes next ends the same
    // line break and takes no draw.
    bool m_afterCR = false;
};
