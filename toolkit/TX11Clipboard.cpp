#include "TX11Clipboard.h"

#include "XSelection.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QThread>
#include <QWindow>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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
            // The owner's word on the size is trusted only this far: an
            // owner announcing gigabytes and sending a few bytes must not
            // make the program reserve what it does not have.
            m_announced = qsizetype(std::min(announced, kFirstStep));
        }
        // Both are ASCII, so the bytes tell; the look is cheap while the
        // chunk is in the cache.
        m_plain = m_plain && !std::memchr(piece.data(), '\0', std::size_t(piece.size())) &&
                  !std::memchr(piece.data(), '\r', std::size_t(piece.size()));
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
    bool plain() const { return m_plain; }

    QString finish()
    {
        if (!m_carry.isEmpty())
            decode(m_carry);
        if (m_pieces.empty())
            return QString();
        m_pieces.back().truncate(m_used);
        if (m_pieces.size() == 1)
            return std::move(m_pieces.front());
        qsizetype size = 0;
        for (const QString &piece : m_pieces)
            size += piece.size();
        QString whole(size, Qt::Uninitialized);
        QChar *out = whole.data();
        for (const QString &piece : m_pieces)
            out = std::copy(piece.cbegin(), piece.cend(), out);
        return whole;
    }

private:
    static bool continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

    static constexpr std::size_t kFirstStep = std::size_t(16) << 20;

    // Into the piece at hand while it has room, else into a new one as large
    // as all before it, so their number stays small: growing one buffer of
    // megabytes would copy it over and over, as an owner that announces no
    // size (xclip) leaves it to grow from nothing.
    void decode(QByteArrayView bytes)
    {
        if (bytes.isEmpty())
            return;
        const qsizetype needed = m_decoder->requiredSpace(bytes.size());
        if (m_pieces.empty() || m_used + needed > m_pieces.back().size()) {
            if (!m_pieces.empty()) {
                m_pieces.back().truncate(m_used);
                m_decoded += m_used;
            }
            m_pieces.emplace_back(std::max(needed, m_pieces.empty() ? m_announced + 4 : m_decoded),
                                  Qt::Uninitialized);
            m_used = 0;
        }
        QString &piece = m_pieces.back();
        m_used = m_decoder->appendToBuffer(piece.data() + m_used, bytes) - piece.constData();
    }

    xcb_atom_t m_utf8String, m_textPlainUtf8;
    std::optional<QStringDecoder> m_decoder;
    bool m_utf8 = true;
    bool m_plain = true; // no NUL and no CR so far
    qsizetype m_announced = 0;
    std::vector<QString> m_pieces;
    qsizetype m_used = 0;    // of the last piece
    qsizetype m_decoded = 0; // in the pieces before the last
    QByteArray m_carry;      // the bytes of a sequence that may go on in the next piece
};

// While a paste waits for another program, the UI thread goes on handling
// the window system's events (repaints, the window manager's _NET_WM_PING,
// which otherwise marks the window as not responding), but nothing the user
// does: input stays queued until the paste is over, and a close request is
// held back till then, so no command runs inside another.
class WindowEventsOnly final : public QObject
{
public:
    WindowEventsOnly() { QCoreApplication::instance()->installEventFilter(this); }
    ~WindowEventsOnly() override
    {
        QCoreApplication::instance()->removeEventFilter(this);
        for (const QPointer<QWindow> &window : m_closing) {
            if (window)
                QCoreApplication::postEvent(window, new QCloseEvent);
        }
    }

    // On the UI thread of a running application only.
    static bool Possible()
    {
        const QCoreApplication *application = QCoreApplication::instance();
        return application && QThread::currentThread() == application->thread();
    }

    // Handles what has come, now and then: a transfer that keeps arriving
    // is not slowed by a look per chunk.
    void KeepUp()
    {
        if (m_since.isValid() && m_since.elapsed() < kEvery.count())
            return;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        m_since.start();
    }

    static constexpr std::chrono::milliseconds kEvery{20};

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::Close || !object->isWindowType())
            return false;
        auto *window = static_cast<QWindow *>(object);
        if (!m_closing.contains(window))
            m_closing.append(window);
        event->ignore();
        return true;
    }

private:
    QElapsedTimer m_since;
    QList<QPointer<QWindow>> m_closing;
};

