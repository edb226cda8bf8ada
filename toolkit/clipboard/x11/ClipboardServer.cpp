#include "ClipboardServer.h"

#include "HeldText.h"
#include "XcbEvent.h"

#include <QByteArray>

#include <poll.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

using namespace std::chrono_literals;
using namespace xcbevent;

namespace {

ClipboardServer::Held encode(QStringView text)
{
    HeldText held = holdText(text);
    return {xsel::Bytes(std::move(held.owner), held.utf8), held.file};
}

} // namespace

ClipboardServer::ClipboardServer(xcb_connection_t *connection, const X11ClipboardOptions &options)
    : m_connection(connection), m_window(xsel::CreateWindow(connection)),
      m_clipboard(xsel::Atom(connection, "CLIPBOARD")),
      m_server(connection, m_window, m_clipboard, std::string())
{
    if (options.singleLimit != 0 || options.chunk != 0)
        m_server.SetLimits(options.singleLimit, options.chunk);
    xcb_flush(connection);
    m_serving.start([this] { run(); });
}

ClipboardServer::~ClipboardServer()
{
    m_serving.stop(m_mutex, m_stop);
    xcb_disconnect(m_connection);
}

bool ClipboardServer::take(const QString &text, xcb_timestamp_t time)
{
    // Converted before the lock, while the thread still serves the text
    // before this one.
    Held encoded = encode(text);
    bool owned = false;
    {
        const std::lock_guard lock(m_mutex);
        m_server.SetText(std::move(encoded.utf8));
        m_file = encoded.file;
        owned = m_server.Acquire(time);
        if (!owned)
            drop();
    }
    m_serving.wake(); // the owner check may have read events meanwhile
    return owned;
}

std::optional<QString> ClipboardServer::text()
{
    const std::optional<Held> bytes = held();
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(bytes->utf8.data(), qsizetype(bytes->utf8.size()));
}

std::optional<ClipboardServer::Held> ClipboardServer::held()
{
    const std::lock_guard lock(m_mutex);
    if (!m_server.Owned())
        return std::nullopt;
    return Held{m_server.Text(), m_file};
}

// Under m_mutex.
void ClipboardServer::drop()
{
    m_server.SetText({});
    m_file = -1;
}

void ClipboardServer::run()
{
    const int fd = xcb_get_file_descriptor(m_connection);
    for (;;) {
        bool busy = false;
        {
            const std::lock_guard lock(m_mutex);
            if (m_stop || xcb_connection_has_error(m_connection))
                return;
            // Drained whole before the wait (pollEvent tells why).
            while (const Event event = pollEvent(m_connection))
                dispatch(event.get());
            // A requestor that stops taking chunks must not hold its
            // text for ever.
            m_server.DropStalled(3s);
            busy = m_server.Busy();
        }
        pollfd fds[] = {{fd, POLLIN, 0}, {m_serving.wakeDescriptor(), POLLIN, 0}};
        ::poll(fds, 2, busy ? 1000 : -1);
        m_serving.drain();
    }
}

// Under m_mutex.
void ClipboardServer::dispatch(const xcb_generic_event_t *event)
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
