// A Wayland compositor that offers a seat and nothing else, as GNOME's offers
// no data-control protocol: the Wayland keeper must find that out and end
// without taking the text.
//   bareseat SOCKET
// listens on SOCKET (a name in XDG_RUNTIME_DIR, or an absolute path), prints
// "ready" and serves until it is ended.

#include <wayland-server-core.h>
#include <wayland-server-protocol.h>

#include <cstdio>

namespace {

void releaseSeat(wl_client *, wl_resource *resource)
{
    wl_resource_destroy(resource);
}

void noDevice(wl_client *, wl_resource *, uint32_t)
{
}

const struct wl_seat_interface kSeat = {&noDevice, &noDevice, &noDevice, &releaseSeat};

void bindSeat(wl_client *client, void *, uint32_t version, uint32_t id)
{
    wl_resource *resource = wl_resource_create(client, &wl_seat_interface, int(version), id);
    if (!resource) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(resource, &kSeat, nullptr, nullptr);
    wl_seat_send_capabilities(resource, 0);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bareseat SOCKET\n");
        return 2;
    }
    wl_display *display = wl_display_create();
    if (wl_display_add_socket(display, argv[1]) != 0) {
        std::fprintf(stderr, "bareseat: cannot listen on %s\n", argv[1]);
        return 1;
    }
    wl_global_create(display, &wl_seat_interface, 1, nullptr, &bindSeat);
    std::printf("ready\n");
    std::fflush(stdout);
    wl_display_run(display);
    return 0;
}
