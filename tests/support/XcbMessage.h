#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstddef>
#include <cstdint>

// Sends a client message of five 32-bit words to a window, as a window
// manager's ping or a drag source's offer: the tests' and benchmarks' tools
// ask the program's window for an answer this way.
inline void sendClientMessage(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t type,
                              const std::array<std::uint32_t, 5> &data)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    for (std::size_t i = 0; i < data.size(); ++i)
        message.data.data32[i] = data[i];
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
}
