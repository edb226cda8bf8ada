// Misbehaving X11 peers for the end-to-end tests.
//   clippeer owner MODE [MS]
//                         owns CLIPBOARD and offers UTF8_STRING, then:
//                         refuse     refuses every conversion of it;
//                         neverwrite names a property it never writes;
//                         bogus      answers in a type that is no text, then
//                                    falls silent;
//                         silent     answers nothing at all;
//                         trickle    sends "x" in an incremental transfer,
//                                    one byte every 4 s, without end;
//                         endless    answers every chunk taken with another
//                                    256 KB of "x" (after MS ms, if given),
//                                    without end, and prints
//                                    "gone NS BYTES" when the requestor's
//                                    window goes: the wall clock in ns and
//                                    the bytes it was sent.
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
//   clippeer cursor       prints the cursor the pointer shows (XFixes) as
//                         "NAME WxH CHECKSUM", NAME "-" for one without.
#include "XSelection.h"
#include "support/XcbMessage.h"

#include <poll.h>
#ifdef CLIPPEER_XFIXES
#include <xcb/xfixes.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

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

int owner(xcb_connection_t *c, std::string_view mode, std::chrono::milliseconds pace)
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
    const std::string chunk(256 * 1024, 'x');
    std::size_t sent = 0;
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
            } else if (mode == "trickle" || mode == "endless") {
                const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &events);
                const std::uint32_t size = 1000;
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, incr, 32,
                                    1, &size);
                requestor = request.requestor;
                property = request.property;
                lastChunk = Clock::now();
                sent = 0;
            }
            xsel::Notify(c, request, answer);
        } else if (event && mode == "endless" && requestor != XCB_NONE) {
            const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
            if (typeOf(event) == XCB_PROPERTY_NOTIFY && notify->window == requestor &&
                notify->atom == property && notify->state == XCB_PROPERTY_DELETE) {
                std::this_thread::sleep_for(pace);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, utf8, 8,
                                    std::uint32_t(chunk.size()), chunk.data());
                sent += chunk.size();
            } else if (typeOf(event) == XCB_DESTROY_NOTIFY &&
                       reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window == requestor) {
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch());
                std::printf("gone %lld %zu\n", static_cast<long long>(ns.count()), sent);
                std::fflush(stdout);
                requestor = XCB_NONE;
            }
        }
        std::free(event);
        if (mode == "trickle" && requestor != XCB_NONE && Clock::now() - lastChunk >= 4s) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, utf8, 8, 1, "x");
            lastChunk = Clock::now();
        }
    }
}

int cursor(xcb_connection_t *c)
{
#ifdef CLIPPEER_XFIXES
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    xcb_xfixes_get_cursor_image_and_name_reply_t *reply =
        xcb_xfixes_get_cursor_image_and_name_reply(c, xcb_xfixes_get_cursor_image_and_name(c), nullptr);
    if (!reply)
        return 1;
    const std::string name(xcb_xfixes_get_cursor_image_and_name_name(reply),
                           std::size_t(xcb_xfixes_get_cursor_image_and_name_name_length(reply)));
    const std::uint32_t *pixels = xcb_xfixes_get_cursor_image_and_name_cursor_image(reply);
    std::uint32_t checksum = 2166136261u; // FNV-1a over the pixels
    for (int i = 0; i < int(reply->width) * int(reply->height); ++i)
        checksum = (checksum ^ pixels[i]) * 16777619u;
    std::printf("%s %ux%u %08x\n", name.empty() ? "-" : name.c_str(), unsigned(reply->width),
                unsigned(reply->height), unsigned(checksum));
    std::free(reply);
    return 0;
#else
    (void)c;
    std::fputs("clippeer was built without XFixes\n", stderr);
    return 1;
#endif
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
    if (command == "owner" && (argc == 3 || argc == 4))
        return owner(c, argv[2], std::chrono::milliseconds(argc == 4 ? std::atoi(argv[3]) : 0));
    if (command == "stall" && argc == 2)
        return stall(c);
    if (command == "cursor" && argc == 2)
        return cursor(c);
    if (command == "ping" && argc == 4)
        return ping(c, xcb_window_t(std::strtoul(argv[2], nullptr, 0)),
                    std::chrono::milliseconds(std::atoi(argv[3])));
    std::fputs(
        "usage: clippeer owner MODE [MS] | clippeer stall | clippeer ping WINDOW MS | clippeer cursor\n",
        stderr);
    return 2;
}
