#include "HandOver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>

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

std::array<char, 8> headerOf(std::uint64_t length)
{
    std::array<char, 8> header{};
    for (char &byte : header) {
        byte = char(length & 0xff);
        length >>= 8;
    }
    return header;
}

// Reads the length, and the descriptor of a memory file when one comes with
// it (over a socket); -1 in *passed when none does.
bool readHeader(int fd, std::array<char, 8> &header, int *passed, std::chrono::milliseconds idleLimit)
{
    *passed = -1;
    std::size_t filled = 0;
    while (filled < header.size()) {
        iovec part{header.data() + filled, header.size() - filled};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == ENOTSOCK) {
            n = readSome(fd, header.data() + filled, header.size() - filled);
            message.msg_controllen = 0;
        }
        if (n > 0) {
            for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                    continue;
                const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (std::size_t i = 0; i < count; ++i) {
                    int received = -1;
                    std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                    // One file is the text; any other is not ours to keep open.
                    if (*passed < 0)
                        *passed = received;
                    else
                        ::close(received);
                }
            }
            filled += std::size_t(n);
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(fd, POLLIN, idleLimit))
            break;
    }
    if (filled == header.size())
        return true;
    if (*passed >= 0)
        ::close(*passed);
    *passed = -1;
    return false;
}

// The first `length` bytes of a memory file that can neither shrink nor
// change any more: mapped, they stay exactly these bytes for as long as the
// mapping lives, whatever the program that made the file does meanwhile.
std::optional<Received> mapSealed(int fd, std::uint64_t length)
{
#ifdef F_GET_SEALS
    constexpr int kNeeded = F_SEAL_SHRINK | F_SEAL_WRITE;
    const int seals = ::fcntl(fd, F_GET_SEALS);
    struct stat status
    {
    };
    if (seals < 0 || (seals & kNeeded) != kNeeded || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        std::uint64_t(status.st_size) < length || length > SIZE_MAX)
        return std::nullopt;
    if (length == 0)
        return Received{std::make_shared<const std::string>(), {}};
    void *data = ::mmap(nullptr, std::size_t(length), PROT_READ, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED)
        return std::nullopt;
    const auto size = std::size_t(length);
    std::shared_ptr<const void> mapping(data,
                                        [size](const void *p) { ::munmap(const_cast<void *>(p), size); });
    return Received{std::move(mapping), std::string_view(static_cast<const char *>(data), size)};
#else
    (void)fd;
    (void)length;
    return std::nullopt;
#endif
}

} // namespace

SharedText::SharedText()
{
#ifdef MFD_ALLOW_SEALING
    m_fd = ::memfd_create("wirulak-text", MFD_CLOEXEC | MFD_ALLOW_SEALING);
#endif
}

SharedText::~SharedText()
{
    reset();
}

void SharedText::reset()
{
    if (m_data && m_size > 0)
        ::munmap(const_cast<char *>(m_data), m_size);
    m_data = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool SharedText::append(std::string_view bytes)
{
    while (m_fd >= 0 && !bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(std::size_t(n));
        m_size += std::size_t(n);
    }
    return m_fd >= 0;
}

bool SharedText::seal()
{
#ifdef F_ADD_SEALS
    if (m_fd >= 0 &&
        ::fcntl(m_fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0) {
        if (m_size == 0) {
            m_data = "";
            return true;
        }
        void *data = ::mmap(nullptr, m_size, PROT_READ, MAP_SHARED, m_fd, 0);
        if (data != MAP_FAILED) {
            m_data = static_cast<const char *>(data);
            return true;
        }
    }
#endif
    reset();
    return false;
}

bool SendText(int fd, std::string_view text, std::chrono::milliseconds idleLimit)
{
    const std::array<char, 8> header = headerOf(text.size());
    return sendAll(fd, header.data(), header.size(), idleLimit) &&
           sendAll(fd, text.data(), text.size(), idleLimit);
}

bool SendSharedText(int fd, int file, std::size_t length, std::chrono::milliseconds idleLimit)
{
    if (file < 0)
        return false;
    const std::array<char, 8> header = headerOf(length);
    iovec part{const_cast<char *>(header.data()), header.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &file, sizeof(int));
    for (;;) {
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) // the file went with the first byte; the rest is the stream's
            return sendAll(fd, header.data() + n, header.size() - std::size_t(n), idleLimit);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, idleLimit))
            continue;
        return false;
    }
}

bool AwaitHeld(int fd, std::chrono::milliseconds limit)
{
    char answer = 0;
    return readExactly(fd, &answer, 1, limit) && answer == kHeld;
}

std::optional<Received> ReceiveText(int fd, std::chrono::milliseconds idleLimit)
{
    std::array<char, 8> header{};
    int passed = -1;
    if (!readHeader(fd, header, &passed, idleLimit))
        return std::nullopt;
    std::uint64_t length = 0;
    for (auto byte = header.rbegin(); byte != header.rend(); ++byte)
        length = (length << 8) | std::uint8_t(*byte);
    if (passed >= 0) {
        std::optional<Received> mapped = mapSealed(passed, length);
        ::close(passed); // the mapping keeps the pages
        return mapped;
    }

    auto text = std::make_shared<std::string>();
    std::size_t filled = 0;
    while (filled < length) {
        const std::size_t step = std::size_t(std::min<std::uint64_t>(length - filled, kReserveStep));
        text->resize(filled + step);
        if (!readExactly(fd, text->data() + filled, step, idleLimit))
            return std::nullopt;
        filled += step;
    }
    const std::string_view bytes = *text;
    return Received{std::move(text), bytes};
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
    // A keeper may serve for days: the folder the program was started from
    // (a USB stick, say) must not stay busy all that time.
    [[maybe_unused]] const int moved = ::chdir("/");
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
