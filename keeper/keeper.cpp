// wirulak-keeper: keeps the text that wIrUlAk copied on the X11 clipboard
// after wIrUlAk has ended. X11 leaves a selection's content with the program
// that owns it, so without a keeper the text would go with the program.
//
// It takes the text (UTF-8) over its standard input in the hand-over of
// HandOver.h, as bytes or as a sealed memory file that it maps: a hand-over
// that is cut short or stalls leaves the keeper without a text, and it ends
// without touching the clipboard. Once it holds every byte it takes the
// CLIPBOARD selection and then says so on the same socket. When a clipboard
// manager owns CLIPBOARD_MANAGER it is asked to save the text too
// (SAVE_TARGETS), but its word alone ends nothing: some answer success and
// keep nothing (wlroots' X window manager under Xwayland). The keeper serves
// the text until another program owns the clipboard. It writes nothing else
// and no file.

#include "HandOver.h"
#include "XSelection.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace {

// The program sends as fast as the socket takes it; a pause this long means
// it has gone or hangs.
constexpr auto kHandOverIdle = 5s;
// A requestor that takes no chunk for this long has stopped reading; it
// must not keep the keeper alive once the clipboard has gone elsewhere.
constexpr auto kRequestorPatience = 3s;

} // namespace

int main()
{
    handover::BecomeKeeper();
    std::optional<handover::Received> text = handover::ReceiveText(STDIN_FILENO, kHandOverIdle);
    if (!text)
        return 1; // a part of a text is no text

    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    const xcb_window_t window = xsel::CreateWindow(connection);
    const xcb_atom_t clipboard = xsel::Atom(connection, "CLIPBOARD");
    const xcb_atom_t manager = xsel::Atom(connection, "CLIPBOARD_MANAGER");
    const xcb_atom_t saveTargets = xsel::Atom(connection, "SAVE_TARGETS");
    const xcb_atom_t saveProperty = xsel::Atom(connection, "WIRULAK_SAVE_TARGETS");

    xsel::TextServer server(connection, window, clipboard, std::string());
    server.SetText(xsel::Bytes(std::move(text->owner), text->bytes));
    const xcb_timestamp_t time = xsel::ServerTime(connection, window);
    if (!server.Acquire(time))
        return 1;
    handover::ReportHeldAndLetGo();

    // No list of targets in the property: the manager saves them all.
    bool askedManager = false;
    if (xsel::Owner(connection, manager) != XCB_NONE) {
        xcb_delete_property(connection, window, saveProperty);
        xcb_convert_selection(connection, window, manager, saveTargets, saveProperty, time);
        xcb_flush(connection);
        askedManager = true;
    }

    bool handedOver = false;
    const int fd = xcb_get_file_descriptor(connection);
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            switch (event->response_type & 0x7f) {
            case 0: // a requestor that went away mid-transfer
                server.OnError(*reinterpret_cast<xcb_generic_error_t *>(event));
                break;
            case XCB_SELECTION_REQUEST:
                server.OnRequest(*reinterpret_cast<xcb_selection_request_event_t *>(event));
                break;
            case XCB_PROPERTY_NOTIFY:
                server.OnPropertyNotify(*reinterpret_cast<xcb_property_notify_event_t *>(event));
                break;
            case XCB_SELECTION_CLEAR:
                server.OnClear(*reinterpret_cast<xcb_selection_clear_event_t *>(event));
                break;
            case XCB_SELECTION_NOTIFY: {
                const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event);
                // A refusal leaves the text with the keeper, and so does a
                // success after which nobody else owns the clipboard.
                if (askedManager && notify->selection == manager && notify->property != XCB_ATOM_NONE) {
                    const xcb_window_t owner = xsel::Owner(connection, clipboard);
                    handedOver = owner != XCB_NONE && owner != window;
                }
                break;
            }
            default:
                break;
            }
            std::free(event);
        }
        xcb_flush(connection);
        if (xcb_connection_has_error(connection))
            return 0; // the display has gone, and the clipboard with it
        // Transfers under way are finished even after the clipboard has been
        // taken: their requestors asked while the text was still ours.
        server.DropStalled(kRequestorPatience);
        if ((handedOver || !server.Owned()) && !server.Busy())
            return 0;
        pollfd pfd{fd, POLLIN, 0};
        ::poll(&pfd, 1, server.Busy() ? 1000 : -1);
    }
}
