#include "X11ClipboardBackend.h"

#include "ClipboardServer.h"
#include "QtClipboardBackend.h"
#include "TextDecoder.h"
#include "WindowEventsOnly.h"
#include "XSelection.h"
#include "XcbEvent.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScopeGuard>

#include <poll.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <future>
#include <optional>
#include <vector>

using namespace xcbevent;

namespace {

class X11ClipboardBackend final : public ClipboardBackend
{
public:
    X11ClipboardBackend(xcb_connection_t *reading, xcb_connection_t *serving,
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
    // Silent: the owner did not answer in time, or went away mid-transfer.
    enum class Outcome { Done, Refused, Silent };
    // Takes the one property or each chunk as it comes, with the size
    // announced for the whole (a lower bound for an incremental transfer).
    using Take = std::function<void(xcb_atom_t type, QByteArrayView piece, std::size_t announced)>;

    bool usable() const { return !xcb_connection_has_error(m_connection) && m_server.running(); }
    Holder holder();
    // Reads another program's text in the first target it gives one in.
    std::optional<QString> readText();
    template <typename Wanted> Event waitFor(const Wanted &wanted, const QDeadlineTimer &deadline);
    std::optional<xcb_timestamp_t> serverTime();
    Outcome convert(xcb_atom_t target, const Take &take);
    PropertyReply takeProperty();

    // Reading, on the UI thread: another program's text is waited for here.
    xcb_connection_t *m_connection;
    std::unique_ptr<ClipboardBackend> m_fallback;
    ClipboardKeeper m_keeper;
    std::chrono::milliseconds m_timeout;
    xcb_window_t m_window;
    xcb_atom_t m_clipboard, m_targets, m_utf8String, m_textPlainUtf8, m_incr, m_property, m_timeProperty;
    std::vector<xcb_atom_t> m_textTargets;
    bool m_lastTextPlain = false;
    // Set while a conversion waits; the window's events are handled then.
    WindowEventsOnly *m_waiting = nullptr;
    bool m_converting = false;
    ClipboardServer m_server;
};

X11ClipboardBackend::X11ClipboardBackend(xcb_connection_t *reading, xcb_connection_t *serving,
                                         std::unique_ptr<ClipboardBackend> fallback, ClipboardKeeper keeper,
                                         const X11ClipboardOptions &options)
    : m_connection(reading), m_fallback(std::move(fallback)), m_keeper(std::move(keeper)),
      m_timeout(options.timeout), m_window(xsel::CreateWindow(reading)), m_server(serving, options)
{
    m_clipboard = xsel::Atom(reading, "CLIPBOARD");
    m_targets = xsel::Atom(reading, "TARGETS");
    m_utf8String = xsel::Atom(reading, "UTF8_STRING");
    m_textPlainUtf8 = xsel::Atom(reading, "text/plain;charset=utf-8");
    m_incr = xsel::Atom(reading, "INCR");
    m_property = xsel::Atom(reading, "WIRULAK_CLIPBOARD");
    m_timeProperty = xsel::Atom(reading, "WIRULAK_TIMESTAMP");
    m_textTargets = {m_utf8String,
                     m_textPlainUtf8,
                     XCB_ATOM_STRING,
                     xsel::Atom(reading, "TEXT"),
                     xsel::Atom(reading, "COMPOUND_TEXT"),
                     xsel::Atom(reading, "text/plain")};
}

// The server's word, not the last SelectionClear seen: one may still be on
// its way. Qt answers for itself without asking the X server; and it must,
// as it cannot answer the X server while the UI thread waits here.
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
    if (m_converting)
        return false; // asked from an event handled while a paste waits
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
    QByteArray list;
    const Outcome targets = convert(m_targets, [&](xcb_atom_t type, QByteArrayView piece, std::size_t) {
        if (type == XCB_ATOM_ATOM)
            list += piece;
    });
    if (targets != Outcome::Done)
        return false;
    const auto *atoms = reinterpret_cast<const xcb_atom_t *>(list.constData());
    const std::size_t count = std::size_t(list.size()) / sizeof(xcb_atom_t);
    for (std::size_t i = 0; i < count; ++i) {
        if (std::find(m_textTargets.begin(), m_textTargets.end(), atoms[i]) != m_textTargets.end())
            return true;
    }
    return false;
}

std::optional<QString> X11ClipboardBackend::text()
{
    m_lastTextPlain = false;
    if (!usable())
        return m_fallback->text();
    if (m_converting)
        return std::nullopt;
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
    return readText();
}

// UTF-8 first; Latin-1 (STRING) from an owner that refuses it or answers in
// a type that is no text. An owner that falls silent is not asked again:
// that would only double the wait. No text read is no text, never an empty
// one, so the panel keeps what it has.
std::optional<QString> X11ClipboardBackend::readText()
{
    for (const xcb_atom_t target : {m_utf8String, xcb_atom_t(XCB_ATOM_STRING)}) {
        TextDecoder decoder(m_utf8String, m_textPlainUtf8);
        const Outcome outcome =
            convert(target, [&](xcb_atom_t type, QByteArrayView piece, std::size_t announced) {
                decoder.take(type, piece, announced);
            });
        if (outcome == Outcome::Silent)
            return std::nullopt;
        if (outcome == Outcome::Done && decoder.knowsType()) {
            m_lastTextPlain = decoder.plain();
            return decoder.finish();
        }
    }
    return std::nullopt;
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

// Other events on this connection are answers to requests given up on.
template <typename Wanted>
Event X11ClipboardBackend::waitFor(const Wanted &wanted, const QDeadlineTimer &deadline)
{
    const int fd = xcb_get_file_descriptor(m_connection);
    for (;;) {
        if (m_waiting)
            m_waiting->keepUp();
        xcb_generic_event_t *raw = xcb_poll_for_event(m_connection);
        if (!raw) {
            xcb_flush(m_connection);
            raw = xcb_poll_for_queued_event(m_connection);
        }
        if (raw) {
            Event event(raw);
            if (wanted(raw))
                return event;
            continue;
        }
        if (!usable())
            return {};
        qint64 left = deadline.remainingTime();
        if (left == 0)
            return {};
        if (m_waiting)
            left = left < 0 ? WindowEventsOnly::kEvery.count()
                            : std::min<qint64>(left, WindowEventsOnly::kEvery.count());
        pollfd pfd{fd, POLLIN, 0};
        ::poll(&pfd, 1, left < 0 ? -1 : int(std::min<qint64>(left, INT_MAX)));
    }
}

// Selections are asked for and taken at a server time, never CurrentTime:
// the property change it causes carries one.
std::optional<xcb_timestamp_t> X11ClipboardBackend::serverTime()
{
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, m_timeProperty, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    const Event event = waitFor(
        [this](const xcb_generic_event_t *e) {
            return eventType(e) == XCB_PROPERTY_NOTIFY &&
                   as<xcb_property_notify_event_t>(e).window == m_window &&
                   as<xcb_property_notify_event_t>(e).atom == m_timeProperty;
        },
        QDeadlineTimer(m_timeout));
    if (!event)
        return std::nullopt;
    return as<xcb_property_notify_event_t>(event.get()).time;
}

PropertyReply X11ClipboardBackend::takeProperty()
{
    // Deleting it is what asks an incremental sender for the next chunk.
    const auto cookie =
        xcb_get_property(m_connection, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4);
    return PropertyReply(xcb_get_property_reply(m_connection, cookie, nullptr));
}

X11ClipboardBackend::Outcome X11ClipboardBackend::convert(xcb_atom_t target, const Take &take)
{
    m_converting = true;
    std::optional<WindowEventsOnly> windowEvents;
    if (WindowEventsOnly::possible())
        m_waiting = &windowEvents.emplace();
    const auto done = qScopeGuard([this] {
        m_waiting = nullptr;
        m_converting = false;
    });
    const std::optional<xcb_timestamp_t> time = serverTime();
    if (!time)
        return Outcome::Silent;
    xcb_delete_property(m_connection, m_window, m_property);
    xcb_convert_selection(m_connection, m_window, m_clipboard, target, m_property, *time);
    // An answer to an earlier request that was given up on is no answer to
    // this one.
    const Event notify = waitFor(
        [&](const xcb_generic_event_t *e) {
            if (eventType(e) != XCB_SELECTION_NOTIFY)
                return false;
            const auto &n = as<xcb_selection_notify_event_t>(e);
            return n.requestor == m_window && n.selection == m_clipboard && n.target == target &&
                   (n.time == *time || n.time == XCB_CURRENT_TIME);
        },
        QDeadlineTimer(m_timeout));
    if (!notify)
        return Outcome::Silent;
    if (as<xcb_selection_notify_event_t>(notify.get()).property != m_property)
        return Outcome::Refused;
    const PropertyReply first = takeProperty();
    if (!first)
        return Outcome::Refused;
    const auto valueOf = [](const PropertyReply &reply) {
        return QByteArrayView(static_cast<const char *>(xcb_get_property_value(reply.get())),
                              xcb_get_property_value_length(reply.get()));
    };
    if (first->type != m_incr) {
        const QByteArrayView value = valueOf(first);
        take(first->type, value, std::size_t(value.size()));
        return Outcome::Done;
    }

    // INCR: its value is a lower bound of the size; every chunk is deleted
    // as it is read, and an empty one ends the transfer.
    std::size_t announced = 0;
    if (xcb_get_property_value_length(first.get()) >= 4)
        announced = *static_cast<const std::uint32_t *>(xcb_get_property_value(first.get()));
    // Each chunk is taken on another thread while the next one is fetched:
    // decoding costs about as much as the transfer, so side by side they
    // take half the time. The chunks reach `take` one at a time, in order.
    PropertyReply taking;
    std::future<void> taken;
    const auto settle = [&] {
        if (taken.valid())
            taken.get(); // an exception of `take` goes on from here
        taking.reset();
    };
    for (;;) {
        const Event more = waitFor(
            [this](const xcb_generic_event_t *e) {
                if (eventType(e) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto &n = as<xcb_property_notify_event_t>(e);
                return n.window == m_window && n.atom == m_property && n.state == XCB_PROPERTY_NEW_VALUE;
            },
            QDeadlineTimer(m_timeout));
        if (!more) {
            settle();
            // A partial text is no text: the caller keeps what it had.
            xcb_delete_property(m_connection, m_window, m_property);
            return Outcome::Silent;
        }
        PropertyReply chunk = takeProperty();
        settle();
        if (!chunk)
            return Outcome::Silent;
        const QByteArrayView value = valueOf(chunk);
        if (value.isEmpty())
            return Outcome::Done;
        taking = std::move(chunk);
        taken = std::async(std::launch::async,
                           [&take, type = taking->type, value, announced] { take(type, value, announced); });
    }
}

} // namespace

std::unique_ptr<ClipboardBackend> makeX11ClipboardBackend(std::unique_ptr<ClipboardBackend> fallback,
                                                          ClipboardKeeper keeper,
                                                          const X11ClipboardOptions &options)
{
    xcb_connection_t *reading = xcb_connect(nullptr, nullptr);
    xcb_connection_t *serving = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(reading) || xcb_connection_has_error(serving)) {
        xcb_disconnect(reading);
        xcb_disconnect(serving);
        return nullptr;
    }
    return std::make_unique<X11ClipboardBackend>(reading, serving, std::move(fallback), std::move(keeper),
                                                 options);
}
