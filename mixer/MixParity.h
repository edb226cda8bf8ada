#pragma once

#include "MixLetterCase.h"

#include <cstdint>

// Only bit 16 of the generator's state decides a case, and that bit depends
// only on the state modulo 2^17. The generator meets the full-period rules
// (odd increment, multiplier one more than a multiple of 4), so modulo 2^17 it
// walks one cycle through all 2^17 states whatever the seed. Every seed's run
// of parities is therefore a window into one fixed sequence of 2^17 bits,
// starting at the place where the cycle passes the seed. Reading 64 parities
// is then one load and a shift, instead of 64 dependent multiplications.
namespace MixInternal {

inline constexpr std::uint32_t ParityPeriod = 1u << 17;

// The parities of the cycle from the state 0 on, 64 to a word, bit 0 first.
// The first words are repeated after the end, so that 64 bits, or 8 words,
// read from any place stay inside.
inline constexpr std::uint32_t ParityCycleWords = ParityPeriod / 64 + 9;
const std::uint64_t *parityCycle() noexcept;

// The place in the cycle of the first draw after seeding with seed.
std::uint32_t firstDrawPlace(std::uint32_t seed) noexcept;

// The generator's state after draws draws from state: the step composed with
// itself, doubling the jump at every bit of draws.
constexpr std::uint32_t stateAfter(std::uint32_t state, std::uint64_t draws) noexcept
{
    std::uint32_t multiplier = TMixRandom::Multiplier;
    std::uint32_t increment = TMixRandom::Increment;
    for (; draws != 0; draws >>= 1) {
        if (draws & 1)
            state = multiplier * state + increment;
        increment = multiplier * increment + increment;
        multiplier *= multiplier;
    }
    return state;
}

// The parities of a generator's draws, read ahead 64 at a time.
class ParityStream
{
public:
    explicit ParityStream(std::uint32_t seed) noexcept : m_cycle(parityCycle()), m_place(firstDrawPlace(seed))
    {
    }

    // The stream whose next draw stands at place in parityCycle().
    static ParityStream atPlace(std::uint32_t place) noexcept { return ParityStream(parityCycle(), place); }

    // The parities of the next 64 draws, the next draw in bit 0; takes none.
    std::uint64_t peek() const noexcept
    {
        const std::uint32_t word = m_place / 64;
        const std::uint32_t shift = m_place % 64;
        // Two shifts for the upper word, so a shift of 0 never shifts by 64.
        return (m_cycle[word] >> shift) | ((m_cycle[word + 1] << 1) << (63 - shift));
    }

    // Where the next draw stands in parityCycle().
    std::uint32_t place() const noexcept { return m_place; }
    const std::uint64_t *cycle() const noexcept { return m_cycle; }

    // Takes draws, as many as the generator would.
    void skip(std::uint32_t draws) noexcept { m_place = (m_place + draws) % ParityPeriod; }

private:
    ParityStream(const std::uint64_t *cycle, std::uint32_t place) noexcept : m_cycle(cycle), m_place(place) {}

    const std::uint64_t *m_cycle;
    std::uint32_t m_place;
};

} // namespace MixInternal
