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

} // namespace xcbevent
