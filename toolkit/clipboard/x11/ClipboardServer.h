#pragma once

#include "X11ClipboardBackend.h"
#include "XSelection.h"

#include <QString>

#include <mutex>
#include <optional>
#include <thread>
#include <utility>

// Owns the clipboard on a connection of its own and serves it from a thread
// of its own. On the UI thread the requestors would wait whenever the UI is
// busy, and a read through Qt's event loop is slower than one with the
// connection watched directly; and a paste through QClipboard, which waits
// for the answer on the UI thread, could never be answered. The text is
// converted to UTF-8 on this thread too, right after the store, while the
// program that is to read it is still starting.
class ClipboardServer
{
public:
    // Takes the connection over; it is closed with the server.
    ClipboardServer(xcb_connection_t *connection, const X11ClipboardOptions &options);
    ~ClipboardServer();

    bool running() const { return m_thread.joinable() && !xcb_connection_has_error(m_connection); }
    xcb_window_t window() const { return m_window; }

    // Takes the clipboard at the server time for the text; false when the X
    // server did not give it.
    bool take(const QString &text, xcb_timestamp_t time);

    // The text while the clipboard is ours.
    std::optional<QString> text();

    // The text while the clipboard is ours, with its UTF-8 form and what
    // keeps those bytes, both read at once: the clipboard may go meanwhile.
    std::optional<std::pair<QString, xsel::Bytes>> held();

private:
    void wake();
    void encode();
    void drop();
    void run();
    void dispatch(const xcb_generic_event_t *event);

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
