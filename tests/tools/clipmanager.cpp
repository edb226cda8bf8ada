// A minimal X11 clipboard manager for the end-to-end tests: it owns
// CLIPBOARD_MANAGER and answers SAVE_TARGETS by fetching the clipboard's
// UTF8_STRING (incrementally when large), taking the clipboard over and
// serving the text. With the argument "hang" it owns CLIPBOARD_MANAGER but
// never answers, as a manager that has stopped responding; with "lie" it
// answers SAVE_TARGETS with success at once and keeps nothing, as wlroots'
// X window manager does under Xwayland. It prints "ready" once it owns
// CLIPBOARD_MANAGER.
#include "XSelection.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Stays at type NONE with an empty value when the property could not be read.
struct Property
{
    xcb_atom_t type = XCB_ATOM_NONE;
    std::string value;
};

// Reads the property and deletes it, which asks an INCR sender for more.
Property take(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property)
{
    // The 1 asks the server to delete the property once it has been read to its end. The length
    // counts 32-bit words, not bytes, hence the division by 4.
    const auto cookie =
        xcb_get_property(connection, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr);
    Property result;
    if (reply) {
        result.type = reply->type;
        const auto *data = static_cast<const char *>(xcb_get_property_value(reply));
        result.value.assign(data, std::size_t(xcb_get_property_value_length(reply)));
    }
    std::free(reply);
    xcb_flush(connection);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    const bool hang = argc > 1 && std::string_view(argv[1]) == "hang";
    const bool lie = argc > 1 && std::string_view(argv[1]) == "lie";
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    const xcb_window_t window = xsel::CreateWindow(connection);
    const xcb_atom_t clipboard = xsel::Atom(connection, "CLIPBOARD");
    const xcb_atom_t manager = xsel::Atom(connection, "CLIPBOARD_MANAGER");
    const xcb_atom_t saveTargets = xsel::Atom(connection, "SAVE_TARGETS");
    const xcb_atom_t utf8 = xsel::Atom(connection, "UTF8_STRING");
    const xcb_atom_t incr = xsel::Atom(connection, "INCR");
    const xcb_atom_t saved = xsel::Atom(connection, "WIRULAK_TEST_SAVED");

    xcb_set_selection_owner(connection, window, manager, xsel::ServerTime(connection, window));
    // Setting an owner brings no answer of its own, and the server ignores a request with an
    // outdated time, so ownership is read back before "ready" is printed.
    if (xsel::Owner(connection, manager) != window)
        return 1;
    std::puts("ready");
    // Output to a pipe is buffered, so without the flush a waiting test would not see the line.
    std::fflush(stdout);

    std::unique_ptr<xsel::TextServer> server;
    // The SAVE_TARGETS request still waiting for its answer. It is set when the fetch starts and
    // cleared by finish, and while it is set a further SAVE_TARGETS is refused.
    std::optional<xcb_selection_request_event_t> saving;
    // True from the INCR reply until the empty chunk that ends the transfer.
    bool incoming = false;
    std::string received;

    // Ends the pending save, so saving must be set. The clipboard is taken over before the
    // requester is told of success, because it may exit on that answer and its own copy goes with
    // it. A failed fetch or takeover is answered with property NONE.
    const auto finish = [&](bool ok) {
        if (ok) {
            server = std::make_unique<xsel::TextServer>(connection, window, clipboard, received);
            ok = server->Acquire(xsel::ServerTime(connection, window));
        }
        xsel::Notify(connection, *saving, ok ? saving->property : xcb_atom_t(XCB_ATOM_NONE));
        saving.reset();
    };

    // The loop ends when the connection breaks, as xcb_wait_for_event then returns null.
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        // The top bit marks events sent by another client with SendEvent. Selection answers arrive
        // that way and would match no case without the mask.
        switch (event->response_type & 0x7f) {
        case XCB_SELECTION_REQUEST: {
            const auto &request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
            // A request for another selection is one for the saved text; before anything has been
            // saved it is refused.
            if (request.selection != manager) {
                if (server)
                    server->OnRequest(request);
                else
                    xsel::Notify(connection, request, XCB_ATOM_NONE);
            } else if (request.target == saveTargets && lie) {
                xsel::Notify(connection, request, request.property);
                std::puts("lied");
                std::fflush(stdout);
            } else if (request.target == saveTargets && !saving) {
                // With "hang" the request is dropped without any notify, leaving the requester to
                // its own timeout.
                if (!hang) {
                    // Copied, since the event is freed at the end of this round while the answer
                    // goes out in a later one.
                    saving = request;
                    received.clear();
                    // Asks the clipboard's owner to put its text into the saved property of this
                    // window. The reply comes as a SelectionNotify, so the loop keeps running
                    // meanwhile.
                    xcb_convert_selection(connection, window, clipboard, utf8, saved, request.time);
                    xcb_flush(connection);
                }
            } else {
                xsel::Notify(connection, request, XCB_ATOM_NONE);
            }
            break;
        }
        case XCB_SELECTION_NOTIFY: {
            const auto &notify = *reinterpret_cast<xcb_selection_notify_event_t *>(event);
            if (!saving || notify.selection != clipboard)
                break;
            // The owner could not deliver UTF8_STRING, or there is no owner.
            if (notify.property == XCB_ATOM_NONE) {
                finish(false);
                break;
            }
            Property property = take(connection, window, saved);
            // An INCR value announces a transfer in pieces and holds no text itself. Taking it has
            // already deleted the property, which tells the sender to write the first piece.
            if (property.type == incr) {
                incoming = true;
            } else {
                received = std::move(property.value);
                finish(true);
            }
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto &notify = *reinterpret_cast<xcb_property_notify_event_t *>(event);
            // Only new values count: deleting the property in take raises a PropertyNotify too.
            // The one for the INCR marker itself comes before the SelectionNotify, while incoming
            // is still false.
            if (incoming && notify.window == window && notify.atom == saved &&
                notify.state == XCB_PROPERTY_NEW_VALUE) {
                Property chunk = take(connection, window, saved);
                // A zero-length piece is the sender's end mark. Its deletion by take completes the
                // exchange.
                if (chunk.value.empty()) {
                    incoming = false;
                    finish(true);
                } else {
                    received += chunk.value;
                }
            } else if (server) {
                server->OnPropertyNotify(notify);
            }
            break;
        }
        case XCB_SELECTION_CLEAR:
            if (server)
                server->OnClear(*reinterpret_cast<xcb_selection_clear_event_t *>(event));
            break;
        default:
            break;
        }
        std::free(event);
        xcb_flush(connection);
    }
    return 0;
}
