#include "KeeperLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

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

// The keeper for the window system the program runs on, or nothing where
// there is none. It lives next to the program in the build tree, and in the
// libexec folder of the prefix once installed.
QString keeperPath()
{
    QString name;
    if (QGuiApplication::platformName() == u"xcb"_s)
        name = u"wirulak-keeper"_s;
    if (name.isEmpty())
        return {};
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

#endif

} // namespace

bool StartKeeper(QByteArrayView utf8)
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(keeperPath());
    return !path.isEmpty() && StartKeeperAt(path, utf8);
#else
    Q_UNUSED(utf8);
    return false;
#endif
}

bool StartKeeperAt(const QByteArray &path, QByteArrayView utf8)
{
#ifdef Q_OS_UNIX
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
    char name[] = "wirulak-keeper";
    char *argv[] = {name, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    theirs.reset();
    if (spawned != 0)
        return false;

    const bool held =
        handover::SendText(ours.fd, std::string_view(utf8.data(), std::size_t(utf8.size())), kHandOverIdle) &&
        handover::AwaitHeld(ours.fd, kHeldWithin);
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
    return false;
#endif
}
