// Asks a window whether its program answers, the way a window manager does
// (_NET_WM_PING), and prints how long the answer took in milliseconds:
//   pingwindow WINDOW [TIMEOUT_SECONDS]
// The program answers from its event loop, so the answer comes only once the
// command at hand is done. Exit code 1 when no answer came in time.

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
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(connection, "_NET_WM_PING");
    // The answer goes to the root window, to whoever listens there.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);

    // A made-up time stamp of our own tells our answer from the window
    // manager's pings.
    const auto start = std::chrono::steady_clock::now();
    const auto stamp = std::uint32_t(start.time_since_epoch().count() & 0x7fffffff);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = ping;
    message.data.data32[1] = stamp;
    message.data.data32[2] = window;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    xcb_flush(connection);

    const auto deadline = start + std::chrono::duration<double>(timeout);
    const int fd = xcb_get_file_descriptor(connection);
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            bool answered = false;
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *reply = reinterpret_cast<xcb_client_message_event_t *>(event);
                answered = reply->type == protocols && reply->data.data32[0] == ping &&
                           reply->data.data32[1] == stamp && reply->data.data32[2] == window;
            }
            std::free(event);
            if (answered) {
                const std::chrono::duration<double, std::milli> took =
                    std::chrono::steady_clock::now() - start;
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
