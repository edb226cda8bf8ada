/*
 * Serves one text as an X selection over an xcb connection. The caller makes a window, gets a
 * server time with ServerTime, takes the selection with Acquire and then hands the events it
 * receives to TextServer. OnRequest converts the text to the wanted target and answers; a small
 * text goes out in one property, a larger one becomes an entry in m_transfers that
 * OnPropertyNotify feeds chunk by chunk. Entries leave that list when the transfer ends, its
 * window is gone, it stalls, or the same window and property are asked for again.
 */
#include "XSelection.h"

#include <algorithm>
#include <cstdlib>

namespace xsel {

// The string moves into its shared home before m_bytes is taken from it: a short string keeps its
// characters inside the object, so a view taken before the move would point at the wrong place.
// m_owner keeps the text alive.
Bytes::Bytes(std::string text)
{
    auto owned = std::make_shared<const std::string>(std::move(text));
    m_bytes = *owned;
    m_owner = std::move(owned);
}

// Waits for the server's reply, so each call costs a round trip. The 0 asks the server to create a
// name it doesn't know yet; XCB_ATOM_NONE comes back only when there is no usable reply.
xcb_atom_t Atom(xcb_connection_t *connection, std::string_view name)
{
    const auto cookie = xcb_intern_atom(connection, 0, std::uint16_t(name.size()), name.data());
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

xcb_window_t CreateWindow(xcb_connection_t *connection)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    // ServerTime waits for a property event on this window, so the mask has to be set from the
    // start. The window is never mapped here; it exists to own the selection and receive events.
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    return window;
}

xcb_timestamp_t ServerTime(xcb_connection_t *connection, xcb_window_t window)
{
    const xcb_atom_t property = Atom(connection, "WIRULAK_TIMESTAMP");
    // Appending zero bytes leaves the property's content alone, yet the server still reports a
    // change, and that event carries its current time.
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, property, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
    // Other events that arrive meanwhile are few and not needed before the
    // selection is ours: nothing can ask a window that owns nothing yet.
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        // The top bit marks events sent by another client, so it is masked off before the type is
        // compared.
        const bool found = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                           reinterpret_cast<xcb_property_notify_event_t *>(event)->atom == property;
        const xcb_timestamp_t time =
            found ? reinterpret_cast<xcb_property_notify_event_t *>(event)->time : XCB_CURRENT_TIME;
        std::free(event);
        if (found)
            return time;
    }
    // Reached when xcb_wait_for_event gives null, which means that the connection has failed.
    return XCB_CURRENT_TIME;
}

xcb_window_t Owner(xcb_connection_t *connection, xcb_atom_t selection)
{
    xcb_get_selection_owner_reply_t *reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    // No reply and no owner look the same to the caller: XCB_NONE.
    const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
    std::free(reply);
    return owner;
}

// Tells the requestor how its request ended. A property of XCB_ATOM_NONE means refusal; the other
// fields repeat the request so that the requestor can match the answer to it.
void Notify(xcb_connection_t *connection, const xcb_selection_request_event_t &request, xcb_atom_t property)
{
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&notify));
    xcb_flush(connection);
}

namespace {

// STRING is Latin-1: characters outside it become '?'.
std::string latin1FromUtf8(std::string_view utf8)
{
    std::string out;
    // No character gets longer in Latin-1, so this one reservation is enough.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        // Keeps a sequence cut off at the end of the text from being read past it.
        length = std::min(length, utf8.size() - i);
        if (length == 1) {
            out += char(byte);
        } else {
            // Only two-byte sequences can hold a Latin-1 character above 0x7F. C3 A9 gives (3 <<
            // 6) | 0x29 = 0xE9, which is kept; C5 82 gives 0x142 and becomes '?'. Longer sequences
            // get 0x100 just to fail the test below.
            const unsigned code =
                length == 2 ? ((byte & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu)
                            : 0x100u;
            out += code < 0x100 ? char(code) : '?';
        }
        i += length;
    }
    return out;
}

} // namespace

TextServer::TextServer(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t selection,
                       std::string text)
    : m_connection(connection), m_window(window), m_selection(selection), m_utf8(std::move(text))
{
    // One property would do up to the largest request (megabytes with
    // BIG-REQUESTS), but the X server must take all of it before the
    // requestor gets any, while chunks of half a megabyte are passed on by
    // the three processes side by side. Small texts spare the round trips of
    // INCR.
    const std::size_t largest = std::size_t(xcb_get_maximum_request_length(connection)) * 4 - 1024;
    // The server counts request length in units of four bytes, and 1024 bytes are left for the
    // request's own fields. With a limit of 65535 units, largest is 262140 - 1024 = 261116, and
    // both sizes drop to it.
    m_single = std::min<std::size_t>(256 * 1024, largest);
    m_chunk = std::min<std::size_t>(512 * 1024, largest);
    m_targets = Atom(connection, "TARGETS");
    m_timestamp = Atom(connection, "TIMESTAMP");
    m_multiple = Atom(connection, "MULTIPLE");
    m_utf8String = Atom(connection, "UTF8_STRING");
    m_textPlainUtf8 = Atom(connection, "text/plain;charset=utf-8");
    m_textPlain = Atom(connection, "text/plain");
    m_text = Atom(connection, "TEXT");
    m_string = XCB_ATOM_STRING;
    m_incr = Atom(connection, "INCR");
    m_atom = XCB_ATOM_ATOM;
}

