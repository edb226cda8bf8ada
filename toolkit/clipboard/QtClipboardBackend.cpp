#include "QtClipboardBackend.h"

#include "KeeperLauncher.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

#include <memory>

using namespace Qt::StringLiterals;

bool QtClipboardBackend::hasText()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    return mime && mime->hasText();
}

std::optional<QString> QtClipboardBackend::text()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasText())
        return std::nullopt;
    return mime->text();
}

void QtClipboardBackend::store(const QString &text)
{
    // The bytes setText would keep the string for and convert on every
    // request: the caller's string is not kept (the panel may share it and
    // would copy it whole on its next change), and what requestors and the
    // keeper get is converted once. text() turns them back into a string.
    auto mime = std::make_unique<QMimeData>();
    mime->setData(QStringLiteral("text/plain"), text.toUtf8());
    QGuiApplication::clipboard()->setMimeData(mime.release());
}

void QtClipboardBackend::keepAfterExit()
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
    // Our own store holds the UTF-8 bytes already; a text that Qt set itself
    // (the panel's copy keys) is converted here.
    const QByteArray utf8 = mime->hasFormat(QStringLiteral("text/plain"))
                                ? mime->data(QStringLiteral("text/plain"))
                                : mime->text().toUtf8();
    // Without the keeper Qt's own hand-over to a clipboard manager at its
    // end is all that is left.
    if (StartKeeper(utf8))
        awaitQtLetGo();
    else if (utf8.size() > kCompositorKeepsWhole && QGuiApplication::platformName().startsWith(u"wayland"_s))
        withdrawFromCompositor();
}

void QtClipboardBackend::withdrawFromCompositor()
{
    // GNOME keeps a Wayland client's copy itself once the client has gone,
    // but only its first 4 MiB, cut anywhere, even inside a letter, and a
    // reader cannot tell. A reader gets the whole text or none: a last offer
    // in a type of our own, which GNOME does not keep, replaces the text
    // before the end, so that nothing is left to keep.
    auto mime = std::make_unique<QMimeData>();
    mime->setData(u"application/x-wirulak-ended"_s, QByteArray());
    QGuiApplication::clipboard()->setMimeData(mime.release());
    // Qt sends its requests when its loop is about to wait: the offer must
    // reach the compositor before the connection closes.
    const QDeadlineTimer deadline(100);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents,
                                        10);
}

void awaitQtLetGo()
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
