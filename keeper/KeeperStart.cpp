#include "KeeperStart.h"

#include "HandOver.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ;

namespace handover {

namespace {

bool environmentHas(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}

bool executable(const std::string &path)
{
    return ::access(path.c_str(), X_OK) == 0;
}

struct Fd
{
    int fd = -1;
    ~Fd() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// The keeper reads as fast as the socket gives; a pause this long means it
// has died or hangs. Once it has every byte it only connects to the display
// and takes the clipboard before it answers.
constexpr auto kHandOverIdle = std::chrono::seconds(3);
constexpr auto kHeldWithin = std::chrono::seconds(5);

// The bytes in a sealed memory file, for a keeper to map: writing them there
// costs less than the keeper's reading them from the socket; -1 where the
// system has no such file.
int sharedCopy(std::string_view utf8, std::optional<SharedText> &shared)
{
    shared.emplace();
    if (!shared->append(utf8) || !shared->seal())
        return -1;
    return shared->fd();
}

} // namespace

// Where a Wayland display is reachable its own clipboard is the one that
// counts, also for an X11 client under Xwayland, whose window manager may
// answer a clipboard manager's save request without keeping a thing. The
// X11 keeper is left for plain X11, and for a compositor that offers the
// Wayland keeper no data-control protocol (GNOME), where it serves on
// Xwayland's display: GNOME's bridge passes an X11 owner's text whole to
// Wayland readers, while GNOME's own keeping of a Wayland client's copy cuts
// it at 4 MiB.
std::vector<std::string> KeeperNames(bool waylandClient, bool x11Client)
{
    std::vector<std::string> names;
    if (waylandClient || environmentHas("WAYLAND_DISPLAY"))
        names.emplace_back("wirulak-wayland-keeper");
    if (x11Client || environmentHas("DISPLAY"))
        names.emplace_back("wirulak-keeper");
    return names;
}

// A keeper lives next to the program in the build tree, and in the libexec
// folder of the prefix once installed.
std::string KeeperPath(const std::string &programFolder, const std::string &name)
{
    const std::string libexec = WIRULAK_LIBEXECDIR;
    const std::string candidates[] = {
        programFolder + "/" + name,
        (libexec.starts_with('/') ? libexec : programFolder + "/../" + libexec) + "/" + name,
    };
    for (const std::string &candidate : candidates) {
        if (executable(candidate))
            return candidate;
    }
    return {};
}

bool StartKeeper(const std::vector<std::string> &paths, std::string_view utf8, int sharedFile)
{
    // Made once for all the keepers tried.
    std::optional<SharedText> shared;
    for (const std::string &path : paths) {
        if (path.empty())
            continue;
        if (sharedFile < 0 && !shared)
            sharedFile = sharedCopy(utf8, shared);
        if (StartKeeperAt(path, utf8, sharedFile))
            return true;
    }
    return false;
}

bool StartKeeperAt(const std::string &path, std::string_view utf8, int sharedFile)
{
    std::optional<SharedText> shared;
    if (sharedFile < 0)
        sharedFile = sharedCopy(utf8, shared);
    // One socket both ways, on the keeper's standard input and output alike,
    // so a keeper may answer on either.
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return false;
    Fd ours{sockets[0]}, theirs{sockets[1]};

    // In a session of its own, so that neither the terminal's hang-up nor its
    // interrupt key ends it, and nothing of it on the terminal.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.fd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, theirs.fd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             short(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    // Named after its file, so that ps and pgrep tell the keepers apart.
    std::string name = path.substr(path.rfind('/') + 1);
    char *argv[] = {name.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    theirs.reset();
    if (spawned != 0)
        return false;

    const bool sent = sharedFile >= 0 ? SendSharedText(ours.fd, sharedFile, utf8.size(), kHandOverIdle)
                                      : SendText(ours.fd, utf8, kHandOverIdle);
    const bool held = sent && AwaitHeld(ours.fd, kHeldWithin);
    if (!held) {
        // A keeper that got the whole text late must not take the clipboard
        // from whatever keeps the text now: one keeper per copy.
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return held;
}

} // namespace handover
