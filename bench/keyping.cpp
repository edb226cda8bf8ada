// Input to a window from outside, timed by the window's own answers: sends
// keys and pointer actions through XTEST, as a person's would come, and right
// after them _NET_WM_PING to the window, as a window manager does. A window
// reads its events in order, so an answer shows that it has read the input;
// which answer shows that it has done the input's work too is told below.
//
//   keyping WINDOW [PINGS [TIMEOUT_S]]
//
// reads one command a line from standard input and answers each with one
// line, "ok" and the microseconds from the input's send to each of PINGS
// (default 3) pings' answers, or "timeout" after TIMEOUT_S seconds (default
// 600) without an answer, and then ends. Each ping is sent when the last one
// is answered. Qt answers a ping in the same turn of its event loop in which
// it reads the key, before it hands the key on to the widget: the first
// answer comes within a fraction of a millisecond however long the key takes.
// The second comes after the key's handler, but may come before what the
// handler posted (the repaint, a scroll bar's update); the third comes after
// those too, nearly always: a fourth came more than 1 ms after the third for
// about one key in seventy, in huge texts on a busy machine. A click is
// another matter: a window manager that grabs the button (to raise the
// window) lets the window have it only after its own turn, and the pings,
// which no grab holds, may overtake it.
//
//   key SPEC        SPEC as "a", "Return", "ctrl+End", "shift+Right": the
//                   modifiers down, the key down and up, the modifiers up
//   move X Y        the pointer to X Y of WINDOW
//   press X Y [B]   there, and button B (default 1, the left) down
//   release X Y [B] there, and the button up
//   click X Y [B]   there, and the button down and up
//   ping            the pings alone
//
// A process of its own per key would count its start-up as the window's
// time; one that reads on from a pipe sends the next key within microseconds.
#include "support/XcbMessage.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// The XTEST extension's one request used here, built by hand: its xcb
// library is not among the build's dependencies, and the request is fixed.
xcb_extension_t xtestExtension = {"XTEST", 0};
constexpr std::uint8_t kFakeInput = 2;

struct FakeInputRequest
{
    std::uint8_t majorOpcode;
    std::uint8_t minorOpcode;
    std::uint16_t length;
    std::uint8_t type;
    std::uint8_t detail;
    std::uint8_t pad0[2];
    std::uint32_t time;
    xcb_window_t root;
    std::uint8_t pad1[8];
    std::int16_t rootX;
    std::int16_t rootY;
    std::uint8_t pad2[7];
    std::uint8_t deviceId;
};
static_assert(sizeof(FakeInputRequest) == 36);

struct KeyName
{
    const char *name;
    xcb_keysym_t keysym;
};

// The keys a benchmark presses; a letter or digit stands for itself.
constexpr KeyName kKeys[] = {
    {"Return", 0xff0d}, {"BackSpace", 0xff08}, {"Delete", 0xffff},    {"Home", 0xff50},
    {"End", 0xff57},    {"Left", 0xff51},      {"Up", 0xff52},        {"Right", 0xff53},
    {"Down", 0xff54},   {"Prior", 0xff55},     {"Next", 0xff56},      {"Tab", 0xff09},
    {"space", 0x20},    {"Shift_L", 0xffe1},   {"Control_L", 0xffe3}, {"Alt_L", 0xffe9},
};

