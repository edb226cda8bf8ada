#pragma once

#include "ServingThread.h"
#include "X11ClipboardBackend.h"
#include "XSelection.h"

#include <QString>
#include <QStringView>

#include <mutex>
#include <optional>
#include <utility>

// Owns the clipboard on a connection of its own and serves it from a thread
// of its own. On the UI thread the requestors would wait whenever the UI is
// busy, and a read through Qt's event loop is slower than one with the
// connection watched directly; and a paste through QClipboard, which waits
// for the answer on the UI thread, could never be answered. The text is
// converted to UTF-8 once, as it is taken, into a sealed memory file that a
// keeper maps at the end; the caller's string is not kept, so a text it
// shares with the panel stays the panel's alone.
class ClipboardServer
{
public:
    // Takes the connection over; it is closed with the server.
    ClipboardServer(xcb_connection_t *connection, const X11ClipboardOptions &options);
    ~ClipboardServer();

    bool running() const { return m_serving.running() && !xcb_connection_has_error(m_connection); }
    xcb_window_t window() const { return m_window; }

    // Takes the clipboard at the server time for the text; false when the X
    // server did not give it. Keeps no reference to the text.
    bool take(const QString &text, xcb_timestamp_t time);

    // The text while the clipboard is ours.
    std::optional<QString> text();

    // The UTF-8 bytes while the clipboard is ours (they stay valid as long as
    // the Bytes is kept), and the sealed memory file holding exactly them, or
    // -1 where the system has none; read at once, as the clipboard may go
    // meanwhile.
    struct Held
    {
        xsel::Bytes utf8;
        int file = -1;
    };
    std::optional<Held> held();

private:
    void drop();
    void run();
    void dispatch(const xcb_generic_event_t *event);

    xcb_connection_t *m_connection;
    xcb_window_t m_window;
    xcb_atom_t m_clipboard;
    std::mutex m_mutex;
    xsel::TextServer m_server;
    int m_file = -1; // the sealed file m_server's text is in, or -1
    bool m_stop = false;
    ServingThread m_serving;
};
