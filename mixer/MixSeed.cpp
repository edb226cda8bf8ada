/*
 * Draws a mix seed from the clock; calls within one second agree.
 */
#include "MixSeed.h"

#include <ctime>

std::uint32_t MixSeedFromClock() noexcept
{
    return MixSeedFromTime(static_cast<std::int64_t>(std::time(nullptr)));
}
