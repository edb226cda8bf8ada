#include "TX11Clipboard.h"

#include "XSelection.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QTimer>

#include <poll.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct FreeDeleter
{
    void operator()(void *pointer) const { std::free(pointer); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeDeleter>;
using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, FreeDeleter>;

template <typename T> const T &as(const xcb_generic_event_t *event)
{
    return *reinterpret_cast<const T *>(event);
}

int eventType(const xcb_generic_event_t *event)
{
    return event->response_type & 0x7f;
}

// Decodes a text chunk by chunk as it arrives, so the next chunk is on its
// way while this one is decoded, and no copy of the whole bytes is made.
// Bytes that are no UTF-8 become U+FFFD, exactly as Qt reads the whole text
// at once: the pieces are cut only right before a byte that starts a
// sequence, where a decoder starts afresh anyway (Qt's own decoder that
// keeps its state across pieces replaces invalid bytes differently). A byte
// order mark stays, for a byte-identical copy.
class TextDecoder
{
public:
    TextDecoder(xcb_atom_t utf8String, xcb_atom_t textPlainUtf8)
        : m_utf8String(utf8String), m_textPlainUtf8(textPlainUtf8)
    {
    }

    void take(xcb_atom_t type, QByteArrayView piece, std::size_t announced)
    {
        if (!m_decoder) {
            const auto flags = QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom;
            if (type == m_utf8String || type == m_textPlainUtf8)
                m_decoder.emplace(QStringDecoder::Utf8, flags);
            else if (type == XCB_ATOM_STRING)
                m_decoder.emplace(QStringDecoder::Latin1, flags);
            else
                return;
            m_utf8 = type != XCB_ATOM_STRING;
            m_text.resize(qsizetype(std::min<std::size_t>(announced, INT_MAX / 2)) + 4);
        }
        if (!m_utf8) {
            decode(piece);
            return;
        }
        if (!m_carry.isEmpty()) {
            qsizetype joined = 0;
            while (joined < piece.size() && continuation(piece[joined]))
                ++joined;
            m_carry += piece.first(joined);
            if (joined == piece.size())
                return;
            decode(m_carry);
            m_carry.clear();
            piece = piece.sliced(joined);
        }
        // A sequence is at most four bytes: a start further back is whole.
        qsizetype cut = piece.size();
        for (qsizetype back = 1; back <= 4 && back <= piece.size(); ++back) {
            if (!continuation(piece[piece.size() - back])) {
                cut = piece.size() - back;
                break;
            }
        }
        decode(piece.first(cut));
        m_carry = piece.sliced(cut).toByteArray();
    }

    bool knowsType() const { return m_decoder.has_value(); }

    QString finish()
    {
        if (!m_carry.isEmpty())
            decode(m_carry);
        m_text.resize(m_used);
        return std::move(m_text);
    }

private:
    static bool continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

    void decode(QByteArrayView bytes)
    {
        const qsizetype needed = m_used + m_decoder->requiredSpace(bytes.size());
        if (needed > m_text.size())
            m_text.resize(std::max(needed, m_text.size() + m_text.size() / 2));
        m_used = m_decoder->appendToBuffer(m_text.data() + m_used, bytes) - m_text.constData();
    }

    xcb_atom_t m_utf8String, m_textPlainUtf8;
    std::optional<QStringDecoder> m_decoder;
    bool m_utf8 = true;
    QString m_text;
    qsizetype m_used = 0;
    QByteArray m_carry; // the bytes of a sequence that may go on in the next piece
};

class X11ClipboardBackend final : public TClipboardBackend
{
public:
    X11ClipboardBackend(xcb_connection_t *connection, std::unique_ptr<TClipboardBackend> fallback,
                        TClipboardKeeper keeper, const TX11ClipboardOptions &options);
    ~X11ClipboardBackend() override;

    bool HasText() override;
    bool Open() override { return m_fallback->Open(); }
    void Close() override { m_fallback->Close(); }
    std::optional<QString> Text() override;
    void Empty() override { m_fallback->Empty(); }
    void Store(const QString &text) override;
    void KeepAfterExit() override;

private:
    enum class Holder { Nobody, Us, Qt, Other };
    // Silent: the owner did not answer in time, or went away mid-transfer.
    enum class Outcome { Done, Refused, Silent };
    // Takes the one property or each chunk as it comes, with the size
    // announced for the whole (a lower bound for an incremental transfer).
    using Take = std::function<void(xcb_atom_t type, QByteArrayView piece, std::size_t announced)>;

    bool usable() const { return !xcb_connection_has_error(m_connection); }
    Holder holder();
    void pump();
    void dispatch(const xcb_generic_event_t *event);
    template <typename Wanted> Event waitFor(const Wanted &wanted, const QDeadlineTimer &deadline);
    std::optional<xcb_timestamp_t> serverTime();
    Outcome convert(xcb_atom_t target, const Take &take);
    PropertyReply takeProperty();
    void dropText();

    xcb_connection_t *m_connection;
    std::unique_ptr<TClipboardBackend> m_fallback;
    TClipboardKeeper m_keeper;
    std::chrono::milliseconds m_timeout;
    xcb_window_t m_window;
    xcb_atom_t m_clipboard, m_targets, m_utf8String, m_textPlainUtf8, m_incr, m_property, m_timeProperty;
    std::vector<xcb_atom_t> m_textTargets;
    std::unique_ptr<xsel::TextServer> m_server;
    // The text as it was stored, so that our own paste needs no conversion.
    QString m_text;
    // Owned by the application, so that they go before it does even when
    // this object outlives it.
    QPointer<QSocketNotifier> m_notifier;
    QPointer<QTimer> m_stalled;
};

X11ClipboardBackend::X11ClipboardBackend(xcb_connection_t *connection,
                                         std::unique_ptr<TClipboardBackend> fallback, TClipboardKeeper keeper,
                                         const TX11ClipboardOptions &options)
    : m_connection(connection), m_fallback(std::move(fallback)), m_keeper(std::move(keeper)),
      m_timeout(options.timeout), m_window(xsel::CreateWindow(connection))
{
    m_clipboard = xsel::Atom(connection, "CLIPBOARD");
    m_targets = xsel::Atom(connection, "TARGETS");
    m_utf8String = xsel::Atom(connection, "UTF8_STRING");
    m_textPlainUtf8 = xsel::Atom(connection, "text/plain;charset=utf-8");
    m_incr = xsel::Atom(connection, "INCR");
    m_property = xsel::Atom(connection, "WIRULAK_CLIPBOARD");
    m_timeProperty = xsel::Atom(connection, "WIRULAK_TIMESTAMP");
    m_textTargets = {m_utf8String,
                     m_textPlainUtf8,
                     XCB_ATOM_STRING,
                     xsel::Atom(connection, "TEXT"),
                     xsel::Atom(connection, "COMPOUND_TEXT"),
                     xsel::Atom(connection, "text/plain")};
    m_server = std::make_unique<xsel::TextServer>(connection, m_window, m_clipboard, std::string());
    if (options.singleLimit != 0 || options.chunk != 0)
        m_server->SetLimits(options.singleLimit, options.chunk);

    QObject *application = QCoreApplication::instance();
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, application);
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { pump(); });
    // A requestor that stops taking chunks must not hold its text for ever.
    m_stalled = new QTimer(application);
    m_stalled->setInterval(1s);
    QObject::connect(m_stalled, &QTimer::timeout, m_stalled, [this] {
        m_server->DropStalled(10s);
        if (!m_server->Busy())
            m_stalled->stop();
    });
    xcb_flush(connection);
}

