// Input for KWin, which gives a headless seat neither a pointer nor a
// keyboard of its own and lets no other program make one: a client that KWin
// trusts with org_kde_kwin_fake_input sends the events. KWin trusts a program
// whose desktop file lists that interface in X-KDE-Wayland-Interfaces (the
// tests' harness writes one for this tool).
//   fakeinput hold        keeps a device open until KWin goes or it is ended,
//                         printing "ready" once it has one: the seat has a
//                         pointer and a keyboard only while a fake device
//                         exists, and a client that saw the pointer go drops
//                         the events sent while it comes back;
//   fakeinput ACTION...   in order, then waits until KWin has taken them all:
//     click X Y           a left click at X, Y of the screen; the pointer
//                         comes from the pixel beside it, so that a window
//                         that appeared under a pointer that did not move is
//                         told the pointer entered it (not from a corner of
//                         the screen, where KWin starts an effect);
//     key CODE            a key press and release (a Linux key code:
//                         1 is Esc).
// Ends with 1, saying why, when KWin does not offer it the interface.

#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr uint32_t kLeftButton = 0x110; // BTN_LEFT
constexpr uint32_t kReleased = 0;
constexpr uint32_t kPressed = 1;

void onGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto *input = static_cast<org_kde_kwin_fake_input **>(data);
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        *input = static_cast<org_kde_kwin_fake_input *>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void onGlobalRemove(void *, wl_registry *, uint32_t)
{
}

constexpr wl_registry_listener kRegistryListener{&onGlobal, &onGlobalRemove};

void moveTo(org_kde_kwin_fake_input *input, double x, double y)
{
    org_kde_kwin_fake_input_pointer_motion_absolute(input, wl_fixed_from_double(x), wl_fixed_from_double(y));
}

int usage()
{
    std::fprintf(stderr, "usage: fakeinput hold | fakeinput (click X Y | key CODE)...\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "fakeinput: no Wayland display\n");
        return 1;
    }
    org_kde_kwin_fake_input *input = nullptr;
    wl_registry_add_listener(wl_display_get_registry(display), &kRegistryListener, &input);
    wl_display_roundtrip(display);
    if (!input) {
        std::fprintf(stderr, "fakeinput: KWin offers no fake input to this program (see its desktop file)\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(input, "wIrUlAk tests", "end-to-end tests");

    if (argc == 2 && std::string_view(argv[1]) == "hold") {
        wl_display_roundtrip(display);
        std::printf("ready\n");
        std::fflush(stdout);
        while (wl_display_dispatch(display) >= 0) {
        }
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view action = argv[i];
        if (action == "click" && i + 2 < argc) {
            const double x = std::atof(argv[i + 1]), y = std::atof(argv[i + 2]);
            moveTo(input, x + 1, y);
            moveTo(input, x, y);
            org_kde_kwin_fake_input_button(input, kLeftButton, kPressed);
            org_kde_kwin_fake_input_button(input, kLeftButton, kReleased);
            i += 2;
        } else if (action == "key" && i + 1 < argc) {
            const auto code = uint32_t(std::strtoul(argv[i + 1], nullptr, 10));
            org_kde_kwin_fake_input_keyboard_key(input, code, kPressed);
            org_kde_kwin_fake_input_keyboard_key(input, code, kReleased);
            i += 1;
        } else {
            return usage();
        }
    }
    // The events are KWin's once it has answered a round trip after them.
    const bool done = wl_display_roundtrip(display) >= 0;
    wl_display_disconnect(display);
    return done ? 0 : 1;
}
