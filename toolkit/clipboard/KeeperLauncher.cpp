/*
 * Turns a hand-over's Qt types into standard ones and passes it on to the handover functions.
 * StartKeeper offers the keepers that suit the platform's name, with paths in the program's own
 * folder; StartKeeperAt takes one given path. Off Unix both start nothing and return false.
 */
#include "KeeperLauncher.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>

#ifdef Q_OS_UNIX
#include "KeeperStart.h"
#endif

using namespace Qt::StringLiterals;

namespace {

#ifdef Q_OS_UNIX

// A view without a copy: the caller's bytes must stay valid until the hand-over has returned.
std::string_view bytes(QByteArrayView utf8)
{
    return {utf8.data(), std::size_t(utf8.size())};
}

// The keepers for the window system the program runs on; none on a platform
// with no clipboard of another program's (offscreen).
std::vector<std::string> keeperPaths()
{
    const QString platform = QGuiApplication::platformName();
    // The prefix also matches a name such as wayland-egl, while xcb must match whole.
    const bool wayland = platform.startsWith(u"wayland"_s);
    const bool x11 = platform == u"xcb"_s;
    if (!wayland && !x11)
        return {};
    const std::string folder = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    std::vector<std::string> paths;
    for (const std::string &name : handover::KeeperNames(wayland, x11))
        paths.push_back(handover::KeeperPath(folder, name));
    return paths;
}

#endif

} // namespace

bool StartKeeper(QByteArrayView utf8, int sharedFile)
{
#ifdef Q_OS_UNIX
    return handover::StartKeeper(keeperPaths(), bytes(utf8), sharedFile);
#else
    Q_UNUSED(utf8);
    Q_UNUSED(sharedFile);
    return false;
#endif
}

bool StartKeeperAt(const QByteArray &path, QByteArrayView utf8, int sharedFile)
{
#ifdef Q_OS_UNIX
    return handover::StartKeeperAt(path.toStdString(), bytes(utf8), sharedFile);
#else
    Q_UNUSED(path);
    Q_UNUSED(utf8);
    Q_UNUSED(sharedFile);
    return false;
#endif
}
