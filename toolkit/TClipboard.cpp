#include "TClipboard.h"

#include "LineBreaks.h"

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
#include <QThread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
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
};

#ifdef Q_OS_UNIX

// The keeper lives next to the program in the build tree, and in the libexec
// folder of the prefix once installed.
QString keeperPath()
{
    const QString name = u"wirulak-keeper"_s;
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

// Sends all of data within the deadline; the keeper reads its whole input
// before it touches the display, so this is a copy through the kernel only.
bool sendAll(int fd, const QByteArray &data, const QDeadlineTimer &deadline)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        pollfd pfd{fd, POLLOUT, 0};
        const int wait = int(qMin<qint64>(deadline.remainingTime(), 1000));
        if (wait <= 0 || ::poll(&pfd, 1, wait) <= 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        const ssize_t n = ::send(fd, data.constData() + sent, std::size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (n > 0)
            sent += n;
    }
    return true;
}

// Starts the keeper in a session of its own, so that neither the terminal's
// hang-up nor its interrupt key ends it, with the text on its standard input
// and nothing of it on the terminal. True once the keeper owns the clipboard.
bool startKeeper(const QByteArray &utf8, const QDeadlineTimer &deadline)
{
    const QByteArray path = QFile::encodeName(keeperPath());
    if (path.isEmpty())
        return false;

    int input[2];
    int ready[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
        return false;
    Fd inputOurs{input[0]}, inputTheirs{input[1]};
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return false;
    Fd readyOurs{ready[0]}, readyTheirs{ready[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputTheirs.fd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, readyTheirs.fd, STDOUT_FILENO);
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
    inputTheirs.reset();
    readyTheirs.reset();
    if (spawned != 0)
        return false;

    ::fcntl(inputOurs.fd, F_SETFL, ::fcntl(inputOurs.fd, F_GETFL) | O_NONBLOCK);
    if (!sendAll(inputOurs.fd, utf8, deadline))
        return false;
    inputOurs.reset(); // the end of the text

    for (;;) {
        pollfd pfd{readyOurs.fd, POLLIN, 0};
        const int wait = int(qMax<qint64>(deadline.remainingTime(), 0));
        const int polled = ::poll(&pfd, 1, wait);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return false;
        char answer = 0;
        const ssize_t n = ::read(readyOurs.fd, &answer, 1);
        if (n < 0 && errno == EINTR)
            continue;
        return n == 1 && answer == 'R';
    }
}

#endif

void QtClipboardBackend::KeepAfterExit()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // At its end Qt offers an owned selection to a clipboard manager and
    // waits up to 5 s for one that does not answer; the panel's selection is
    // not worth that wait, and is lost at the end in any case.
    if (clipboard->ownsSelection())
        clipboard->clear(QClipboard::Selection);
#ifdef Q_OS_UNIX
    // On X11 the clipboard's content lives in the program that owns it.
    if (QGuiApplication::platformName() != u"xcb"_s || !clipboard->ownsClipboard())
        return;
    const QMimeData *mime = clipboard->mimeData();
    if (!mime || !mime->hasText())
        return;
    QDeadlineTimer deadline(500);
    if (!startKeeper(mime->text().toUtf8(), deadline))
        return; // Qt's own hand-over to a clipboard manager is all that is left
    // The keeper took the clipboard over; once Qt has seen that, it no longer
    // tries to hand the content on itself.
    while (clipboard->ownsClipboard() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
        QThread::msleep(1);
    }
#endif
}

std::unique_ptr<TClipboard> &instance()
{
    static std::unique_ptr<TClipboard> clipboard;
    return clipboard;
}

} // namespace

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
    *text = WithLineFeeds(std::move(*text));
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
        std::unique_ptr<TClipboardBackend> backend = std::make_unique<QtClipboardBackend>();
#ifdef WIRULAK_HAVE_WIN_CLIPBOARD
        backend = MakeWinClipboardBackend();
#endif
#ifdef WIRULAK_HAVE_X11_CLIPBOARD
        // Qt's clipboard stays underneath for what the own connection cannot do.
        if (QGuiApplication::platformName() == u"xcb"_s) {
            if (auto x11 = MakeX11ClipboardBackend(std::move(backend), startKeeper))
                backend = std::move(x11);
            else
                backend = std::make_unique<QtClipboardBackend>();
        }
#endif
        instance() = std::make_unique<TClipboard>(std::move(backend));
    }
    return instance().get();
}
