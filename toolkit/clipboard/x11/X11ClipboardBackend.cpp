#include "X11ClipboardBackend.h"

#include "ClipboardServer.h"
#include "PasteWait.h"
#include "QtClipboardBackend.h"
#include "XClipboardReader.h"
#include "XSelection.h"
#include "XcbEvent.h"

#include <QClipboard>
#include <QGuiApplication>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>

using namespace xcbevent;

namespace {

class X11ClipboardBackend final : public ClipboardBackend
{
public:
    X11ClipboardBackend(xcb_connection_t *connection, xcb_connection_t *serving,
                        std::unique_ptr<ClipboardBackend> fallback, ClipboardKeeper keeper,
                        const X11ClipboardOptions &options);
    ~X11ClipboardBackend() override { xcb_disconnect(m_connection); }

    bool hasText() override;
    bool open() override { return m_fallback->open(); }
    void close() override { m_fallback->close(); }
    std::optional<QString> text() override;
    void empty() override { m_fallback->empty(); }
    void store(const QString &text) override;
    void keepAfterExit() override;
    bool lastTextPlain() const override { return m_lastTextPlain; }

private:
    enum class Holder { Nobody, Us, Qt, Other };

    bool usable() const { return !xcb_connection_has_error(m_connection) && m_server.running(); }
    Holder holder();
    std::optional<xcb_timestamp_t> serverTime();

    // On the UI thread: who holds the clipboard, and the server time of a
    // store. Another program's text is read on a connection of the read's
    // own, so that no wait for it shares this one.
    xcb_connection_t *m_connection;
    std::unique_ptr<ClipboardBackend> m_fallback;
    ClipboardKeeper m_keeper;
    paste::Limits m_limits;
    xcb_window_t m_window;
    xcb_atom_t m_clipboard, m_timeProperty;
    bool m_lastTextPlain = false;
    ClipboardServer m_server;
};

X11ClipboardBackend::X11ClipboardBackend(xcb_connection_t *connection, xcb_connection_t *serving,
                                         std::unique_ptr<ClipboardBackend> fallback, ClipboardKeeper keeper,
                                         const X11ClipboardOptions &options)
    : m_connection(connection), m_fallback(std::move(fallback)), m_keeper(std::move(keeper)),
      m_limits(options.limits), m_window(xsel::CreateWindow(connection)),
      m_clipboard(xsel::Atom(connection, "CLIPBOARD")),
      m_timeProperty(xsel::Atom(connection, "WIRULAK_TIMESTAMP")), m_server(serving, options)
{
}

// The server's word, not the last SelectionClear seen: one may still be on
// its way. Qt answers for itself without asking the X server, which would
// only hand the question back to this program.
X11ClipboardBackend::Holder X11ClipboardBackend::holder()
{
    const xcb_window_t owner = xsel::Owner(m_connection, m_clipboard);
    if (owner == m_server.window())
        return Holder::Us;
    if (QGuiApplication::clipboard()->ownsClipboard())
        return Holder::Qt;
    return owner == XCB_NONE ? Holder::Nobody : Holder::Other;
}

bool X11ClipboardBackend::hasText()
{
    if (!usable())
        return m_fallback->hasText();
    switch (holder()) {
    case Holder::Us:
        return true;
    case Holder::Nobody:
        return false;
    case Holder::Qt:
        return m_fallback->hasText();
    case Holder::Other:
        break;
    }
    return whilePasting(m_limits, [this](const paste::Cancel &cancel) {
               return paste::XClipboardReader().offersText(m_limits, cancel);
           }) == paste::Outcome::Text;
}

std::optional<QString> X11ClipboardBackend::text()
{
    m_lastTextPlain = false;
    if (!usable())
        return m_fallback->text();
    switch (holder()) {
    case Holder::Us:
        // Taken from us just now: the new owner is asked as any other.
        if (std::optional<QString> text = m_server.text())
            return text;
        break;
    case Holder::Nobody:
        return std::nullopt;
    case Holder::Qt:
        return m_fallback->text();
    case Holder::Other:
        break;
    }
    // No text read is no text, never an empty one, so the panel keeps what
    // it has.
    paste::Pasted pasted;
    const paste::Outcome outcome = whilePasting(m_limits, [&](const paste::Cancel &cancel) {
        pasted = paste::XClipboardReader().text(m_limits, cancel);
        return pasted.outcome;
    });
    if (outcome != paste::Outcome::Text)
        return std::nullopt;
    m_lastTextPlain = pasted.plain;
    return std::move(pasted.text);
}

void X11ClipboardBackend::store(const QString &text)
{
    const std::optional<xcb_timestamp_t> time = usable() ? serverTime() : std::nullopt;
    if (!time || !m_server.take(text, *time))
        m_fallback->store(text);
}

void X11ClipboardBackend::keepAfterExit()
{
    // One keeper per copy, whichever of the program's connections holds the
    // text. Should the hand-over fail, Qt gets the whole text for its own
    // hand-over to a clipboard manager at its end, which is all that is left.
    if (usable() && m_keeper) {
        switch (holder()) {
        case Holder::Us:
            if (const auto held = m_server.held()) {
                const QByteArrayView utf8(held->utf8.data(), qsizetype(held->utf8.size()));
                if (!m_keeper(utf8, held->file))
                    m_fallback->store(QString::fromUtf8(utf8));
            }
            break;
        case Holder::Qt:
            if (const std::optional<QString> text = m_fallback->text(); text && m_keeper(text->toUtf8(), -1))
                awaitQtLetGo();
            break;
        case Holder::Nobody:
        case Holder::Other:
            break;
        }
    }
    m_fallback->keepAfterExit();
}

// Selections are taken at a server time, never CurrentTime: the property
// change it causes carries one. The X server answers at once; other events
// on this connection are none of a store's business.
std::optional<xcb_timestamp_t> X11ClipboardBackend::serverTime()
{
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, m_timeProperty, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    const auto deadline = std::chrono::steady_clock::now() + m_limits.start;
    for (;;) {
        if (const Event event = pollEvent(m_connection)) {
            if (eventType(event.get()) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto &notify = as<xcb_property_notify_event_t>(event.get());
            if (notify.window == m_window && notify.atom == m_timeProperty)
                return notify.time;
            continue;
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!usable() || left.count() <= 0)
            return std::nullopt;
        pollfd pfd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        ::poll(&pfd, 1, int(std::min<long long>(left.count(), INT_MAX)));
    }
}

} // namespace

std::unique_ptr<ClipboardBackend> makeX11ClipboardBackend(std::unique_ptr<ClipboardBackend> fallback,
                                                          ClipboardKeeper keeper,
                                                          const X11ClipboardOptions &options)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    xcb_connection_t *serving = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) || xcb_connection_has_error(serving)) {
        xcb_disconnect(connection);
        xcb_disconnect(serving);
        return nullptr;
    }
    return std::make_unique<X11ClipboardBackend>(connection, serving, std::move(fallback), std::move(keeper),
                                                 options);
}
