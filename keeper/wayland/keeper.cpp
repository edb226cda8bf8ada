// wirulak-wayland-keeper: keeps the text that wIrUlAk copied on a Wayland
// seat's clipboard after wIrUlAk has ended. On Wayland the clipboard's
// content lives in the program that set it, and the compositor drops the
// selection when that program goes; this keeper takes the selection over
// through a data-control protocol, which needs no window and no focus.
//
// Standard input is a socket with the program at its other end (standard
// output may be the same socket): the text comes over it in the hand-over
// format (keeper/HandOver.h), as bytes or as a sealed memory file that the
// keeper maps, and the keeper answers 'R' there once the compositor has made
// it the selection's owner. It then serves the text in
// the text MIME types until another client sets the selection, finishes the
// transfers under way and ends. It ends at once, with no answer, when the
// compositor offers no data-control protocol (GNOME keeps a copied text
// itself) or the text does not arrive whole. It writes nothing else and no
// file.

#include "DataControl.h"
#include "HandOver.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// What a requestor may ask for and get the UTF-8 text: the MIME types, and
// the X11 names that Xwayland's clients and some toolkits ask by.
constexpr const char *kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT"};

// A requestor that takes nothing for this long is given up, so a stuck one
// cannot keep the keeper alive after the selection has moved on.
constexpr auto kStallLimit = 5s;
// Bytes written to one requestor before the others get their turn.
constexpr std::size_t kChunk = std::size_t(1) << 20;

// One requestor's pipe and how far into the text it has got.
struct Transfer
{
    int fd;
    std::size_t sent;
    Clock::time_point lastProgress;
};

template <typename P> class Keeper
{
public:
    Keeper(wl_display *display, typename P::Manager *manager, wl_seat *seat, handover::Received text)
        : m_display(display), m_held(std::move(text.owner)), m_text(text.bytes)
    {
        m_device = P::device(manager, seat);
        P::addListener(m_device, &kDeviceListener, this);
        m_source = P::createSource(manager);
        P::addListener(m_source, &kSourceListener, this);
        for (const char *type : kTextTypes)
            P::offer(m_source, type);
        P::setSelection(m_device, m_source);
    }

    // Whether the compositor has taken the selection from us, for the
    // program's word that the text is held.
    bool Owns() { return wl_display_roundtrip(m_display) >= 0 && !m_cancelled && !m_finished; }

    // Serves requestors until the selection has moved on and every transfer
    // is done, or the compositor has gone.
    void Serve()
    {
        const int displayFd = wl_display_get_fd(m_display);
        std::vector<pollfd> fds;
        while (!((m_cancelled || m_finished) && m_transfers.empty())) {
            while (wl_display_prepare_read(m_display) != 0) {
                if (wl_display_dispatch_pending(m_display) < 0)
                    return;
            }
            // A full socket takes the rest of the requests once it can.
            const bool flushed = wl_display_flush(m_display) >= 0;
            if (!flushed && errno != EAGAIN) {
                wl_display_cancel_read(m_display);
                return;
            }
            fds.assign(1, pollfd{displayFd, short(flushed ? POLLIN : POLLIN | POLLOUT), 0});
            for (const Transfer &transfer : m_transfers)
                fds.push_back(pollfd{transfer.fd, POLLOUT, 0});
            const int wait = m_transfers.empty() ? -1 : 1000;
            if (::poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) {
                wl_display_cancel_read(m_display);
                return;
            }
            if (fds[0].revents & POLLIN) {
                if (wl_display_read_events(m_display) < 0)
                    return;
            } else {
                wl_display_cancel_read(m_display);
            }
            if (fds[0].revents & (POLLERR | POLLHUP))
                return; // the compositor has gone, and the clipboard with it
            if (wl_display_dispatch_pending(m_display) < 0)
                return;
            writeAll();
        }
    }

    ~Keeper()
    {
        for (const Transfer &transfer : m_transfers)
            ::close(transfer.fd);
    }

private:
    // Writes to every requestor what its pipe takes now, and lets go of
    // those that are done, gone or stalled.
    void writeAll()
    {
        const Clock::time_point now = Clock::now();
        std::erase_if(m_transfers, [&](Transfer &transfer) {
            bool done = false;
            for (;;) {
                const std::size_t left = m_text.size() - transfer.sent;
                if (left == 0) {
                    done = true;
                    break;
                }
                const ssize_t n = ::write(transfer.fd, m_text.data() + transfer.sent, std::min(left, kChunk));
                if (n > 0) {
                    transfer.sent += std::size_t(n);
                    transfer.lastProgress = now;
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                // A full pipe waits for its turn; a closed one (EPIPE) is gone.
                done = !(n < 0 && errno == EAGAIN) || now - transfer.lastProgress > kStallLimit;
                break;
            }
            if (done)
                ::close(transfer.fd);
            return done;
        });
    }

    static void onSend(void *data, typename P::Source *, const char *mimeType, int32_t fd)
    {
        auto *self = static_cast<Keeper *>(data);
        const bool text =
            std::any_of(std::begin(kTextTypes), std::end(kTextTypes),
                        [mimeType](const char *type) { return std::strcmp(type, mimeType) == 0; });
        if (!text) {
            ::close(fd);
            return;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        self->m_transfers.push_back(Transfer{fd, 0, Clock::now()});
        self->writeAll();
    }

    static void onCancelled(void *data, typename P::Source *)
    {
        static_cast<Keeper *>(data)->m_cancelled = true;
    }

    // Offers of other clients' selections are of no use here.
    static void onDataOffer(void *, typename P::Device *, typename P::Offer *) {}
    static void onSelection(void *, typename P::Device *, typename P::Offer *offer)
    {
        if (offer)
            P::destroy(offer);
    }
    static void onFinished(void *data, typename P::Device *)
    {
        static_cast<Keeper *>(data)->m_finished = true;
    }

    static constexpr typename P::SourceListener kSourceListener{&onSend, &onCancelled};
    static constexpr
        typename P::DeviceListener kDeviceListener{&onDataOffer, &onSelection, &onFinished, &onSelection};

    wl_display *m_display;
    std::shared_ptr<const void> m_held; // what keeps m_text's bytes
    std::string_view m_text;
    typename P::Device *m_device = nullptr;
    typename P::Source *m_source = nullptr;
    std::vector<Transfer> m_transfers;
    bool m_cancelled = false;
    bool m_finished = false;
};

template <typename P> int keep(wl_display *display, typename P::Manager *manager, wl_seat *seat)
{
    std::optional<handover::Received> text = handover::ReceiveText(STDIN_FILENO, 10s);
    if (!text)
        return 1;
    Keeper<P> keeper(display, manager, seat, std::move(*text));
    if (!keeper.Owns())
        return 1;
    handover::ReportHeldAndLetGo();
    keeper.Serve();
    return 0;
}

} // namespace

int main()
{
    handover::BecomeKeeper();

    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return 2;
    const std::optional<datacontrol::Globals> bound = datacontrol::bind(display);
    if (!bound)
        return 2;
    const datacontrol::Globals &globals = *bound;
    if (globals.seat && globals.ext)
        return keep<datacontrol::Ext>(display, globals.ext, globals.seat);
    if (globals.seat && globals.wlr)
        return keep<datacontrol::Wlr>(display, globals.wlr, globals.seat);
    // No data-control protocol (GNOME's compositor): the program learns from
    // the missing answer that the compositor's own keeping is all there is.
    return 2;
}
