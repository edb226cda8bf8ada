#pragma once

#include "MixLetterCase.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The mix as a filter: inputs one after the other, read a buffer at a time,
// mixed and written as they come, as one text, the way cat joins them. Only
// whole characters go out, so that when the text stops being UTF-8 the output
// holds exactly the mix of what came before.
class MixFilter
{
public:
    // A byte of one of the inputs.
    struct Place
    {
        std::string input;
        std::uint64_t offset = 0;
    };

    // How an input, or the end, went.
    struct Outcome
    {
        enum Kind { Done, ReadFailed, NotUtf8, WriteFailed } kind = Done;
        int error = 0; // errno of a failed read or write
        Place notUtf8; // where the text stopped being UTF-8
    };

    // Reads up to size bytes into buffer: their count, 0 at the end, or -1
    // with errno set. Writes all of size bytes: false with errno set.
    using Read = std::function<std::ptrdiff_t(char *buffer, std::size_t size)>;
    using Write = std::function<bool(const char *bytes, std::size_t size)>;

    // Reads at most bufferSize bytes at a time; its memory is all the filter
    // holds, whatever the inputs' sizes.
    MixFilter(std::uint32_t seed, Write write, std::size_t bufferSize = std::size_t{1} << 20);

    // Mixes the input named name to its end. After a fault of reading, the
    // next input goes on the text; after any other the text is over.
    Outcome pass(const std::string &name, const Read &read);

    // Ends the text: a character its last input left unfinished is not UTF-8.
    Outcome finish() const;

private:
    Utf8TextMixer m_mixer;
    Write m_write;
    std::vector<char> m_buffer;
    std::size_t m_readSize;
    // The start of a character that the last read cut off, at the start of
    // the buffer, and where its first byte came from.
    std::size_t m_carried = 0;
    Place m_carriedFrom;
};
