#include "MixParity.h"

#include "MixLetterCase.h"

#include <array>

namespace MixInternal {

namespace {

using TCycle = std::array<std::uint64_t, ParityCycleWords>;

TCycle makeCycle() noexcept
{
    TCycle cycle{};
    std::uint32_t state = 0;
    for (std::uint32_t place = 0; place < ParityPeriod; ++place) {
        cycle[place / 64] |= std::uint64_t{(state >> 16) & 1u} << (place % 64);
        state = state * TMixRandom::Multiplier + TMixRandom::Increment;
    }
    for (std::uint32_t word = ParityPeriod / 64; word < ParityCycleWords; ++word)
        cycle[word] = cycle[word - ParityPeriod / 64];
    return cycle;
}

// The place k in the cycle from 0 whose state equals state modulo 2^17, found
// one bit of k at a time: modulo 2^(b+1) the states at k and k + 2^b agree in
// their low b bits and differ in bit b, so bit b of the state picks bit b of k.
std::uint32_t cyclePlace(std::uint32_t state) noexcept
{
    std::uint32_t place = 0;
    std::uint32_t reached = 0; // the state at place
    // A jump of 2^bit draws: state -> multiplier * state + increment.
    std::uint32_t multiplier = TMixRandom::Multiplier;
    std::uint32_t increment = TMixRandom::Increment;
    for (std::uint32_t bit = 0; bit < 17; ++bit) {
        if ((reached ^ state) & (1u << bit)) {
            reached = multiplier * reached + increment;
            place |= 1u << bit;
        }
        increment = multiplier * increment + increment;
        multiplier *= multiplier;
    }
    return place;
}

} // namespace

const std::uint64_t *parityCycle() noexcept
{
    static const TCycle cycle = makeCycle();
    return cycle.data();
}

std::uint32_t firstDrawPlace(std::uint32_t seed) noexcept
{
    return (cyclePlace(seed) + 1) % ParityPeriod;
}

} // namespace MixInternal
