#include "QtClipboardBackend.h"

#include "KeeperLauncher.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

#include <memory>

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