// Transfers under way hold their own Bytes and finish with the old text. The Latin-1 form is
// dropped so that the next STRING request converts the new one.
void TextServer::SetText(Bytes text)
{
    m_utf8 = std::move(text);
    m_latin1.reset();
}

void TextServer::SetLimits(std::size_t single, std::size_t chunk)
{
    m_single = single;
    // An empty chunk means the end of an INCR transfer, so a chunk size of 0 would end each one
    // before any text was sent.
    m_chunk = std::max<std::size_t>(chunk, 1);
}

// The server silently ignores a claim whose time is older than the last ownership change, so
// success is known only by asking who the owner is now. The time should be a real server time: it
// is also the answer to TIMESTAMP and the lower bound for requests in OnRequest.
bool TextServer::Acquire(xcb_timestamp_t time)
{
    xcb_set_selection_owner(m_connection, m_window, m_selection, time);
    m_time = time;
    m_owned = Owner(m_connection, m_selection) == m_window;
    return m_owned;
}

void TextServer::OnRequest(const xcb_selection_request_event_t &request)
{
    // A request dated before we took the selection was meant for the owner before us, so it is
    // refused.
    const bool ours = m_owned && request.selection == m_selection &&
                      (request.time == XCB_CURRENT_TIME || AtOrAfter(request.time, m_time));
    bool done = false;
    xcb_atom_t property = request.property;
    if (!ours) {
        done = false;
    } else if (request.target == m_multiple) {
        // Its list of pairs is in the property, which it must name.
        done = property != XCB_ATOM_NONE && convertMultiple(request);
    } else {
        // Obsolete clients name no property: the target serves as one.
        if (property == XCB_ATOM_NONE)
            property = request.target;
        done = convert(request, request.target, property);
    }
    // Refused requests are answered too, or the requestor would wait for nothing. The answer goes
    // out after the property is written, because the requestor reads the property on receiving it.
    Notify(m_connection, request, done ? property : xcb_atom_t(XCB_ATOM_NONE));
}

// Writes the text or the list for one target into the requestor's property; false means that the
// target is not supported and nothing was written. convertMultiple calls it once for each
// acceptable pair.
bool TextServer::convert(const xcb_selection_request_event_t &request, xcb_atom_t target, xcb_atom_t property)
{
    if (target == m_targets) {
        const xcb_atom_t targets[] = {m_targets,       m_timestamp, m_multiple, m_utf8String,
                                      m_textPlainUtf8, m_textPlain, m_text,     m_string};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, m_atom, 32,
                            std::uint32_t(std::size(targets)), targets);
        return true;
    }
    if (target == m_timestamp) {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                            XCB_ATOM_INTEGER, 32, 1, &m_time);
        return true;
    }
    if (target == m_utf8String || target == m_textPlainUtf8 || target == m_textPlain)
        return send(request, property, target, m_utf8);
    // TEXT leaves the encoding to the owner, so the property's type names the one actually used.
    if (target == m_text)
        return send(request, property, m_utf8String, m_utf8);
    if (target == m_string) {
        // Converted on the first STRING request and kept until SetText, as few clients may ever
        // ask for it.
        if (!m_latin1)
            m_latin1 = Bytes(latin1FromUtf8(m_utf8.view()));
        return send(request, property, m_string, *m_latin1);
    }
    return false;
}

bool TextServer::convertMultiple(const xcb_selection_request_event_t &request)
{
    // A list of a few pairs; one that would not fit a property of ours is
    // no request a client makes.
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, request.requestor, request.property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 64 * 1024),
                               nullptr);
    std::vector<xcb_atom_t> pairs;
    xcb_atom_t type = XCB_ATOM_NONE;
    if (reply && reply->format == 32 && reply->bytes_after == 0) {
        const auto *list = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        // Bytes become atoms, rounded down to whole pairs: 20 bytes are 5 atoms, of which 4 are
        // kept.
        pairs.assign(list, list + xcb_get_property_value_length(reply) / 4 / 2 * 2);
        type = reply->type;
    }
    std::free(reply);
    if (type == XCB_ATOM_NONE)
        return false;
    bool refused = false;
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        const xcb_atom_t target = pairs[i], property = pairs[i + 1];
        // A MULTIPLE inside a MULTIPLE is refused here. One failed pair doesn't fail the rest: its
        // property is set to none, and the list is written back so that the requestor sees which
        // ones failed.
        if (property == XCB_ATOM_NONE || target == m_multiple || !convert(request, target, property)) {
            pairs[i + 1] = XCB_ATOM_NONE;
            refused = true;
        }
    }
    if (refused)
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property, type,
                            32, std::uint32_t(pairs.size()), pairs.data());
    return true;
}

