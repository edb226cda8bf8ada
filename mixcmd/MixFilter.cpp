/*
 * Mixes a stream in one fixed buffer. pass reads behind the bytes carried over, mixes, writes the
 * whole characters and moves the cut-off rest to the front, where the next read or the next input
 * completes it; finish turns a rest that nothing completed into a fault.
 */
#include "MixFilter.h"

#include <cerrno>
#include <cstring>
#include <utility>

// A cut-off UTF-8 character has at most three bytes, so a full read still fits behind them.
MixFilter::MixFilter(std::uint32_t seed, Write write, std::size_t bufferSize)
    : m_mixer(seed), m_write(std::move(write)), m_buffer(bufferSize + 3), m_readSize(bufferSize)
{
}

MixFilter::Outcome MixFilter::pass(const std::string &name, const Read &read)
{
    std::uint64_t offset = 0; // of the next byte read from this input
    for (;;) {
        const std::ptrdiff_t count = read(m_buffer.data() + m_carried, m_readSize);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return {Outcome::ReadFailed, errno, {}};
        }
        if (count == 0)
            return {};
        const std::size_t length = m_carried + static_cast<std::size_t>(count);
        const Utf8Mixed mixed = m_mixer.mix(m_buffer.data(), length);
        if (mixed.whole != 0 && !m_write(m_buffer.data(), mixed.whole))
            return {Outcome::WriteFailed, errno, {}};
        // A fault stands at a character's start: the carried bytes' first,
        // or one read now.
        if (!mixed.wellFormed)
            return {Outcome::NotUtf8, 0,
                    mixed.whole < m_carried ? m_carriedFrom : Place{name, offset + mixed.whole - m_carried}};
        // With 1 byte carried and 10 read, whole = 9 puts the rest at offset + 8. If whole is
        // below m_carried, the character began earlier and keeps its old place, perhaps in a
        // previous input.
        if (mixed.whole >= m_carried)
            m_carriedFrom = {name, offset + mixed.whole - m_carried};
        m_carried = length - mixed.whole;
        std::memmove(m_buffer.data(), m_buffer.data() + mixed.whole, m_carried);
        offset += static_cast<std::uint64_t>(count);
    }
}

MixFilter::Outcome MixFilter::finish() const
{
    if (m_carried != 0)
        return {Outcome::NotUtf8, 0, m_carriedFrom};
    return {};
}
