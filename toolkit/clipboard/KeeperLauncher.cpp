#include "KeeperLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>

#include <optional>

#ifdef Q_OS_UNIX
#include "HandOver.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ;
#endif

using namespace Qt::StringLiterals;

namespace {

#ifdef Q_OS_UNIX

// The keepers for the window system the program runs on, the first to try
// first. Where a Wayland display is reachable its own clipboard is the one
// that counts, also for an X11 client under Xwayland, whose window manager
// may answer a clipboard manager's save request without keeping a thing. The
// X11 keeper is left for plain X11, and for a compositor that offers the
// Wayland keeper no data-control protocol (GNOME), where it serves on
// Xwayland's display: GNOME's bridge passes an X11 owner's text whole to
// Wayland readers, while GNOME's own keeping of a Wayland client's copy cuts
// it at 4 MiB.
QStringList keeperNames()
{
    const QString platform = QGuiApplication::platformName();
    const bool wayland = platform.startsWith(u"wayland"_s) || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (platform != u"xcb"_s && !platform.startsWith(u"wayland"_s))
        return {};
    QStringList names;
    if (wayland)
        names << u"wirulak-wayland-keeper"_s;
    if (platform == u"xcb"_s || !qEnvironmentVariableIsEmpty("DISPLAY"))
        names << u"wirulak-keeper"_s;
    return names;
}

// A keeper lives next to the program in the build tree, and in the libexec
// folder of the prefix once installed; nothing where it is not found.
QString keeperPath(const QString &name)
{
    const QDir here(QCoreApplication::applicationDirPath());
    const QString libexec = QString::fromUtf8(WIRULAK_LIBEXECDIR);
    const QString candidates[] = {
        here.filePath(name),
        QDir(QDir::isAbsolutePath(libexec) ? libexec : here.filePath(u"../"_s + libexec)).filePath(name),
    };
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    }
    return {};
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
int sharedCopy(QByteArrayView utf8, std::optional<handover::SharedText> &shared)
{
    shared.emplace();
    if (!shared->append(std::string_view(utf8.data(), std::size_t(utf8.size()))) || !shared->seal())
        return -1;
    return shared->fd();
}

#endif

} // namespace

bool StartKeeper(QByteArrayView utf8, int sharedFile)
{
#ifdef Q_OS_UNIX
    // Made once for all the keepers tried.
    std::optional<handover::SharedText> shared;
    for (const QString &name : keeperNames()) {
        const QByteArray path = QFile::encodeName(keeperPath(name));
        if (path.isEmpty())
            continue;
        if (sharedFile < 0 && !shared)
            sharedFile = sharedCopy(utf8, shared);
        if (StartKeeperAt(path, utf8, sharedFile))
            return true;
    }
    return false;
#else
    Q_UNUSED(utf8);
    Q_UNUSED(sharedFile);
    return false;
#endif
}

bool StartKeeperAt(const QByteArray &path, QByteArrayView utf8, int sharedFile)
{
#ifdef Q_OS_UNIX
    std::optional<handover::SharedText> shared;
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
    QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    char *argv[] = {name.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    theirs.reset();
    if (spawned != 0)
        return false;

    const bool sent =
        sharedFile >= 0
            ? handover::SendSharedText(ours.fd, sharedFile, std::size_t(utf8.size()), kHandOverIdle)
            : handover::SendText(ours.fd, std::string_view(utf8.data(), std::size_t(utf8.size())),
                                 kHandOverIdle);
    const bool held = sent && handover::AwaitHeld(ours.fd, kHeldWithin);
    if (!held) {
        // A keeper that got the whole text late must not take the clipboard
        // from whatever keeps the text now: one keeper per copy.
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return held;
#else
    Q_UNUSED(path);
    Q_UNUSED(utf8);
    Q_UNUSED(sharedFile);
    return false;
#endif
}
