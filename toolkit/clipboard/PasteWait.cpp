#include "PasteWait.h"

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// The window's input handed to Qt again later, as the window system handed
// it: the whole way, through key preview, double clicks and modal windows,
// as if it came only then. Nothing for what is not worth doing later (the
// pointer's moves: the next one tells where it is; a double click: Qt makes
// it again from the presses).
std::function<void()> replayOf(QWindow *window, const QEvent *event)
{
    const QPointer<QWindow> target(window);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto *key = static_cast<const QKeyEvent *>(event);
        return [target, time = key->timestamp(), type = key->type(), code = key->key(),
                modifiers = key->modifiers(), scanCode = key->nativeScanCode(),
                virtualKey = key->nativeVirtualKey(), nativeModifiers = key->nativeModifiers(),
                text = key->text(), repeat = key->isAutoRepeat(), count = ushort(key->count())] {
            if (target)
                QWindowSystemInterface::handleExtendedKeyEvent(target, time, type, code, modifiers, scanCode,
                                                               virtualKey, nativeModifiers, text, repeat,
                                                               count);
        };
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        return
            [target, time = mouse->timestamp(), device = mouse->pointingDevice(), local = mouse->position(),
             global = mouse->globalPosition(), buttons = mouse->buttons(), button = mouse->button(),
             type = mouse->type(), modifiers = mouse->modifiers(), source = mouse->source()] {
                if (target)
                    QWindowSystemInterface::handleMouseEvent(target, time, device, local, global, buttons,
                                                             button, type, modifiers, source);
            };
    }
    case QEvent::Wheel: {
        const auto *wheel = static_cast<const QWheelEvent *>(event);
        return [target, time = wheel->timestamp(), device = wheel->pointingDevice(),
                local = wheel->position(), global = wheel->globalPosition(), pixels = wheel->pixelDelta(),
                angle = wheel->angleDelta(), modifiers = wheel->modifiers(), phase = wheel->phase(),
                source = wheel->source(), inverted = wheel->inverted()] {
            if (target)
                QWindowSystemInterface::handleWheelEvent(target, time, device, local, global, pixels, angle,
                                                         modifiers, phase, source, inverted);
        };
    }
    case QEvent::Close:
        return [target] {
            if (target)
                QWindowSystemInterface::handleCloseEvent(target);
        };
    default:
        return {};
    }
}

// The wait on the UI thread, from the start of a read until it has returned
// and the Esc that cancelled it is up again: the Esc's repeats, while it is
// held, would end the program afterwards. X11 sends a held key's repeats as
// a release and a press each, which Qt does not always tell from the real
// ones, so the key counts as up only once no press has followed a release
// for a moment. It filters input as long as it
// lives, so that nothing slips through between a paste's two reads (whether
// there is text, then the text): what comes once the read has returned is
// held back as any input, a close request and an Esc too, and cancels the
// next read, or acts after the paste.
class PasteWait final : public QObject
{
public:
    explicit PasteWait(paste::Cancel &cancel) : m_cancel(cancel)
    {
        QCoreApplication::instance()->installEventFilter(this);
        m_busy.setSingleShot(true);
        connect(&m_busy, &QTimer::timeout, this, [this] {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            m_busyShown = true;
        });
        m_busy.start(kBusyAfter);
        m_escapeUp.setSingleShot(true);
        connect(&m_escapeUp, &QTimer::timeout, this, [this] {
            m_escapeHeld = false;
            if (m_returned)
                end();
        });
        m_escapeHeldAtMost.setSingleShot(true);
        connect(&m_escapeHeldAtMost, &QTimer::timeout, this, &PasteWait::end);
    }
    ~PasteWait() override
    {
        end();
        QCoreApplication::instance()->removeEventFilter(this);
    }

    void exec()
    {
        if (!m_ended)
            m_loop.exec();
    }

    // From the read's thread, queued.
    void readReturned()
    {
        m_returned = true;
        if (m_escapeHeld)
            m_escapeHeldAtMost.start(kEscapeHeldAtMost);
        else
            end();
    }

    // The input held back goes to its windows after the command that
    // waited, in the order it came.
    void passOnHeldInput()
    {
        for (const std::function<void()> &replay : std::exchange(m_held, {}))
            replay();
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        const bool closing = type == QEvent::Close && object->isWindowType();
        if (!closing && !isUserInput(type))
            return false;
        const bool key =
            type == QEvent::KeyPress || type == QEvent::ShortcutOverride || type == QEvent::KeyRelease;
        const auto *keyEvent = key ? static_cast<const QKeyEvent *>(event) : nullptr;
        if (keyEvent && keyEvent->key() == Qt::Key_Escape && (m_escapeHeld || !m_returned)) {
            if (type != QEvent::KeyRelease) {
                m_cancel.cancel();
                m_escapeHeld = true;
                m_escapeUp.stop();
            } else if (!keyEvent->isAutoRepeat()) {
                m_escapeUp.start(kRepeatGap);
            }
            return true;
        }
        if (closing) {
            event->ignore();
            if (!m_returned) {
                m_cancel.cancel();
                return true;
            }
        }
        if (object->isWindowType()) {
            if (std::function<void()> replay = replayOf(static_cast<QWindow *>(object), event))
                m_held.push_back(std::move(replay));
        }
        return true;
    }

private:
    static constexpr std::chrono::milliseconds kBusyAfter = 300ms;
    static constexpr std::chrono::milliseconds kRepeatGap = 250ms;
    static constexpr std::chrono::milliseconds kEscapeHeldAtMost = 2s;

    // The wait is over. Called again, it does nothing.
    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        m_busy.stop();
        m_escapeUp.stop();
        m_escapeHeldAtMost.stop();
        if (m_busyShown)
            QGuiApplication::restoreOverrideCursor();
        m_loop.quit();
    }

    paste::Cancel &m_cancel;
    QEventLoop m_loop;
    QTimer m_busy;
    QTimer m_escapeUp;
    QTimer m_escapeHeldAtMost;
    std::vector<std::function<void()>> m_held;
    bool m_ended = false;
    bool m_busyShown = false;
    bool m_escapeHeld = false;
    bool m_returned = false;
};

bool onUiThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return qobject_cast<const QGuiApplication *>(application) &&
           QThread::currentThread() == application->thread();
}

} // namespace

paste::Outcome whilePasting(const paste::Limits &limits,
                            const std::function<paste::Outcome(const paste::Cancel &)> &read)
{
    paste::Cancel cancel;
    paste::Outcome outcome = paste::Outcome::Cancelled;
    if (onUiThread()) {
        PasteWait wait(cancel);
        std::exception_ptr error;
        std::thread reading([&] {
            try {
                outcome = read(cancel);
            } catch (...) {
                error = std::current_exception();
            }
            QMetaObject::invokeMethod(&wait, &PasteWait::readReturned, Qt::QueuedConnection);
        });
        wait.exec();
        // The loop also ends when the application does (a close, a signal):
        // the read is cancelled with it, so that the program ends at once.
        cancel.cancel();
        reading.join();
        if (error)
            std::rethrow_exception(error);
        if (outcome == paste::Outcome::Text || outcome == paste::Outcome::NoText)
            wait.passOnHeldInput();
    } else {
        outcome = read(cancel);
    }
    const QString message = paste::failureMessage(outcome, limits);
    if (!message.isEmpty())
        throw std::runtime_error(message.toStdString());
    return outcome;
}
