// Misbehaving X11 peers for the end-to-end tests.
//   clippeer owner MODE   owns CLIPBOARD and offers UTF8_STRING, then:
//                         refuse     refuses every conversion of it;
//                         neverwrite names a property it never writes;
//                         bogus      answers in a type that is no text, then
//                                    falls silent;
//                         silent     answers nothing at all;
//                         trickle    sends "x" in an incremental transfer,
//                                    one byte every 4 s, without end.
//                         It prints "ready" once it owns the clipboard, and
//                         ends when another program takes it.
//   clippeer stall        asks for the clipboard's UTF8_STRING, takes the
//                         first chunk of an incremental transfer and then no
//                         more, as a requestor that has stopped reading; it
//                         prints "stalled" then and waits to be ended.
//   clippeer ping WINDOW MS
//                         pings WINDOW (_NET_WM_PING, as a window manager
//                         does) every 50 ms for MS milliseconds and prints the
//                         longest time an answer took, counting one still
//                         awaited at the end, as "longest N ms, answered K".
#include "XSelection.h"
#include "support/XcbMessage.h"

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

int typeOf(const xcb_generic_event_t *event)
{
    return event->response_type & 0x7f;
}

// The next event within the time, or nothing.
xcb_generic_event_t *nextEvent(xcb_connection_t *c, std::chrono::milliseconds time)
{
    xcb_flush(c);
    if (xcb_generic_event_t *event = xcb_poll_for_event(c))
        return event;
    pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&pfd, 1, int(time.count()));
    return xcb_poll_for_event(c);
}

int owner(xcb_connection_t *c, std::string_view mode)
{
    const xcb_window_t window = xsel::CreateWindow(c);
    const xcb_atom_t clipboard = xsel::Atom(c, "CLIPBOARD"), targets = xsel::Atom(c, "TARGETS"),
                     utf8 = xsel::Atom(c, "UTF8_STRING"), incr = xsel::Atom(c, "INCR"),
                     bogus = xsel::Atom(c, "BOGUS");
    xcb_set_selection_owner(c, window, clipboard, xsel::ServerTime(c, window));
    if (xsel::Owner(c, clipboard) != window)
        return 1;
    std::puts("ready");
    std::fflush(stdout);

    bool quiet = mode == "silent";
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    auto lastChunk = Clock::now();
    for (;;) {
        xcb_generic_event_t *event = nextEvent(c, 100ms);
        if (xcb_connection_has_error(c))
            return 0;
        if (event && typeOf(event) == XCB_SELECTION_CLEAR) {
            std::free(event);
            return 0;
        }
        if (event && !quiet && typeOf(event) == XCB_SELECTION_REQUEST) {
            const auto &request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
            xcb_atom_t answer = request.property;
            if (request.target == targets) {
                const xcb_atom_t list[] = {targets, utf8};
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                    XCB_ATOM_ATOM, 32, 2, list);
            } else if (request.target != utf8 || mode == "refuse") {
                answer = XCB_ATOM_NONE;
            } else if (mode == "bogus") {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, bogus, 8,
                                    4, "abcd");
                quiet = true;
            } else if (mode == "trickle") {
                const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &events);
                const std::uint32_t size = 1000;
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, incr, 32,
                                    1, &size);
                requestor = request.requestor;
                property = request.property;
                lastChunk = Clock::now();
            }
            xsel::Notify(c, request, answer);
        }
        std::free(event);
        if (requestor != XCB_NONE && Clock::now() - lastChunk >= 4s) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, utf8, 8, 1, "x");
            lastChunk = Clock::now();
        }
    }
}

int stall(xcb_connection_t *c)
{
    const xcb_window_t window = xsel::CreateWindow(c);
    const xcb_atom_t clipboard = xsel::Atom(c, "CLIPBOARD"), utf8 = xsel::Atom(c, "UTF8_STRING"),
                     property = xsel::Atom(c, "CLIPPEER_DATA");
    xcb_convert_selection(c, window, clipboard, utf8, property, xsel::ServerTime(c, window));
    bool started = false;
    for (;;) {
        xcb_generic_event_t *event = nextEvent(c, 1000ms);
        if (xcb_connection_has_error(c))
            return 1;
        const bool notified = event && typeOf(event) == XCB_SELECTION_NOTIFY;
        const bool chunk =
            event && typeOf(event) == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<xcb_property_notify_event_t *>(event)->state == XCB_PROPERTY_NEW_VALUE;
        std::free(event);
        if (notified || (chunk && !started)) {
            // Deleting the property asks for the next chunk: done once, after
            // the INCR marker, and never again.
            xcb_delete_property(c, window, property);
            xcb_flush(c);
            if (chunk) {
                std::puts("stalled");
                std::fflush(stdout);
                started = true;
            }
        }
    }
}

int ping(xcb_connection_t *c, xcb_window_t window, std::chrono::milliseconds span)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Answers go to the root window, for structure or substructure notices.
    const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &events);
    const xcb_atom_t protocols = xsel::Atom(c, "WM_PROTOCOLS"), pingAtom = xsel::Atom(c, "_NET_WM_PING");
    const auto end = Clock::now() + span;
    auto longest = 0ms;
    int answered = 0;
    for (std::uint32_t serial = 1; Clock::now() < end; ++serial) {
        sendClientMessage(c, window, protocols, {pingAtom, serial, window, 0, 0});
        const auto sent = Clock::now();
        bool got = false;
        while (!got && Clock::now() < end) {
            xcb_generic_event_t *event = nextEvent(c, 10ms);
            const auto *m = reinterpret_cast<const xcb_client_message_event_t *>(event);
            got = event && typeOf(event) == XCB_CLIENT_MESSAGE && m->data.data32[0] == pingAtom &&
                  m->data.data32[1] == serial;
            std::free(event);
        }
        longest =
            std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent));
        answered += got ? 1 : 0;
        const auto next = sent + 50ms;
        while (Clock::now() < next && Clock::now() < end)
            std::free(nextEvent(c, 10ms));
    }
    std::printf("longest %lld ms, answered %d\n", static_cast<long long>(longest.count()), answered);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "owner" && argc == 3)
        return owner(c, argv[2]);
    if (command == "stall" && argc == 2)
        return stall(c);
    if (command == "ping" && argc == 4)
        return ping(c, xcb_window_t(std::strtoul(argv[2], nullptr, 0)),
                    std::chrono::milliseconds(std::atoi(argv[3])));
    std::fputs("usage: clippeer owner MODE | clippeer stall | clippeer ping WINDOW MS\n", stderr);
    return 2;
}
