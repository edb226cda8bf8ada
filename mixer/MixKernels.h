#pragma once

#include "MixLetterCase.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The mix loops, one set per instruction set, picked at run time so one build
// runs everywhere and still uses the widest vectors the machine has.
namespace MixInternal {

struct MixKernel
{
    const char *name;
    // Writes the mix of in[0, length) to out[0, length); out may equal in.
    void (*bytes)(const char *in, char *out, std::size_t length, std::uint32_t seed) noexcept;
    // Mixes UTF-16 text in place, with MixPanelText's draws, the first of them
    // at place in parityCycle(); returns the place after the last. A low
    // surrogate at the start is one without its high half: it takes a draw.
    std::uint32_t (*units)(char16_t *text, std::size_t length, std::uint32_t place) noexcept;
    // Checks and mixes UTF-8 text in place, from a character's start, as
    // Utf8TextMixer::mix does: the draws from place on, an LF at the start
    // taking none when afterCR says a CR came before it; both come back as
    // they stand after the last whole character.
    Utf8Mixed (*utf8)(char *text, std::size_t length, std::uint32_t &place, bool &afterCR) noexcept;
};

// The kernels this machine can run, fastest first; the last is portable C++.
std::span<const MixKernel> mixKernels() noexcept;

} // namespace MixInternal
