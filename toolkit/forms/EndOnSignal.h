#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP, which end a program at once by default, call
// `end` on the UI thread instead, so that the program ends as its own close
// does (a copied text is handed to its keeper). The handler only writes a
// byte to a pipe that the UI thread watches, and puts the default actions
// back: a second signal ends a program whose end is stuck. A signal that
// was ignored when the program started (nohup, a background job of a
// script) stays ignored. One at a time; nothing on Windows.
class EndOnSignal final : public QObject
{
public:
    explicit EndOnSignal(std::function<void()> end);
    ~EndOnSignal() override;

private:
    std::function<void()> m_end;
    QSocketNotifier *m_notifier = nullptr;
};