// Owns the clipboard on a connection of its own and serves it from a thread
// of its own. On the UI thread the requestors would wait whenever the UI is
// busy: xclip read 10 MB from the program in 64 ms through Qt's event loop
// against 35 ms with the connection watched directly; and a paste through
// QClipboard, which waits for the answer on the UI thread, could never be
// answered. The text is converted to UTF-8 on this thread too, right after
// the store, while the program that is to read it is still starting.
class ClipboardServer
{
public:
    ClipboardServer(xcb_connection_t *connection, const TX11ClipboardOptions &options)
        : m_connection(connection), m_window(xsel::CreateWindow(connection)),
          m_clipboard(xsel::Atom(connection, "CLIPBOARD")),
          m_server(connection, m_window, m_clipboard, std::string())
    {
        if (options.singleLimit != 0 || options.chunk != 0)
            m_server.SetLimits(options.singleLimit, options.chunk);
        xcb_flush(connection);
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) == 0)
            m_thread = std::thread([this] { run(); });
    }

    ~ClipboardServer()
    {
        if (m_thread.joinable()) {
            {
                const std::lock_guard lock(m_mutex);
                m_stop = true;
            }
            wake();
            m_thread.join();
            ::close(m_wake[0]);
            ::close(m_wake[1]);
        }
        xcb_disconnect(m_connection);
    }

    bool Running() const { return m_thread.joinable() && !xcb_connection_has_error(m_connection); }
    xcb_window_t Window() const { return m_window; }

    // Takes the clipboard at the server time for the text; false when the X
    // server did not give it.
    bool Take(const QString &text, xcb_timestamp_t time)
    {
        bool owned = false;
        {
            const std::lock_guard lock(m_mutex);
            m_text = text;
            m_encoded = false;
            owned = m_server.Acquire(time);
            if (!owned)
                drop();
        }
        wake(); // the owner check may have read events meanwhile
        return owned;
    }

    // The text while the clipboard is ours.
    std::optional<QString> Text()
    {
        const std::lock_guard lock(m_mutex);
        if (!m_server.Owned())
            return std::nullopt;
        return m_text;
    }

    // The text while the clipboard is ours, with its UTF-8 form and what
    // keeps those bytes, both read at once: the clipboard may go meanwhile.
    std::optional<std::pair<QString, xsel::Bytes>> Held()
    {
        const std::lock_guard lock(m_mutex);
        if (!m_server.Owned())
            return std::nullopt;
        encode();
        return std::pair(m_text, m_server.Text());
    }

private:
    void wake()
    {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
    }

    // Under m_mutex.
    void encode()
    {
        if (m_encoded)
            return;
        // Served from Qt's own buffer: converted once, never copied.
        const auto utf8 = std::make_shared<const QByteArray>(m_text.toUtf8());
        m_server.SetText(xsel::Bytes(utf8, std::string_view(utf8->constData(), std::size_t(utf8->size()))));
        m_encoded = true;
    }

    // Under m_mutex.
    void drop()
    {
        m_text = QString();
        m_server.SetText({});
        m_encoded = true;
    }

    void run()
    {
        const int fd = xcb_get_file_descriptor(m_connection);
        for (;;) {
            bool busy = false;
            {
                const std::lock_guard lock(m_mutex);
                if (m_stop || xcb_connection_has_error(m_connection))
                    return;
                encode();
                // xcb reads events off the socket while it waits for replies
                // or writes, and the socket then stays quiet although events
                // are queued: after every flush the queue is drained too.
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
                // A requestor that stops taking chunks must not hold its
                // text for ever.
                m_server.DropStalled(3s);
                busy = m_server.Busy();
            }
            pollfd fds[] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            ::poll(fds, 2, busy ? 1000 : -1);
            char sink[64];
            while (::read(m_wake[0], sink, sizeof sink) > 0) {
            }
        }
    }

    // Under m_mutex.
    void dispatch(const xcb_generic_event_t *event)
    {
        switch (eventType(event)) {
        case 0:
            m_server.OnError(as<xcb_generic_error_t>(event));
            break;
        case XCB_SELECTION_REQUEST:
            m_server.OnRequest(as<xcb_selection_request_event_t>(event));
            break;
        case XCB_PROPERTY_NOTIFY:
            m_server.OnPropertyNotify(as<xcb_property_notify_event_t>(event));
            break;
        case XCB_SELECTION_CLEAR:
            // A clear from before our latest store would drop the text just
            // stored: only the server's word counts. Another program or Qt
            // itself has the clipboard now.
            if (xsel::Owner(m_connection, m_clipboard) != m_window) {
                m_server.OnClear(as<xcb_selection_clear_event_t>(event));
                if (!m_server.Owned())
                    drop();
            }
            break;
        default:
            break;
        }
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_window;
    xcb_atom_t m_clipboard;
    std::mutex m_mutex;
    xsel::TextServer m_server;
    QString m_text;        // for our own paste, which needs no conversion
    bool m_encoded = true; // whether m_server serves m_text yet
    bool m_stop = false;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

class X11ClipboardBackend final : public TClipboardBackend
{
public:
    X11ClipboardBackend(xcb_connection_t *reading, xcb_connection_t *serving,
                        std::unique_ptr<TClipboardBackend> fallback, TClipboardKeeper keeper,
                        const TX11ClipboardOptions &options);
    ~X11ClipboardBackend() override { xcb_disconnect(m_connection); }

    bool HasText() override;
    bool Open() override { return m_fallback->Open(); }
    void Close() override { m_fallback->Close(); }
    std::optional<QString> Text() override;
    void Empty() override { m_fallback->Empty(); }
    void Store(const QString &text) override;
    void KeepAfterExit() override;
    bool LastTextPlain() const override { return m_lastTextPlain; }

private:
    enum class Holder { Nobody, Us, Qt, Other };
    // Silent: the owner did not answer in time, or went away mid-transfer.
    enum class Outcome { Done, Refused, Silent };
    // Takes the one property or each chunk as it comes, with the size
    // announced for the whole (a lower bound for an incremental transfer).
    using Take = std::function<void(xcb_atom_t type, QByteArrayView piece, std::size_t announced)>;

    bool usable() const { return !xcb_connection_has_error(m_connection) && m_server.Running(); }
    Holder holder();
    // Reads another program's text in the first target it gives one in.
    std::optional<QString> readText();
    template <typename Wanted> Event waitFor(const Wanted &wanted, const QDeadlineTimer &deadline);
    std::optional<xcb_timestamp_t> serverTime();
    Outcome convert(xcb_atom_t target, const Take &take);
    PropertyReply takeProperty();

    // Reading, on the UI thread: another program's text is waited for here.
    xcb_connection_t *m_connection;
    std::unique_ptr<TClipboardBackend> m_fallback;
    TClipboardKeeper m_keeper;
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
                                         std::unique_ptr<TClipboardBackend> fallback, TClipboardKeeper keeper,
                                         const TX11ClipboardOptions &options)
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
    if (owner == m_server.Window())
        return Holder::Us;
    if (QGuiApplication::clipboard()->ownsClipboard())
        return Holder::Qt;
    return owner == XCB_NONE ? Holder::Nobody : Holder::Other;
}

