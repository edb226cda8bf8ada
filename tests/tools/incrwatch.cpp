// An X11 reader of the clipboard that tells how the text came, to measure
// an owner or a compositor's Xwayland bridge:
//   incrwatch [SECONDS]
// converts CLIPBOARD to UTF8_STRING, writes the bytes to standard output and
// one line to standard error:
//   bytes B chunks C longest-pause-ms P end closed|silent|refused
// where the pause is the longest wait for the answer or for an incremental
// transfer's next chunk, and the end is how the transfer ended: closed (by
// its empty chunk, or in one property), silent (nothing for SECONDS, 30 when
// not given: ended without its closing chunk) or refused (no text).

#include "XSelection.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

using Clock = std::chrono::steady_clock;

namespace {

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// The next event of the type within the time, or nothing.
Reply<xcb_generic_event_t> await(xcb_connection_t *c, int type, Clock::time_point deadline)
{
    for (;;) {
        xcb_flush(c);
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == type)
                return Reply<xcb_generic_event_t>(event);
            std::free(event);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(c))
            return nullptr;
        pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&pfd, 1, int(left.count()));
    }
}

// Reads the property whole and deletes it, which asks an incremental owner for
// its next chunk.
Reply<xcb_get_property_reply_t> take(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property)
{
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
        c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4), nullptr));
}

} // namespace

int main(int argc, char **argv)
{
    const auto silence = std::chrono::seconds(argc > 1 ? std::atoi(argv[1]) : 30);
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "incrwatch: no X display\n");
        return 2;
    }
    const xcb_window_t window = xsel::CreateWindow(c);
    const xcb_atom_t property = xsel::Atom(c, "WIRULAK_INCRWATCH"), incr = xsel::Atom(c, "INCR");
    xcb_convert_selection(c, window, xsel::Atom(c, "CLIPBOARD"), xsel::Atom(c, "UTF8_STRING"), property,
                          xsel::ServerTime(c, window));

    std::size_t bytes = 0, chunks = 0;
    Clock::duration longest{};
    const char *end = "silent";
    auto last = Clock::now();
    // Each wait, for the answer or a chunk, is timed from the step before it.
    const auto arrived = [&] {
        const auto now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
    };
    const auto write = [&](const xcb_get_property_reply_t &reply) {
        const auto length = std::size_t(xcb_get_property_value_length(&reply));
        std::fwrite(xcb_get_property_value(&reply), 1, length, stdout);
        bytes += length;
        return length;
    };

    if (const auto notify = await(c, XCB_SELECTION_NOTIFY, last + silence)) {
        arrived();
        const auto *answer = reinterpret_cast<const xcb_selection_notify_event_t *>(notify.get());
        const auto first = answer->property == XCB_ATOM_NONE ? nullptr : take(c, window, property);
        if (!first) {
            end = "refused";
        } else if (first->type != incr) {
            write(*first);
            chunks = 1;
            end = "closed";
        } else {
            for (;;) {
                const auto event = await(c, XCB_PROPERTY_NOTIFY, last + silence);
                if (!event)
                    break;
                const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event.get());
                if (change->atom != property || change->state != XCB_PROPERTY_NEW_VALUE)
                    continue;
                arrived();
                const auto chunk = take(c, window, property);
                if (!chunk || write(*chunk) == 0) {
                    end = "closed";
                    break;
                }
                ++chunks;
            }
        }
    }
    std::fflush(stdout);
    std::fprintf(
        stderr, "bytes %zu chunks %zu longest-pause-ms %lld end %s\n", bytes, chunks,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()), end);
    xcb_disconnect(c);
    return 0;
}
