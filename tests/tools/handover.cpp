// Hands a file's bytes to a keeper the way the program does, or only a part
// of them, and tells what the keeper answered:
//   handover KEEPER FILE [BYTES]
// starts KEEPER with a socket as its standard input, sends the file's length
// and then all of its bytes, or only the first BYTES of them before the
// stream ends, and prints "held" when the keeper says it holds the text,
// else "not held" (exit code 1).

#include "HandOver.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

extern char **environ;

using namespace std::chrono_literals;

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: handover KEEPER FILE [BYTES]\n");
        return 2;
    }
    std::ifstream file(argv[2], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return 2;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    // The keeper outlives this tool: it must not hold the output a shell
    // waits on.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // Named as the program names it, so that tests find it by its name.
    char *name = std::strrchr(argv[1], '/') ? std::strrchr(argv[1], '/') + 1 : argv[1];
    char *keeperArgv[] = {name, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[1], &actions, &attributes, keeperArgv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return 2;
    ::close(ends[1]);

    bool sent = false;
    if (argc > 3) {
        // The whole length, then only a part of the text: a program that died
        // on the way.
        std::array<char, 8> header{};
        std::uint64_t length = text.size();
        for (char &byte : header) {
            byte = char(length & 0xff);
            length >>= 8;
        }
        const std::size_t part = std::strtoull(argv[3], nullptr, 10);
        sent = ::write(ends[0], header.data(), header.size()) == ssize_t(header.size()) &&
               ::write(ends[0], text.data(), part) == ssize_t(part);
        ::shutdown(ends[0], SHUT_WR);
    } else {
        sent = handover::SendText(ends[0], text, 5s);
    }
    const bool held = sent && handover::AwaitHeld(ends[0], 10s);
    std::printf(held ? "held\n" : "not held\n");
    return held ? 0 : 1;
}