X11ClipboardBackend::~X11ClipboardBackend()
{
    delete m_notifier;
    delete m_stalled;
    m_server.reset();
    xcb_disconnect(m_connection);
}

// The server's word, not the last SelectionClear seen: one may still be on
// its way. Qt answers for itself without asking the X server.
X11ClipboardBackend::Holder X11ClipboardBackend::holder()
{
    const xcb_window_t owner = xsel::Owner(m_connection, m_clipboard);
    if (owner == m_window)
        return Holder::Us;
    if (QGuiApplication::clipboard()->ownsClipboard())
        return Holder::Qt;
    return owner == XCB_NONE ? Holder::Nobody : Holder::Other;
}

bool X11ClipboardBackend::HasText()
{
    const auto pumping = qScopeGuard([this] { pump(); });
    if (!usable())
        return m_fallback->HasText();
    switch (holder()) {
    case Holder::Us:
        return true;
    case Holder::Nobody:
        return false;
    case Holder::Qt:
        return m_fallback->HasText();
    case Holder::Other:
        break;
    }
    QByteArray list;
    const Outcome targets = convert(m_targets, [&](xcb_atom_t type, QByteArrayView piece, std::size_t) {
        if (type == XCB_ATOM_ATOM)
            list += piece;
    });
    if (targets == Outcome::Silent)
        return false; // Qt would wait as long again for the same silence
    const auto *atoms = reinterpret_cast<const xcb_atom_t *>(list.constData());
    const std::size_t count = std::size_t(list.size()) / sizeof(xcb_atom_t);
    for (std::size_t i = 0; i < count; ++i) {
        if (std::find(m_textTargets.begin(), m_textTargets.end(), atoms[i]) != m_textTargets.end())
            return true;
    }
    // Qt knows more ways to name a text.
    return m_fallback->HasText();
}

