// Asks a window whether its program answers and prints how long the answer
// took in milliseconds:
//   pingwindow WINDOW [TIMEOUT_SECONDS]
// The program answers from its event loop, so the answer comes only once the
// command at hand is done. A window manager's _NET_WM_PING would be the
// question, but the X server hands its answer to the window manager alone;
// a drag that enters the window and moves over it (XDND) is answered to the
// asker, with no drop. Exit code 1 when no answer came in time.

#include "support/XcbMessage.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

xcb_atom_t atom(xcb_connection_t *connection, std::string_view name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(name.size()), name.data()), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: pingwindow WINDOW [TIMEOUT_SECONDS]\n");
        return 2;
    }
    const auto window = xcb_window_t(std::strtoul(argv[1], nullptr, 0));
    const double timeout = argc > 2 ? std::strtod(argv[2], nullptr) : 600.0;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 2;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t enter = atom(connection, "XdndEnter");
    const xcb_atom_t position = atom(connection, "XdndPosition");
    const xcb_atom_t status = atom(connection, "XdndStatus");
    const xcb_atom_t leave = atom(connection, "XdndLeave");
    const xcb_atom_t copy = atom(connection, "XdndActionCopy");
    const xcb_atom_t text = atom(connection, "text/plain");
    // The drag's source, to which the answer goes.
    const xcb_window_t source = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, source, root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_translate_coordinates_reply_t *middle = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 100, 100), nullptr);
    if (!middle)
        return 2;
    const std::uint32_t at =
        (std::uint32_t(std::uint16_t(middle->dst_x)) << 16) | std::uint16_t(middle->dst_y);
    std::free(middle);

    const auto send = [&](xcb_atom_t type, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3,
                          std::uint32_t d4) {
        sendClientMessage(connection, window, type, {source, d1, d2, d3, d4});
    };
    const auto start = std::chrono::steady_clock::now();
    send(enter, 5u << 24, text, XCB_NONE, XCB_NONE);
    send(position, 0, at, XCB_CURRENT_TIME, copy);
    xcb_flush(connection);

    const auto deadline = start + std::chrono::duration<double>(timeout);
    const int fd = xcb_get_file_descriptor(connection);
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            bool answered = false;
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *reply = reinterpret_cast<xcb_client_message_event_t *>(event);
                answered = reply->type == status && reply->window == source;
            }
            std::free(event);
            if (answered) {
                const std::chrono::duration<double, std::milli> took =
                    std::chrono::steady_clock::now() - start;
                send(leave, 0, 0, 0, 0);
                xcb_flush(connection);
                std::printf("%.1f\n", took.count());
                return 0;
            }
        }
        if (xcb_connection_has_error(connection))
            return 1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return 1;
        pollfd pfd{fd, POLLIN, 0};
        ::poll(&pfd, 1, int(left.count()));
    }
}
