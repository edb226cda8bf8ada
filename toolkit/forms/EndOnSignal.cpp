#include "EndOnSignal.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};

void onSignal(int signal);

// The default action again for the signals that are ours; async-signal-safe.
void restoreDefaults()
{
    for (const int signal : kSignals) {
        struct sigaction action
        {
        };
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == onSignal) {
            action = {};
            action.sa_handler = SIG_DFL;
            ::sigaction(signal, &action, nullptr);
        }
    }
}

// One write, and errno kept for the code it interrupted. After the first
// signal the next one, of any of the three, ends the program at once.
void onSignal(int signal)
{
    const int saved = errno;
    restoreDefaults();
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

#endif

} // namespace

EndOnSignal::EndOnSignal(std::function<void()> end) : m_end(std::move(end))
{
#ifdef Q_OS_UNIX
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
        }
        if (m_end)
            m_end();
    });
    for (const int signal : kSignals) {
        struct sigaction action
        {
        };
        if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN)
            continue;
        action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART; // interrupted calls go on

        ::sigaction(signal, &action, nullptr);
    }
#endif
}

EndOnSignal::~EndOnSignal()
{
#ifdef Q_OS_UNIX
    if (!m_notifier)
        return;
    restoreDefaults();
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
#endif
}
