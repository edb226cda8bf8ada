// Misbehaving Wayland clipboard owners for the end-to-end tests, over wlr
// data-control, so that no window of theirs needs the focus.
//   wlowner MODE          offers "text/plain;charset=utf-8" and "text/plain",
//                         and on a request:
//                         neverwrite keeps the pipe open and writes nothing;
//                         die        ends at once, the pipe unwritten;
//                         trickle    writes "x" every 500 ms, without end;
//                         huge       writes 1 GiB of "x" as fast as it goes,
//                                    then closes the pipe.
//                         It prints "ready" once it owns the selection,
//                         "request" at a request, and "gone NS BYTES" when
//                         the reader closed the pipe or the 1 GiB is out:
//                         the wall clock in ns and the bytes written. It
//                         ends when another client takes the selection.
#include "DataControl.h"

#include <wayland-client.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Owner
{
    std::string mode;
    int pipe = -1;
    unsigned long long written = 0;
    bool cancelled = false;
};

void onSend(void *data, zwlr_data_control_source_v1 *, const char *, int32_t fd)
{
    auto *owner = static_cast<Owner *>(data);
    std::printf("request\n");
    std::fflush(stdout);
    if (owner->mode == "die")
        _exit(0);
    if (owner->pipe >= 0)
        ::close(owner->pipe);
    owner->pipe = fd;
    owner->written = 0;
}

void onCancelled(void *data, zwlr_data_control_source_v1 *)
{
    static_cast<Owner *>(data)->cancelled = true;
}

constexpr zwlr_data_control_source_v1_listener kSourceListener{&onSend, &onCancelled};

void gone(Owner &owner)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    std::printf("gone %lld %llu\n", static_cast<long long>(ns.count()), owner.written);
    std::fflush(stdout);
    ::close(owner.pipe);
    owner.pipe = -1;
}

// Writes the mode's next bytes.
void feed(Owner &owner)
{
    static const std::vector<char> chunk(1 << 16, 'x');
    constexpr unsigned long long kHuge = 1ull << 30;
    const std::size_t size = owner.mode == "trickle" ? 1 : chunk.size();
    const ssize_t n = ::write(owner.pipe, chunk.data(), size);
    if (n < 0) {
        if (errno != EAGAIN && errno != EINTR)
            gone(owner);
        return;
    }
    owner.written += static_cast<unsigned long long>(n);
    if (owner.mode == "huge" && owner.written >= kHuge)
        gone(owner);
}

} // namespace

int main(int argc, char **argv)
{
    Owner owner;
    owner.mode = argc > 1 ? argv[1] : "";
    if (owner.mode != "neverwrite" && owner.mode != "die" && owner.mode != "trickle" &&
        owner.mode != "huge") {
        std::fprintf(stderr, "usage: wlowner neverwrite|die|trickle|huge\n");
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wlowner: no Wayland display\n");
        return 1;
    }
    const std::optional<datacontrol::Globals> globals = datacontrol::bind(display);
    if (!globals || !globals->wlr || !globals->seat) {
        std::fprintf(stderr, "wlowner: the compositor offers no wlr data-control\n");
        return 1;
    }
    zwlr_data_control_device_v1 *device =
        zwlr_data_control_manager_v1_get_data_device(globals->wlr, globals->seat);
    zwlr_data_control_source_v1 *source = zwlr_data_control_manager_v1_create_data_source(globals->wlr);
    zwlr_data_control_source_v1_add_listener(source, &kSourceListener, &owner);
    zwlr_data_control_source_v1_offer(source, "text/plain;charset=utf-8");
    zwlr_data_control_source_v1_offer(source, "text/plain");
    zwlr_data_control_device_v1_set_selection(device, source);
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);

    const int trickle = 500;
    while (!owner.cancelled) {
        wl_display_flush(display);
        const bool writing = owner.pipe >= 0 && owner.mode != "neverwrite";
        pollfd fds[] = {{wl_display_get_fd(display), POLLIN, 0},
                        {owner.pipe, short(writing && owner.mode == "huge" ? POLLOUT : 0), 0}};
        const int timeout = writing && owner.mode == "trickle" ? trickle : -1;
        const int ready = ::poll(fds, owner.pipe >= 0 ? 2 : 1, timeout);
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            if (wl_display_dispatch(display) < 0)
                return 1;
        }
        if (owner.pipe < 0)
            continue;
        if (fds[1].revents & (POLLERR | POLLHUP)) {
            gone(owner);
            continue;
        }
        if (writing && (owner.mode == "trickle" ? ready == 0 : (fds[1].revents & POLLOUT) != 0))
            feed(owner);
    }
    return 0;
}