bool X11ClipboardBackend::HasText()
{
    if (!usable())
        return m_fallback->HasText();
    if (m_converting)
        return false; // asked from an event handled while a paste waits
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

std::optional<QString> X11ClipboardBackend::Text()
{
    m_lastTextPlain = false;
    if (!usable())
        return m_fallback->Text();
    if (m_converting)
        return std::nullopt;
    switch (holder()) {
    case Holder::Us:
        // Taken from us just now: the new owner is asked as any other.
        if (std::optional<QString> text = m_server.Text())
            return text;
        break;
    case Holder::Nobody:
        return std::nullopt;
    case Holder::Qt:
        return m_fallback->Text();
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

void X11ClipboardBackend::Store(const QString &text)
{
    const std::optional<xcb_timestamp_t> time = usable() ? serverTime() : std::nullopt;
    if (!time || !m_server.Take(text, *time))
        m_fallback->Store(text);
}

void X11ClipboardBackend::KeepAfterExit()
{
    // One keeper per copy, whichever of the program's connections holds the
    // text. Should the hand-over fail, Qt gets the whole text for its own
    // hand-over to a clipboard manager at its end, which is all that is left.
    if (usable() && m_keeper) {
        switch (holder()) {
        case Holder::Us:
            if (const auto held = m_server.Held()) {
                const xsel::Bytes &utf8 = held->second;
                if (!m_keeper(QByteArrayView(utf8.data(), qsizetype(utf8.size()))))
                    m_fallback->Store(held->first);
            }
            break;
        case Holder::Qt:
            if (const std::optional<QString> text = m_fallback->Text(); text && m_keeper(text->toUtf8()))
                AwaitQtLetGo();
            break;
        case Holder::Nobody:
        case Holder::Other:
            break;
        }
    }
    m_fallback->KeepAfterExit();
}

// Other events on this connection are answers to requests given up on.
template <typename Wanted>
Event X11ClipboardBackend::waitFor(const Wanted &wanted, const QDeadlineTimer &deadline)
{
    const int fd = xcb_get_file_descriptor(m_connection);
    for (;;) {
        if (m_waiting)
            m_waiting->KeepUp();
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
    if (WindowEventsOnly::Possible())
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

std::unique_ptr<TClipboardBackend> MakeX11ClipboardBackend(std::unique_ptr<TClipboardBackend> fallback,
                                                           TClipboardKeeper keeper,
                                                           const TX11ClipboardOptions &options)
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
