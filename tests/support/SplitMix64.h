#pragma once

#include <cstdint>

// A small fixed generator (splitmix64) for test inputs: the same on every run
// and platform, so a failing case can be replayed; the standard distributions
// give no such promise.
class SplitMix64
{
public:
    explicit SplitMix64(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // A number from 0 to bound - 1; the tiny modulo bias does not matter here.
    template <typename Int> Int below(Int bound)
    {
        return static_cast<Int>((next() >> 32) % static_cast<std::uint64_t>(bound));
    }

    // A 32-bit seed for the mixer.
    std::uint32_t seed() { return static_cast<std::uint32_t>(next() >> 32); }

private:
    std::uint64_t m_state;
};