// Removes the transfers that drop picks, then stops listening to their windows. The order matters:
// watch keeps listening while a window is still in m_transfers, so the entries must be gone first.
template <typename Drop> void TextServer::forget(Drop drop)
{
    std::vector<xcb_window_t> windows;
    std::erase_if(m_transfers, [&](const Transfer &transfer) {
        if (!drop(transfer))
            return false;
        windows.push_back(transfer.requestor);
        return true;
    });
    for (const xcb_window_t window : windows)
        watch(window, false);
}

bool TextServer::send(const xcb_selection_request_event_t &request, xcb_atom_t property, xcb_atom_t type,
                      Bytes data)
{
    // A transfer still listed for the same window and property is dead: a
    // requestor asks again only once it is done, and a window that has gone
    // may come back under its number in a new client.
    forget([&](const Transfer &transfer) {
        return transfer.requestor == request.requestor && transfer.property == property;
    });
    if (data.size() <= m_single) {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, type, 8,
                            std::uint32_t(data.size()), data.data());
        return true;
    }
    // INCR: the requestor deletes the property to ask for each next chunk.
    watch(request.requestor, true);
    // INCR announces a lower bound for the size, so a text too long for 32 bits may announce the
    // largest value that fits.
    const std::uint32_t size = std::uint32_t(std::min<std::size_t>(data.size(), UINT32_MAX));
    // Written only after watch, so that the deletion by which the requestor asks for the first
    // chunk is reported to us.
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, m_incr, 32, 1,
                        &size);
    m_transfers.push_back(
        {request.requestor, property, type, std::move(data), 0, std::chrono::steady_clock::now()});
    return true;
}

void TextServer::OnPropertyNotify(const xcb_property_notify_event_t &event)
{
    // Our own writes to the property are reported as well, as new values; only a deletion asks for
    // more.
    if (event.state != XCB_PROPERTY_DELETE)
        return;
    const auto it = std::find_if(m_transfers.begin(), m_transfers.end(), [&](const Transfer &transfer) {
        return transfer.requestor == event.window && transfer.property == event.atom;
    });
    if (it == m_transfers.end())
        return;
    // With chunks of 524288 bytes, a text of 1200000 goes out as 524288, 524288, 151424 and
    // finally 0 bytes.
    const std::size_t length = std::min(m_chunk, it->data.size() - it->offset);
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type, 8,
                        std::uint32_t(length), it->data.data() + it->offset);
    it->offset += length;
    it->lastActivity = std::chrono::steady_clock::now();
    if (length == 0) { // the empty chunk that ends the transfer has gone out
        // Copied because forget erases the entry that it points to while still calling the
        // predicate.
        const xcb_window_t requestor = it->requestor;
        const xcb_atom_t property = it->property;
        forget([&](const Transfer &transfer) {
            return transfer.requestor == requestor && transfer.property == property;
        });
    }
    xcb_flush(m_connection);
}

void TextServer::OnClear(const xcb_selection_clear_event_t &event)
{
    // Only new requests are refused from now on; transfers already begun run to their end.
    if (event.selection == m_selection && event.owner == m_window)
        m_owned = false;
}

void TextServer::OnError(const xcb_generic_error_t &error)
{
    // For this error resource_id is the window's number. The entries are erased directly, not
    // through forget, which would change the mask of a window that no longer exists and cause the
    // same error again.
    if (error.error_code != XCB_WINDOW)
        return;
    // The window is gone, and what we asked to hear of it with it.
    std::erase_if(m_transfers,
                  [&](const Transfer &transfer) { return transfer.requestor == error.resource_id; });
}

// Ends transfers whose requestor has asked for nothing for longer than patience, which frees the
// text they hold. The clock starts in send and restarts with each chunk, so a long transfer that
// keeps moving is not dropped. It runs only when the caller calls it.
void TextServer::DropStalled(std::chrono::steady_clock::duration patience)
{
    const auto now = std::chrono::steady_clock::now();
    forget([&](const Transfer &transfer) { return now - transfer.lastActivity > patience; });
}

void TextServer::watch(xcb_window_t window, bool on)
{
    // Clearing the mask on our own window would leave ServerTime waiting for an event that never
    // comes.
    if (window == m_window)
        return; // ours hears its property changes all along
    // One window can have several transfers at once, for instance from a MULTIPLE request, so
    // listening stops only with the last of them.
    if (!on && std::any_of(m_transfers.begin(), m_transfers.end(),
                           [&](const Transfer &transfer) { return transfer.requestor == window; }))
        return;
    // The event mask is this client's own on that window: the requestor's
    // and others' are left alone.
    const std::uint32_t events = on ? XCB_EVENT_MASK_PROPERTY_CHANGE : XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &events);
}

} // namespace xsel
