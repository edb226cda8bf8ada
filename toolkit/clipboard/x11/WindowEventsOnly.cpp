/*
 * Filters the application's events while the object lives: window closes are swallowed and
 * remembered, and the destructor posts one anew for each window still there.
 */
#include "WindowEventsOnly.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QThread>

WindowEventsOnly::WindowEventsOnly()
{
    QCoreApplication::instance()->installEventFilter(this);
}

WindowEventsOnly::~WindowEventsOnly()
{
    QCoreApplication::instance()->removeEventFilter(this);
    for (const QPointer<QWindow> &window : m_closing) {
        // Posted, so the close is handled after this destructor, not inside it.
        if (window)
            QCoreApplication::postEvent(window, new QCloseEvent);
    }
}

bool WindowEventsOnly::possible()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

void WindowEventsOnly::keepUp()
{
    // The timer is invalid until the first pump, so the first call never skips.
    if (m_since.isValid() && m_since.elapsed() < kEvery.count())
        return;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m_since.start();
}

bool WindowEventsOnly::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() != QEvent::Close || !object->isWindowType())
        return false;
    auto *window = static_cast<QWindow *>(object);
    if (!m_closing.contains(window))
        m_closing.append(window);
    // Close events start out accepted; left so, the sender would read consent.
    event->ignore();
    return true;
}
