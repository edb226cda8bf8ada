#pragma once

#include <cstdint>

// A small fixed pseudo-random generator (splitmix64), so that the pictures
// come out byte for byte the same on every run and every standard library.
class Prng
{
public:
    explicit Prng(std::uint64_t seed) : m_state(seed) {}

    // Next 64 raw bits.
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    // A number in [0, 1) with 53 bits of precision.
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

    // A number in [lo, hi).
    double range(double lo, double hi) { return lo + (hi - lo) * unit(); }

private:
    std::uint64_t m_state;
};
