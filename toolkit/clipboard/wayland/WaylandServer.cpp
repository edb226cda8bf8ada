#include "WaylandServer.h"

#include <wayland-client.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace {

// The types a Wayland reader asks a text under; all get UTF-8.
constexpr const char *kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT"};

// The most a pipe holds unless the system's pipe-max-size allows more, and
// the most written at once.
constexpr std::size_t kPipeSize = std::size_t(1) << 20;

// Moves up to `length` bytes of the text at `offset` into the reader's fd:
// from the sealed file into a pipe by reference to its pages (the reader
// copies them out once, and no page of the pipe's own is filled), else
// copied. Returns write's result; -1 with EINVAL where the fd is no pipe.
ssize_t sendPiece(const HeldText &text, std::size_t offset, std::size_t length, int fd, bool splicing)
{
    if (splicing) {
        auto from = loff_t(offset);
        return ::splice(text.file, &from, fd, nullptr, length, SPLICE_F_NONBLOCK);
    }
    return ::write(fd, text.utf8.data() + offset, length);
}

} // namespace

WaylandServer::WaylandServer(wl_display *display, wl_data_device_manager *manager, QByteArray marker,
                             std::chrono::milliseconds idleLimit)
    : m_display(display), m_queue(wl_display_create_queue(display)),
      m_manager(static_cast<wl_data_device_manager *>(wl_proxy_create_wrapper(manager))),
      m_marker(std::move(marker)), m_idleLimit(idleLimit)
{
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(m_manager), m_queue);
    m_serving.start([this] { run(); });
}

WaylandServer::~WaylandServer()
{
    m_serving.stop(m_mutex, m_stop);
    for (const Transfer &transfer : m_transfers)
        ::close(transfer.fd);
    if (m_source)
        wl_data_source_destroy(m_source);
    wl_proxy_wrapper_destroy(m_manager);
    wl_event_queue_destroy(m_queue);
}

void WaylandServer::take(const QString &text, wl_data_device *device, uint32_t serial)
{
    // Converted before the lock, while the thread still serves the text
    // before this one.
    HeldText held = holdText(text);
    {
        // Under the lock, so that the thread dispatches none of the new
        // source's events before it has its listener.
        const std::lock_guard lock(m_mutex);
        if (m_source)
            wl_data_source_destroy(m_source);
        m_source = wl_data_device_manager_create_data_source(m_manager);
        static const wl_data_source_listener listener{[](void *, wl_data_source *, const char *) {},
                                                      &WaylandServer::onSend,
                                                      &WaylandServer::onCancelled,
                                                      [](void *, wl_data_source *) {},
                                                      [](void *, wl_data_source *) {},
                                                      [](void *, wl_data_source *, uint32_t) {}};
        wl_data_source_add_listener(m_source, &listener, this);
        for (const char *type : kTextTypes)
            wl_data_source_offer(m_source, type);
        wl_data_source_offer(m_source, m_marker.constData());
        wl_data_device_set_selection(device, m_source, serial);
        m_text = std::move(held);
    }
    wl_display_flush(m_display);
}

std::optional<HeldText> WaylandServer::held()
{
    const std::lock_guard lock(m_mutex);
    return m_text;
}

// Under m_mutex, from the queue's dispatch.
void WaylandServer::onSend(void *data, wl_data_source *source, const char *, int32_t fd)
{
    auto *self = static_cast<WaylandServer *>(data);
    if (source != self->m_source || !self->m_text) {
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // A reader's pipe holds 64 KiB unless asked for more: each time it is
    // full, both sides wait for the other to be scheduled, which on a busy
    // machine is most of a transfer's time. Either end of a pipe may grow
    // it; the system may refuse, and the fd need not be a pipe.
    ::fcntl(fd, F_SETPIPE_SZ, int(kPipeSize));
    self->m_transfers.push_back(
        {fd, *self->m_text, 0, std::chrono::steady_clock::now(), self->m_text->file >= 0});
}

// Under m_mutex, from the queue's dispatch.
void WaylandServer::onCancelled(void *data, wl_data_source *source)
{
    auto *self = static_cast<WaylandServer *>(data);
    wl_data_source_destroy(source);
    if (source == self->m_source) {
        self->m_source = nullptr;
        self->m_text.reset();
    }
}

void WaylandServer::run()
{
    // A reader that has gone makes a write fail with EPIPE; its SIGPIPE,
    // blocked on this thread, is taken back at once.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    const int display = wl_display_get_fd(m_display);
    std::vector<pollfd> fds;
    for (;;) {
        fds.assign({{display, POLLIN, 0}, {m_serving.wakeDescriptor(), POLLIN, 0}});
        {
            const std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            while (wl_display_prepare_read_queue(m_display, m_queue) != 0)
                wl_display_dispatch_queue_pending(m_display, m_queue);
            for (const Transfer &transfer : m_transfers)
                fds.push_back({transfer.fd, POLLOUT, 0});
        }
        wl_display_flush(m_display);
        const bool waiting = fds.size() > 2;
        if (::poll(fds.data(), nfds_t(fds.size()), waiting ? 250 : -1) > 0 && (fds[0].revents & POLLIN))
            wl_display_read_events(m_display);
        else
            wl_display_cancel_read(m_display);
        m_serving.drain();
        std::vector<int> writable;
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents != 0)
                writable.push_back(fds[i].fd);
        }
        const std::lock_guard lock(m_mutex);
        wl_display_dispatch_queue_pending(m_display, m_queue);
        serve(writable);
        const timespec none{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &none) > 0) {
        }
    }
}

// Under m_mutex.
void WaylandServer::serve(const std::vector<int> &writable)
{
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(m_transfers, [&](Transfer &transfer) {
        bool done = false;
        if (std::find(writable.begin(), writable.end(), transfer.fd) != writable.end()) {
            for (;;) {
                const std::size_t left = transfer.text.utf8.size() - transfer.written;
                if (left == 0) {
                    done = true;
                    break;
                }
                const ssize_t n = sendPiece(transfer.text, transfer.written, std::min(left, kPipeSize),
                                            transfer.fd, transfer.splicing);
                if (n > 0) {
                    transfer.written += std::size_t(n);
                    transfer.progress = now;
                    continue;
                }
                if (n < 0 && errno == EINVAL && transfer.splicing) {
                    transfer.splicing = false;
                    continue;
                }
                done = n < 0 && errno != EAGAIN && errno != EINTR;
                break;
            }
        }
        done = done || now - transfer.progress > m_idleLimit;
        if (done)
            ::close(transfer.fd);
        return done;
    });
}
