#include "HandOver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>

namespace handover {

namespace {

constexpr char kHeld = 'R';
// Memory is reserved in steps of this much at most ahead of what has come.
constexpr std::size_t kReserveStep = std::size_t(64) << 20;

// Waits for fd to become ready for events; false on time-out or error.
bool waitFor(int fd, short events, std::chrono::milliseconds limit)
{
    pollfd pfd{fd, events, 0};
    for (;;) {
        const int polled = ::poll(&pfd, 1, int(limit.count()));
        if (polled < 0 && errno == EINTR)
            continue;
        return polled > 0 && (pfd.revents & (events | POLLHUP)) != 0;
    }
}

// Neither call may block: on a descriptor in blocking mode a peer that
// stalls would otherwise hold the caller past its idle limit. A socket is
// told so per call (and must not raise SIGPIPE); a pipe has no send() or
// recv(), and gets only what it can take or give at once.
ssize_t writeSome(int fd, const char *data, std::size_t size)
{
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0 || errno != ENOTSOCK)
        return n;
    pollfd pfd{fd, POLLOUT, 0};
    if (::poll(&pfd, 1, 0) <= 0) {
        errno = EAGAIN;
        return -1;
    }
    // A pipe that polls writable takes PIPE_BUF bytes without blocking.
    return ::write(fd, data, std::min<std::size_t>(size, PIPE_BUF));
}

ssize_t readSome(int fd, char *out, std::size_t size)
{
    const ssize_t n = ::recv(fd, out, size, MSG_DONTWAIT);
    if (n >= 0 || errno != ENOTSOCK)
        return n;
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 0) <= 0) {
        errno = EAGAIN;
        return -1;
    }
    return ::read(fd, out, size);
}

bool sendAll(int fd, const char *data, std::size_t size, std::chrono::milliseconds idleLimit)
{
    while (size > 0) {
        const ssize_t n = writeSome(fd, data, size);
        if (n > 0) {
            data += n;
            size -= std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        if (!waitFor(fd, POLLOUT, idleLimit))
            return false;
    }
    return true;
}

// Reads exactly size bytes into out; false when the stream ends or stalls.
bool readExactly(int fd, char *out, std::size_t size, std::chrono::milliseconds idleLimit)
{
    while (size > 0) {
        const ssize_t n = readSome(fd, out, size);
        if (n > 0) {
            out += n;
            size -= std::size_t(n);
            continue;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        if (!waitFor(fd, POLLIN, idleLimit))
            return false;
    }
    return true;
}

} // namespace

bool SendText(int fd, std::string_view text, std::chrono::milliseconds idleLimit)
{
    std::array<char, 8> header{};
    std::uint64_t length = text.size();
    for (char &byte : header) {
        byte = char(length & 0xff);
        length >>= 8;
    }
    return sendAll(fd, header.data(), header.size(), idleLimit) &&
           sendAll(fd, text.data(), text.size(), idleLimit);
}

bool AwaitHeld(int fd, std::chrono::milliseconds limit)
{
    char answer = 0;
    return readExactly(fd, &answer, 1, limit) && answer == kHeld;
}

std::optional<std::string> ReceiveText(int fd, std::chrono::milliseconds idleLimit)
{
    std::array<char, 8> header{};
    if (!readExactly(fd, header.data(), header.size(), idleLimit))
        return std::nullopt;
    std::uint64_t length = 0;
    for (auto byte = header.rbegin(); byte != header.rend(); ++byte)
        length = (length << 8) | std::uint8_t(*byte);

    std::string text;
    std::size_t filled = 0;
    while (filled < length) {
        const std::size_t step = std::size_t(std::min<std::uint64_t>(length - filled, kReserveStep));
        text.resize(filled + step);
        if (!readExactly(fd, text.data() + filled, step, idleLimit))
            return std::nullopt;
        filled += step;
    }
    return text;
}

void ReportHeld(int fd)
{
    // A program that has given up waiting must not end the keeper by SIGPIPE.
    [[maybe_unused]] const ssize_t n = writeSome(fd, &kHeld, 1);
}

void BecomeKeeper()
{
#ifdef __linux__
    if (::close_range(3, ~0u, 0) != 0)
#endif
    {
        for (long fd = 3, last = ::sysconf(_SC_OPEN_MAX); fd < last; ++fd)
            ::close(int(fd));
    }
    std::signal(SIGPIPE, SIG_IGN);
}

void ReportHeldAndLetGo()
{
    ReportHeld(STDIN_FILENO);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) {
        ::close(STDIN_FILENO);
        ::close(STDOUT_FILENO);
        return;
    }
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
}

} // namespace handover
