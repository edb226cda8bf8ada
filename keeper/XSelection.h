#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Small helpers for owning an X selection with plain xcb, after the ICCCM:
// atoms, a server timestamp, and a text served in the text targets, in
// INCR chunks when it is large.
namespace xsel {

xcb_atom_t Atom(xcb_connection_t *connection, std::string_view name);

// An unmapped window that hears its own property changes.
xcb_window_t CreateWindow(xcb_connection_t *connection);

// A current server time, read from the property change that it causes on
// window; selections must not be taken with CurrentTime.
xcb_timestamp_t ServerTime(xcb_connection_t *connection, xcb_window_t window);

xcb_window_t Owner(xcb_connection_t *connection, xcb_atom_t selection);

// Answers a SelectionRequest: the property, or none for a refusal.
void Notify(xcb_connection_t *connection, const xcb_selection_request_event_t &request, xcb_atom_t property);

// Serves one UTF-8 text on one selection.
class TextServer
{
public:
    TextServer(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t selection, std::string text);

    // Takes the selection; true when the server confirms the window owns it.
    bool Acquire(xcb_timestamp_t time);

    void OnRequest(const xcb_selection_request_event_t &request);
    // Feeds the next chunk of an incremental transfer when its requestor
    // has taken the last one.
    void OnPropertyNotify(const xcb_property_notify_event_t &event);
    // Drops the owned state on a SelectionClear.
    void OnClear(const xcb_selection_clear_event_t &event);

    bool Owned() const { return m_owned; }
    // Incremental transfers still under way.
    bool Busy() const { return !m_transfers.empty(); }
    // Forgets transfers whose requestor has stopped taking chunks.
    void DropStalled(std::chrono::steady_clock::duration patience);

private:
    struct Transfer
    {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        std::shared_ptr<const std::string> data;
        std::size_t offset;
        std::chrono::steady_clock::time_point lastActivity;
    };

    bool send(const xcb_selection_request_event_t &request, xcb_atom_t property, xcb_atom_t type,
              std::shared_ptr<const std::string> data);
    void watch(xcb_window_t window, bool on);

    xcb_connection_t *m_connection;
    xcb_window_t m_window;
    xcb_atom_t m_selection;
    std::shared_ptr<const std::string> m_utf8;
    std::shared_ptr<const std::string> m_latin1;
    xcb_timestamp_t m_time = XCB_CURRENT_TIME;
    bool m_owned = false;
    std::size_t m_chunk;
    std::vector<Transfer> m_transfers;
    xcb_atom_t m_targets, m_timestamp, m_utf8String, m_textPlainUtf8, m_textPlain, m_text, m_string, m_incr,
        m_atom;
};

} // namespace xsel