class Driver
{
public:
    Driver(xcb_connection_t *c, xcb_window_t window, int pings, std::chrono::seconds timeout)
        : m_c(c), m_window(window), m_pings(pings), m_timeout(timeout)
    {
        const xcb_setup_t *setup = xcb_get_setup(c);
        m_root = xcb_setup_roots_iterator(setup).data->root;
        // The answers go to the root window, for structure or substructure
        // notices: Qt sends them for the former.
        const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, &events);
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        loadKeyboard(setup);
    }

    bool hasXtest() const
    {
        const xcb_query_extension_reply_t *reply = xcb_get_extension_data(m_c, &xtestExtension);
        return reply && reply->present;
    }

    // Carries out one command line; false when it is not one.
    bool command(const std::string &line, std::string &answer)
    {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "key") {
            std::string spec;
            if (!(words >> spec) || !key(spec))
                return false;
        } else if (verb == "move" || verb == "press" || verb == "release" || verb == "click") {
            int x = 0, y = 0, button = 1;
            if (!(words >> x >> y) || (!(words >> button) && !words.eof()) || button < 1 || button > 5 ||
                !pointer(x, y))
                return false;
            if (verb == "press" || verb == "click")
                fake(XCB_BUTTON_PRESS, std::uint8_t(button));
            if (verb == "release" || verb == "click")
                fake(XCB_BUTTON_RELEASE, std::uint8_t(button));
        } else if (verb != "ping") {
            return false;
        }
        answer = timedPings();
        return true;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    void loadKeyboard(const xcb_setup_t *setup)
    {
        m_minKeycode = setup->min_keycode;
        const auto count = std::uint8_t(setup->max_keycode - setup->min_keycode + 1);
        xcb_get_keyboard_mapping_reply_t *reply =
            xcb_get_keyboard_mapping_reply(m_c, xcb_get_keyboard_mapping(m_c, m_minKeycode, count), nullptr);
        if (!reply)
            return;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int length = xcb_get_keyboard_mapping_keysyms_length(reply);
        m_perKeycode = reply->keysyms_per_keycode;
        m_keysyms.assign(syms, syms + length);
        std::free(reply);
    }

    // The keycode whose unshifted symbol is the keysym.
    std::optional<xcb_keycode_t> keycode(xcb_keysym_t keysym) const
    {
        for (std::size_t i = 0; m_perKeycode > 0 && i < m_keysyms.size(); i += m_perKeycode) {
            if (m_keysyms[i] == keysym)
                return xcb_keycode_t(m_minKeycode + i / m_perKeycode);
        }
        return std::nullopt;
    }

    static std::optional<xcb_keysym_t> keysymOf(const std::string &name)
    {
        if (name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9')))
            return xcb_keysym_t(name[0]);
        for (const KeyName &key : kKeys) {
            if (name == key.name)
                return key.keysym;
        }
        return std::nullopt;
    }

    bool key(const std::string &spec)
    {
        std::vector<xcb_keycode_t> codes;
        std::size_t from = 0;
        while (from <= spec.size()) {
            const std::size_t plus = spec.find('+', from);
            std::string name = spec.substr(from, plus == std::string::npos ? std::string::npos : plus - from);
            if (name == "ctrl")
                name = "Control_L";
            else if (name == "shift")
                name = "Shift_L";
            else if (name == "alt")
                name = "Alt_L";
            const std::optional<xcb_keysym_t> keysym = keysymOf(name);
            const std::optional<xcb_keycode_t> code = keysym ? keycode(*keysym) : std::nullopt;
            if (!code)
                return false;
            codes.push_back(*code);
            if (plus == std::string::npos)
                break;
            from = plus + 1;
        }
        for (const xcb_keycode_t code : codes)
            fake(XCB_KEY_PRESS, code);
        for (auto code = codes.rbegin(); code != codes.rend(); ++code)
            fake(XCB_KEY_RELEASE, *code);
        return true;
    }

    bool pointer(int x, int y)
    {
        xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
            m_c, xcb_translate_coordinates(m_c, m_window, m_root, std::int16_t(x), std::int16_t(y)), nullptr);
        if (!reply)
            return false;
        FakeInputRequest request{};
        request.type = XCB_MOTION_NOTIFY;
        request.root = m_root;
        request.rootX = reply->dst_x;
        request.rootY = reply->dst_y;
        std::free(reply);
        send(request);
        return true;
    }

    void fake(std::uint8_t type, std::uint8_t detail)
    {
        FakeInputRequest request{};
        request.type = type;
        request.detail = detail;
        send(request);
    }

    void send(const FakeInputRequest &request)
    {
        static const xcb_protocol_request_t info = {1, &xtestExtension, kFakeInput, 1};
        iovec parts[3];
        parts[2].iov_base = const_cast<FakeInputRequest *>(&request);
        parts[2].iov_len = sizeof request;
        xcb_send_request(m_c, 0, parts + 2, &info);
    }

    void sendPing() { sendClientMessage(m_c, m_window, m_protocols, {m_ping, ++m_serial, m_window, 0, 0}); }

    bool awaitPong()
    {
        const auto deadline = Clock::now() + m_timeout;
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
                const auto *m = reinterpret_cast<const xcb_client_message_event_t *>(event);
                const bool pong = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                                  m->type == m_protocols && m->data.data32[0] == m_ping &&
                                  m->data.data32[1] == m_serial;
                std::free(event);
                if (pong)
                    return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || xcb_connection_has_error(m_c))
                return false;
            pollfd pfd{xcb_get_file_descriptor(m_c), POLLIN, 0};
            ::poll(&pfd, 1, int(std::min<long long>(left.count(), 1000)));
        }
    }

    // The input already queued goes out together with the first ping.
    std::string timedPings()
    {
        std::string answer = "ok";
        sendPing();
        xcb_flush(m_c);
        const auto start = Clock::now();
        for (int i = 0; i < m_pings; ++i) {
            if (i > 0) {
                sendPing();
                xcb_flush(m_c);
            }
            if (!awaitPong())
                return "timeout";
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
            answer += ' ' + std::to_string(us.count());
        }
        return answer;
    }

    xcb_connection_t *m_c;
    xcb_window_t m_window;
    xcb_window_t m_root = 0;
    int m_pings;
    std::chrono::seconds m_timeout;
    xcb_atom_t m_protocols = 0;
    xcb_atom_t m_ping = 0;
    std::uint32_t m_serial = 0;
    xcb_keycode_t m_minKeycode = 0;
    std::size_t m_perKeycode = 0;
    std::vector<xcb_keysym_t> m_keysyms;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 4) {
        std::fputs("usage: keyping WINDOW [PINGS [TIMEOUT_S]] < commands\n", stderr);
        return 2;
    }
    const auto window = xcb_window_t(std::strtoul(argv[1], nullptr, 0));
    const int pings = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::chrono::seconds timeout(argc > 3 ? std::atoi(argv[3]) : 600);
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fputs("keyping: no X display\n", stderr);
        return 1;
    }
    Driver driver(c, window, pings, timeout);
    if (!driver.hasXtest()) {
        std::fputs("keyping: the X server has no XTEST\n", stderr);
        return 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        std::string answer;
        if (!driver.command(line, answer)) {
            std::fprintf(stderr, "keyping: not a command: %s\n", line.c_str());
            return 2;
        }
        std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
        if (answer == "timeout")
            return 1;
    }
    xcb_disconnect(c);
    return 0;
}