std::optional<QString> X11ClipboardBackend::Text()
{
    const auto pumping = qScopeGuard([this] { pump(); });
    if (!usable())
        return m_fallback->Text();
    switch (holder()) {
    case Holder::Us:
        return m_text;
    case Holder::Nobody:
        return std::nullopt;
    case Holder::Qt:
        return m_fallback->Text();
    case Holder::Other:
        break;
    }
    TextDecoder decoder(m_utf8String, m_textPlainUtf8);
    const Outcome outcome =
        convert(m_utf8String, [&](xcb_atom_t type, QByteArrayView piece, std::size_t announced) {
            decoder.take(type, piece, announced);
        });
    if (outcome == Outcome::Silent)
        return std::nullopt;
    if (outcome == Outcome::Done && decoder.knowsType())
        return decoder.finish();
    // An owner without UTF-8: Qt reads the older targets.
    return m_fallback->Text();
}

void X11ClipboardBackend::Store(const QString &text)
{
    const auto pumping = qScopeGuard([this] { pump(); });
    if (!usable()) {
        m_fallback->Store(text);
        return;
    }
    const std::optional<xcb_timestamp_t> time = serverTime();
    // Served from Qt's own buffer: converted once, never copied.
    const auto utf8 = std::make_shared<const QByteArray>(text.toUtf8());
    m_server->SetText(xsel::Bytes(utf8, std::string_view(utf8->constData(), std::size_t(utf8->size()))));
    if (!time || !m_server->Acquire(*time)) {
        dropText();
        m_fallback->Store(text);
        return;
    }
    m_text = text;
}

void X11ClipboardBackend::KeepAfterExit()
{
    if (usable()) {
        pump();
        if (holder() == Holder::Us) {
            const std::string_view utf8 = m_server->Text();
            const QDeadlineTimer deadline(500);
            // Without the keeper the text goes to Qt, whose own hand-over
            // to a clipboard manager at its end is then all that is left.
            if (!m_keeper ||
                !m_keeper(QByteArray::fromRawData(utf8.data(), qsizetype(utf8.size())), deadline))
                m_fallback->Store(m_text);
        }
    }
    m_fallback->KeepAfterExit();
}

void X11ClipboardBackend::dropText()
{
    m_server->SetText({});
    m_text = QString();
}

// xcb reads events off the socket while it waits for replies or writes, and
// the socket then stays quiet although events are queued: after every flush
// the queue is drained too.
void X11ClipboardBackend::pump()
{
    if (!usable()) {
        if (m_notifier)
            m_notifier->setEnabled(false);
        return;
    }
    for (;;) {
        xcb_generic_event_t *raw = xcb_poll_for_event(m_connection);
        if (!raw) {
            xcb_flush(m_connection);
            raw = xcb_poll_for_queued_event(m_connection);
        }
        if (!raw)
            break;
        const Event event(raw);
        dispatch(raw);
    }
}

void X11ClipboardBackend::dispatch(const xcb_generic_event_t *event)
{
    switch (eventType(event)) {
    case 0:
        m_server->OnError(as<xcb_generic_error_t>(event));
        break;
    case XCB_SELECTION_REQUEST:
        m_server->OnRequest(as<xcb_selection_request_event_t>(event));
        break;
    case XCB_PROPERTY_NOTIFY:
        m_server->OnPropertyNotify(as<xcb_property_notify_event_t>(event));
        break;
    case XCB_SELECTION_CLEAR:
        // A clear from before our latest store would drop the text just
        // stored: only the server's word counts.
        if (xsel::Owner(m_connection, m_clipboard) != m_window) {
            m_server->OnClear(as<xcb_selection_clear_event_t>(event));
            if (!m_server->Owned())
                dropText();
        }
        break;
    default:
        break;
    }
    if (m_server->Busy() && m_stalled && !m_stalled->isActive())
        m_stalled->start();
}

// Events that are not wanted are handled meanwhile, so requests for our own
// text are still served while we wait for another program.
template <typename Wanted>
Event X11ClipboardBackend::waitFor(const Wanted &wanted, const QDeadlineTimer &deadline)
{
    const int fd = xcb_get_file_descriptor(m_connection);
    for (;;) {
        xcb_generic_event_t *raw = xcb_poll_for_event(m_connection);
        if (!raw) {
            xcb_flush(m_connection);
            raw = xcb_poll_for_queued_event(m_connection);
        }
        if (raw) {
            Event event(raw);
            if (wanted(raw))
                return event;
            dispatch(raw);
            continue;
        }
        if (!usable())
            return {};
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return {};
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
            // A partial text is no text: the caller keeps what it had.
            xcb_delete_property(m_connection, m_window, m_property);
            return Outcome::Silent;
        }
        const PropertyReply chunk = takeProperty();
        if (!chunk)
            return Outcome::Silent;
        const QByteArrayView value = valueOf(chunk);
        if (value.isEmpty())
            return Outcome::Done;
        take(chunk->type, value, announced);
    }
}

} // namespace

std::unique_ptr<TClipboardBackend> MakeX11ClipboardBackend(std::unique_ptr<TClipboardBackend> fallback,
                                                           TClipboardKeeper keeper,
                                                           const TX11ClipboardOptions &options)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::make_unique<X11ClipboardBackend>(connection, std::move(fallback), std::move(keeper), options);
}
