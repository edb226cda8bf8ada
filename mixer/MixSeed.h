#pragma once

#include <cstdint>

// The seed of a mix from a calendar time in whole seconds since 1970-01-01
// UTC: its low 32 bits, so the seed keeps counting past 2038.
constexpr std::uint32_t MixSeedFromTime(std::int64_t secondsSinceEpoch) noexcept
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(secondsSinceEpoch));
}

// The seed of a mix from the system clock, read afresh at every call.
std::uint32_t MixSeedFromClock() noexcept;
