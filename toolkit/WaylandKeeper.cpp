#include "WaylandKeeper.h"

#include "HandOver.h"

#include <QFile>
#include <QGuiApplication>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

extern char **environ;

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace WaylandKeeper {

bool DisplayReachable()
{
    if (QGuiApplication::platformName().startsWith(u"wayland"_s))
        return true;
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool Start(const QString &keeperPath, const QByteArray &utf8)
{
    const QByteArray path = QFile::encodeName(keeperPath);
    if (path.isEmpty())
        return false;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    const int ours = ends[0];
    const int theirs = ends[1];

    // A session of its own, so that neither the terminal's hang-up nor its
    // interrupt key ends the keeper; the socket is its standard input, and
    // nothing of it reaches the terminal.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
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
    char name[] = "wirulak-wayland-keeper";
    char *argv[] = {name, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(theirs);
    if (spawned != 0) {
        ::close(ours);
        return false;
    }

    ::fcntl(ours, F_SETFL, ::fcntl(ours, F_GETFL) | O_NONBLOCK);
    // The keeper reads as fast as the kernel copies; a second without
    // progress means it has gone (it ends at once where it can keep nothing).
    // Taking the selection is one round trip to the compositor.
    const bool held =
        handover::SendText(ours, std::string_view(utf8.constData(), std::size_t(utf8.size())), 1s) &&
        handover::AwaitHeld(ours, 2s);
    ::close(ours);
    return held;
}

} // namespace WaylandKeeper
