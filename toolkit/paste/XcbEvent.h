#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// Events and replies that xcb hands over, freed with free() as xcb wants.
namespace xcbevent {

struct FreeDeleter
{
    void operator()(void *pointer) const { std::free(pointer); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeDeleter>;
using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, FreeDeleter>;

template <typename T> const T &as(const xcb_generic_event_t *event)
{
    return *reinterpret_cast<const T *>(event);
}

// The event's code without the bit that marks one sent by another client.
inline int eventType(const xcb_generic_event_t *event)
{
    return event->response_type & 0x7f;
}

// The next event at hand, or none. xcb reads events off the socket while it
// waits for replies or writes, and the socket then stays quiet although
// events are queued: only when this gives none after its flush may a caller
// wait on the socket.
inline Event pollEvent(xcb_connection_t *connection)
{
    xcb_generic_event_t *raw = xcb_poll_for_event(connection);
    if (!raw) {
        xcb_flush(connection);
        raw = xcb_poll_for_queued_event(connection);
    }
    return Event(raw);
}

} // namespace xcbevent
