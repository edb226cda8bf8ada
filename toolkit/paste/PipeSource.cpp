#include "PipeSource.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

namespace paste {

std::optional<TextType> preferredTextType(const QList<QByteArray> &offered)
{
    // Wayland owners write UTF-8 under every text type but STRING, which
    // keeps its X11 meaning.
    static const TextType preference[] = {
        {"text/plain;charset=utf-8", Encoding::Utf8},
        {"UTF8_STRING", Encoding::Utf8},
        {"text/plain", Encoding::Utf8},
        {"TEXT", Encoding::Utf8},
        {"STRING", Encoding::Latin1},
    };
    for (const TextType &type : preference) {
        if (offered.contains(type.mime))
            return type;
    }
    return std::nullopt;
}

// The pieces' memory, given back once the decoder is through with a piece,
// and kept for the next paste: a fresh page costs more to fault in than its
// bytes cost to read, and a paste holds a few pieces at most.
struct PipeSource::Buffers
{
    static constexpr std::size_t kSize = std::size_t(1) << 20;
    // More than a paste holds at once (the reader's piece and the decoder's
    // queue), so that pastes one after the other allocate nothing.
    static constexpr std::size_t kKept = 8;

    static const std::shared_ptr<Buffers> &shared()
    {
        static const auto buffers = std::make_shared<Buffers>();
        return buffers;
    }

    std::mutex mutex;
    std::vector<std::unique_ptr<char[]>> free; // under mutex

    std::unique_ptr<char[]> take()
    {
        const std::lock_guard lock(mutex);
        if (free.empty())
            return std::unique_ptr<char[]>(new char[kSize]);
        std::unique_ptr<char[]> buffer = std::move(free.back());
        free.pop_back();
        return buffer;
    }

    void give(char *buffer)
    {
        std::unique_ptr<char[]> given(buffer);
        const std::lock_guard lock(mutex);
        if (free.size() < kKept)
            free.push_back(std::move(given));
    }
};

int receiveIntoPipe(const std::function<void(int writeEnd)> &send)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    send(fds[1]);
    ::close(fds[1]);
    return fds[0];
}

PipeSource::PipeSource(int fd, Encoding encoding)
    : m_fd(fd), m_encoding(encoding), m_buffers(Buffers::shared())
{
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    // A larger pipe wakes the reader less often; the system may refuse it.
    ::fcntl(m_fd, F_SETPIPE_SZ, int(Buffers::kSize));
}

PipeSource::~PipeSource()
{
    ::close(m_fd);
}

Source::Status PipeSource::next(std::size_t room, Piece &piece)
{
    if (m_ended)
        return m_sawBytes ? Status::End : Status::NoData;
    // One byte past the room shows an owner with more to give.
    const std::size_t want = std::min(room + 1, Buffers::kSize);
    std::unique_ptr<char[]> buffer = m_buffers->take();
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = ::read(m_fd, buffer.get() + got, want - got);
        if (n > 0) {
            got += std::size_t(n);
            continue;
        }
        if (n == 0) {
            m_ended = true;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN)
            break;
        m_buffers->give(buffer.release());
        return Status::Broken;
    }
    if (got == 0) {
        m_buffers->give(buffer.release());
        if (m_ended)
            return m_sawBytes ? Status::End : Status::NoData;
        return Status::Waiting;
    }
    m_sawBytes = true;
    const char *bytes = buffer.get();
    piece.bytes = QByteArrayView(bytes, qsizetype(got));
    piece.encoding = m_encoding;
    piece.owner = std::shared_ptr<const void>(buffer.release(),
                                              [buffers = m_buffers](char *held) { buffers->give(held); });
    return Status::Piece;
}

} // namespace paste
