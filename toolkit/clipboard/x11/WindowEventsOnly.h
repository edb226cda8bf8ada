#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <chrono>

// While a paste waits for another program, the UI thread goes on handling
// the window system's events (repaints, the window manager's _NET_WM_PING,
// which otherwise marks the window as not responding), but nothing the user
// does: input stays queued until the paste is over, and a close request is
// held back till then, so no command runs inside another.
class WindowEventsOnly final : public QObject
{
public:
    WindowEventsOnly();
    ~WindowEventsOnly() override;

    // On the UI thread of a running application only.
    static bool possible();

    // Handles what has come, now and then: a transfer that keeps arriving
    // is not slowed by a look per chunk.
    void keepUp();

    static constexpr std::chrono::milliseconds kEvery{20};

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    QElapsedTimer m_since;
    QList<QPointer<QWindow>> m_closing;
};
