#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small helpers for owning an X selection with plain xcb, after the ICCCM:
// atoms, a server timestamp, and a text served in the text targets, in one
// property when it is small and in INCR chunks otherwise.
namespace xsel {

xcb_atom_t Atom(xcb_connection_t *connection, std::string_view name);

// An unmapped window that hears its own property changes.
xcb_window_t CreateWindow(xcb_connection_t *connection);

// A current server time, read from the property change that it causes on
// window; selections must not be taken with CurrentTime.
xcb_timestamp_t ServerTime(xcb_connection_t *connection, xcb_window_t window);

xcb_window_t Owner(xcb_connection_t *connection, xcb_atom_t selection);

// Whether a server time is `since` or later. The time is in milliseconds in
// 32 bits and wraps every 49.7 days: a time up to half that span ahead of
// `since`, across the wrap too, is later, the other half earlier.
constexpr bool AtOrAfter(xcb_timestamp_t time, xcb_timestamp_t since)
{
    return xcb_timestamp_t(time - since) < 0x80000000u;
}

// Answers a SelectionRequest: the property, or none for a refusal.
void Notify(xcb_connection_t *connection, const xcb_selection_request_event_t &request, xcb_atom_t property);

// Bytes that stay valid as long as any copy of them is held: a caller's own
// buffer is served as it is, without a copy of megabytes.
class Bytes
{
public:
    Bytes() = default;
    explicit Bytes(std::string text);
    Bytes(std::shared_ptr<const void> owner, std::string_view bytes)
        : m_owner(std::move(owner)), m_bytes(bytes)
    {
    }
    const char *data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    std::string_view view() const { return m_bytes; }

private:
    std::shared_ptr<const void> m_owner;
    std::string_view m_bytes;
};

// Serves one UTF-8 text on one selection.
class TextServer
{
public:
    TextServer(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t selection, std::string text);

    // Replaces the text served from now on; transfers under way finish with
    // the text they started with.
    void SetText(Bytes text);
    const Bytes &Text() const { return m_utf8; }
    // The largest text sent in one property, and the INCR chunk (tests make
    // them small to reach INCR without megabytes).
    void SetLimits(std::size_t single, std::size_t chunk);

    // Takes the selection; true when the server confirms the window owns it.
    bool Acquire(xcb_timestamp_t time);

    void OnRequest(const xcb_selection_request_event_t &request);
    // Feeds the next chunk of an incremental transfer when its requestor
    // has taken the last one.
    void OnPropertyNotify(const xcb_property_notify_event_t &event);
    // Drops the owned state on a SelectionClear.
    void OnClear(const xcb_selection_clear_event_t &event);
    // A requestor whose window has gone takes no more chunks.
    void OnError(const xcb_generic_error_t &error);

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
        Bytes data;
        std::size_t offset;
        std::chrono::steady_clock::time_point lastActivity;
    };

    // Puts the target's conversion into the requestor's property; false
    // for a target not served.
    bool convert(const xcb_selection_request_event_t &request, xcb_atom_t target, xcb_atom_t property);
    // MULTIPLE: every pair of target and property in the request's property
    // converted, a refused one's property replaced by None in the list.
    bool convertMultiple(const xcb_selection_request_event_t &request);
    bool send(const xcb_selection_request_event_t &request, xcb_atom_t property, xcb_atom_t type, Bytes data);
    // Forgets the transfers that drop(transfer) picks, and stops hearing
    // the property changes of a window that none is left for.
    template <typename Drop> void forget(Drop drop);
    void watch(xcb_window_t window, bool on);

    xcb_connection_t *m_connection;
    xcb_window_t m_window;
    xcb_atom_t m_selection;
    Bytes m_utf8;
    std::optional<Bytes> m_latin1;
    xcb_timestamp_t m_time = XCB_CURRENT_TIME;
    bool m_owned = false;
    std::size_t m_single;
    std::size_t m_chunk;
    std::vector<Transfer> m_transfers;
    xcb_atom_t m_targets, m_timestamp, m_multiple, m_utf8String, m_textPlainUtf8, m_textPlain, m_text,
        m_string, m_incr, m_atom;
};

} // namespace xsel
