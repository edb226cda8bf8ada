#include "StandardStreams.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StandardStreams {

std::vector<std::string> arguments(int argc, char **argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void prepare()
{
    std::signal(SIGPIPE, SIG_IGN);
#ifdef F_SETPIPE_SZ
    // A pipe of 64 KiB, Linux's default, hands the text over in small reads
    // and switches between the processes of a pipeline for each; at 1 MiB
    // (what an unprivileged process may ask for) that costs little. Where
    // the system refuses, the pipe stays as it is.
    for (int stream : {Input, Output}) {
        struct stat status;
        if (fstat(stream, &status) == 0 && S_ISFIFO(status.st_mode))
            fcntl(stream, F_SETPIPE_SZ, 1 << 20);
    }
#endif
}

int openInput(const std::string &name)
{
    return open(name.c_str(), O_RDONLY | O_CLOEXEC);
}

void closeInput(int file)
{
    close(file);
}

std::ptrdiff_t readSome(int file, char *buffer, std::size_t size)
{
    return read(file, buffer, size);
}

bool writeAll(int stream, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(stream, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace StandardStreams
