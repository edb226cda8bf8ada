#include "TClipboard.h"

#ifdef WIRULAK_HAVE_X11_CLIPBOARD
#include "TX11Clipboard.h"
#endif
#ifdef WIRULAK_HAVE_WIN_CLIPBOARD
#include "WinClipboard.h"
#endif

#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopeGuard>
#include <QStringList>
#include <QThread>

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

TClipboardBackend::~TClipboardBackend() = default;

namespace {

// Qt has no open and close: its clipboard is always at hand, and a new
// content replaces the old in one step. Emptying is therefore left to the
// store, so a store that fails leaves the old content in place.
class QtClipboardBackend : public TClipboardBackend
{
public:
    // Under another backend Qt only keeps what it can by itself at the end:
    // the keeper is that backend's to start, one per copy.
    explicit QtClipboardBackend(bool startsKeeper) : m_startsKeeper(startsKeeper) {}

    bool HasText() override
    {
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        return mime && mime->hasText();
    }
    bool Open() override { return true; }
    void Close() override {}
    std::optional<QString> Text() override
    {
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        if (!mime || !mime->hasText())
            return std::nullopt;
        return mime->text();
    }
    void Empty() override {}
    void Store(const QString &text) override
    {
        auto mime = std::make_unique<QMimeData>();
        mime->setText(text);
        QGuiApplication::clipboard()->setMimeData(mime.release());
    }
    void KeepAfterExit() override;

private:
    bool m_startsKeeper;
};

#ifdef Q_OS_UNIX

// The keepers for the window system the program runs on, the first to try
// first. Where a Wayland display is reachable its own clipboard is the one
// that counts, also for an X11 client under Xwayland, whose window manager
// may answer a clipboard manager's save request without keeping a thing; the
// X11 keeper is left for a compositor that offers the Wayland keeper no
// data-control protocol (GNOME), and for plain X11.
QStringList keeperNames()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(u"wayland"_s))
        return {u"wirulak-wayland-keeper"_s};
    if (platform != u"xcb"_s)
        return {};
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return {u"wirulak-wayland-keeper"_s, u"wirulak-keeper"_s};
    return {u"wirulak-keeper"_s};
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

#endif

void QtClipboardBackend::KeepAfterExit()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // At its end Qt offers an owned selection to a clipboard manager and
    // waits up to 5 s for one that does not answer; the panel's selection is
    // not worth that wait, and is lost at the end in any case.
    if (clipboard->ownsSelection())
        clipboard->clear(QClipboard::Selection);
    // On X11 and on Wayland the clipboard's content lives in the program
    // that owns it.
    if (!m_startsKeeper || !clipboard->ownsClipboard())
        return;
    const QMimeData *mime = clipboard->mimeData();
    if (!mime || !mime->hasText())
        return;
    const QByteArray utf8 = mime->text().toUtf8();
    // Without the keeper Qt's own hand-over to a clipboard manager at its
    // end is all that is left.
    if (StartKeeper(utf8))
        AwaitQtLetGo();
}

std::unique_ptr<TClipboard> &instance()
{
    static std::unique_ptr<TClipboard> clipboard;
    return clipboard;
}

} // namespace

bool StartKeeper(QByteArrayView utf8)
{
#ifdef Q_OS_UNIX
    for (const QString &name : keeperNames()) {
        const QByteArray path = QFile::encodeName(keeperPath(name));
        if (!path.isEmpty() && StartKeeperAt(path, utf8))
            return true;
    }
    return false;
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

void AwaitQtLetGo()
{
    // The keeper took the clipboard over; once Qt has seen that, it no longer
    // tries to hand the content on itself at its end.
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QDeadlineTimer deadline(1000);
    while (clipboard->ownsClipboard() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
        QThread::msleep(1);
    }
}

TClipboard::TClipboard(std::unique_ptr<TClipboardBackend> backend) : m_backend(std::move(backend))
{
}

bool TClipboard::HasText()
{
    return m_backend->HasText();
}

void TClipboard::Open()
{
    if (m_openCount == 0) {
        // Whether the system let us open it is not looked at: a clipboard
        // that another program holds simply takes no effect.
        m_backend->Open();
        m_emptied = false;
    }
    ++m_openCount;
}

void TClipboard::Close()
{
    if (m_openCount == 0)
        return;
    if (--m_openCount == 0)
        m_backend->Close();
}

std::optional<QString> TClipboard::AsText()
{
    Open();
    const auto closing = qScopeGuard([this] { Close(); });
    std::optional<QString> text = m_backend->Text();
    if (!text || m_backend->LastTextPlain())
        return text;
    // Qt keeps a NUL inside the text; the text ends there.
    if (const qsizetype nul = text->indexOf(QChar(u'\0')); nul >= 0)
        text->truncate(nul);
    return text;
}

void TClipboard::SetAsText(const QString &text)
{
    Open();
    const auto closing = qScopeGuard([this] { Close(); });
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    const QString block = nul >= 0 ? text.left(nul) : text;
    // The old content goes only now that the new one is ready.
    if (!m_emptied)
        Clear();
    m_backend->Store(block);
}

void TClipboard::Clear()
{
    Open();
    const auto closing = qScopeGuard([this] { Close(); });
    m_backend->Empty();
    m_emptied = true;
}

void TClipboard::KeepAfterExit()
{
    m_backend->KeepAfterExit();
}

std::unique_ptr<TClipboardBackend> TClipboard::SetBackend(std::unique_ptr<TClipboardBackend> backend)
{
    std::swap(m_backend, backend);
    m_openCount = 0;
    m_emptied = false;
    return backend;
}

TClipboard *Clipboard()
{
    if (!instance()) {
        std::unique_ptr<TClipboardBackend> backend;
#ifdef WIRULAK_HAVE_WIN_CLIPBOARD
        backend = MakeWinClipboardBackend();
#endif
#ifdef WIRULAK_HAVE_X11_CLIPBOARD
        // Qt's clipboard stays underneath for what the own connection cannot do.
        if (QGuiApplication::platformName() == u"xcb"_s)
            backend = MakeX11ClipboardBackend(std::make_unique<QtClipboardBackend>(false), StartKeeper);
#endif
        if (!backend)
            backend = std::make_unique<QtClipboardBackend>(true);
        instance() = std::make_unique<TClipboard>(std::move(backend));
    }
    return instance().get();
}
