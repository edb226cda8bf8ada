// Reads the Wayland selection into a regular file, over wlr data-control:
// the owner gets the file's descriptor to write to, where wl-paste always
// hands it a pipe.
//   wlfileread FILE   asks for "text/plain;charset=utf-8" into FILE (made
//                     anew) and ends once the request is out; the owner
//                     writes on after that, so the caller polls FILE.
// Exits 1 when the selection offers no such text.
#include "DataControl.h"

#include <wayland-client.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char *kType = "text/plain;charset=utf-8";

struct Reader
{
    // Keyed by the proxy, one entry for each offer announced. Old offers stay in here after a new
    // selection arrives, so that main can destroy them all at the end.
    std::map<zwlr_data_control_offer_v1 *, std::vector<std::string>> offers;
    zwlr_data_control_offer_v1 *selection = nullptr;
    // Tells "no selection event yet" from "the selection is empty", for in both cases selection is
    // null.
    bool told = false;
};

void onOfferType(void *data, zwlr_data_control_offer_v1 *offer, const char *type)
{
    static_cast<Reader *>(data)->offers[offer].push_back(type);
}

constexpr zwlr_data_control_offer_v1_listener kOfferListener{&onOfferType};

void onDataOffer(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer)
{
    // Indexing makes the entry even if no type follows, so an offer without types is destroyed
    // too. The listener is added right here, because the type events come straight after this one
    // and would be lost without it.
    static_cast<Reader *>(data)->offers[offer];
    zwlr_data_control_offer_v1_add_listener(offer, &kOfferListener, data);
}

void onSelection(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer)
{
    auto *reader = static_cast<Reader *>(data);
    reader->selection = offer;
    reader->told = true;
}

void onFinished(void *, zwlr_data_control_device_v1 *)
{
}

void onPrimarySelection(void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *)
{
}

// The handlers are matched by place, so their order must be that of the protocol's events.
constexpr zwlr_data_control_device_v1_listener kDeviceListener{&onDataOffer, &onSelection, &onFinished,
                                                               &onPrimarySelection};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: wlfileread FILE\n");
        return 2;
    }
    // Opened and emptied before anything is asked of Wayland: a run that fails later leaves an
    // empty file behind.
    const int file = ::open(argv[1], O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) {
        std::perror(argv[1]);
        return 1;
    }
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wlfileread: no Wayland display\n");
        return 1;
    }
    Reader reader;
    const std::optional<datacontrol::Globals> globals = datacontrol::bind(display);
    if (!globals || !globals->wlr || !globals->seat) {
        std::fprintf(stderr, "wlfileread: the compositor offers no wlr data-control\n");
        return 1;
    }
    zwlr_data_control_device_v1 *device =
        zwlr_data_control_manager_v1_get_data_device(globals->wlr, globals->seat);
    zwlr_data_control_device_v1_add_listener(device, &kDeviceListener, &reader);
    // One roundtrip may not bring the selection event, so this repeats until it has come. A broken
    // connection ends the loop too; the selection is then null and the program exits with 1.
    while (!reader.told && wl_display_roundtrip(display) >= 0) {
    }
    const auto offered = reader.offers.find(reader.selection);
    const bool text =
        reader.selection && offered != reader.offers.end() &&
        std::find(offered->second.begin(), offered->second.end(), kType) != offered->second.end();
    if (text) {
        // libwayland duplicates the descriptor when it queues the request, so closing ours below
        // does not take the file from the owner. The roundtrip then sends the request and waits
        // until the compositor has handled it.
        zwlr_data_control_offer_v1_receive(reader.selection, kType, file);
        wl_display_roundtrip(display);
    } else {
        std::fprintf(stderr, "wlfileread: the selection offers no %s\n", kType);
    }
    ::close(file);
    // Proxies go before the connection they belong to: offers, device, globals, then the display.
    for (const auto &offer : reader.offers)
        zwlr_data_control_offer_v1_destroy(offer.first);
    zwlr_data_control_device_v1_destroy(device);
    datacontrol::release(*globals);
    wl_display_disconnect(display);
    return text ? 0 : 1;
}
