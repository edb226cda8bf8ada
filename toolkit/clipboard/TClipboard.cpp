/*
 * Lets nested clipboard calls share one opening of the backend, and ends texts at their first NUL.
 * AsText, SetAsText and Clear open and close for themselves, so they work alone or between a
 * caller's Open and Close; only the outermost pair reaches the backend. Clipboard() makes the one
 * shared object at first use and picks its backend by build and platform.
 */
#include "TClipboard.h"

#include "QtClipboardBackend.h"

#if defined(WIRULAK_HAVE_X11_CLIPBOARD) || defined(WIRULAK_HAVE_WAYLAND_CLIPBOARD)
#include "KeeperLauncher.h"
#endif
#ifdef WIRULAK_HAVE_X11_CLIPBOARD
#include "x11/X11ClipboardBackend.h"
#endif
#ifdef WIRULAK_HAVE_WAYLAND_CLIPBOARD
#include "wayland/WaylandClipboardBackend.h"
#endif
#ifdef WIRULAK_HAVE_WIN_CLIPBOARD
#include "WinClipboard.h"
#endif

#include <QGuiApplication>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<TClipboard> &instance()
{
    static std::unique_ptr<TClipboard> clipboard;
    return clipboard;
}

} // namespace

TClipboard::TClipboard(std::unique_ptr<ClipboardBackend> backend) : m_backend(std::move(backend))
{
}

bool TClipboard::HasText()
{
    return m_backend->hasText();
}

void TClipboard::Open()
{
    if (m_openCount == 0) {
        // Whether the system let us open it is not looked at: a clipboard
        // that another program holds simply takes no effect.
        m_backend->open();
        // Within one opening only the first SetAsText empties the clipboard; a new opening starts
        // afresh.
        m_emptied = false;
    }
    ++m_openCount;
}

void TClipboard::Close()
{
    if (m_openCount == 0)
        return;
    if (--m_openCount == 0)
        m_backend->close();
}

std::optional<QString> TClipboard::AsText()
{
    Open();
    const auto closing = qScopeGuard([this] { Close(); });
    std::optional<QString> text = m_backend->text();
    if (!text || m_backend->lastTextPlain())
        return text;
    // Qt keeps a NUL inside the text; the text ends there.
    if (const qsizetype nul = text->indexOf(QChar(u'\0')); nul >= 0)
        text->truncate(nul);
    return text;
}

void TClipboard::SetAsText(const QString &text)
{
    Open();
    // Closes also when store() throws; the exception still reaches the caller.
    const auto closing = qScopeGuard([this] { Close(); });
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    // With "ab", a NUL and "c", nul is 2 and "ab" is stored; a NUL at the start stores an empty
    // text.
    const QString block = nul >= 0 ? text.left(nul) : text;
    // The old content goes only now that the new one is ready.
    if (!m_emptied)
        Clear();
    m_backend->store(block);
}

void TClipboard::Clear()
{
    Open();
    const auto closing = qScopeGuard([this] { Close(); });
    m_backend->empty();
    m_emptied = true;
}

void TClipboard::KeepAfterExit()
{
    m_backend->keepAfterExit();
}

std::unique_ptr<ClipboardBackend> TClipboard::SetBackend(std::unique_ptr<ClipboardBackend> backend)
{
    std::swap(m_backend, backend);
    // The old backend goes back to the caller without a close(); a Close still due then finds zero
    // and does nothing.
    m_openCount = 0;
    m_emptied = false;
    return backend;
}

TClipboard *Clipboard()
{
    // Made late, as platformName() needs the QGuiApplication to exist; the choice is not made
    // again.
    if (!instance()) {
        std::unique_ptr<ClipboardBackend> backend;
#ifdef WIRULAK_HAVE_WIN_CLIPBOARD
        backend = makeWinClipboardBackend();
#endif
#ifdef WIRULAK_HAVE_X11_CLIPBOARD
        // Qt's clipboard stays underneath for what the own connection cannot do.
        if (QGuiApplication::platformName() == u"xcb"_s)
            backend = makeX11ClipboardBackend(std::make_unique<QtClipboardBackend>(false), StartKeeper);
#endif
#ifdef WIRULAK_HAVE_WAYLAND_CLIPBOARD
        if (QGuiApplication::platformName().startsWith(u"wayland"_s))
            backend = makeWaylandClipboardBackend(std::make_unique<QtClipboardBackend>(true), StartKeeper);
#endif
        // Also taken when a factory above has returned null.
        if (!backend)
            backend = std::make_unique<QtClipboardBackend>(true);
        instance() = std::make_unique<TClipboard>(std::move(backend));
    }
    return instance().get();
}
