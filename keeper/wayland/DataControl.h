#pragma once

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <optional>

// The two data-control protocols carry the same messages under different
// names; the keeper and the command's reading of the selection are written
// once against these two tables of them.
namespace datacontrol {

// A display's seat and its data-control managers, each bound at the version
// its table names; null where the compositor offers none.
struct Globals
{
    wl_seat *seat = nullptr;
    struct ext_data_control_manager_v1 *ext = nullptr;
    struct zwlr_data_control_manager_v1 *wlr = nullptr;
};

// The display's globals after a round trip; nothing when the display fails.
std::optional<Globals> bind(wl_display *display);
// Lets go of the globals bound, for a client that goes on without them.
void release(const Globals &globals);

struct Ext
{
    using Manager = ext_data_control_manager_v1;
    using Device = ext_data_control_device_v1;
    using Source = ext_data_control_source_v1;
    using Offer = ext_data_control_offer_v1;
    using DeviceListener = ext_data_control_device_v1_listener;
    using SourceListener = ext_data_control_source_v1_listener;
    using OfferListener = ext_data_control_offer_v1_listener;
    static constexpr const wl_interface *managerInterface = &ext_data_control_manager_v1_interface;
    static constexpr uint32_t version = 1;

    static Source *createSource(Manager *m) { return ext_data_control_manager_v1_create_data_source(m); }
    static Device *device(Manager *m, wl_seat *seat)
    {
        return ext_data_control_manager_v1_get_data_device(m, seat);
    }
    static void offer(Source *s, const char *mime) { ext_data_control_source_v1_offer(s, mime); }
    static void setSelection(Device *d, Source *s) { ext_data_control_device_v1_set_selection(d, s); }
    static void addListener(Device *d, const DeviceListener *l, void *data)
    {
        ext_data_control_device_v1_add_listener(d, l, data);
    }
    static void addListener(Source *s, const SourceListener *l, void *data)
    {
        ext_data_control_source_v1_add_listener(s, l, data);
    }
    static void addListener(Offer *o, const OfferListener *l, void *data)
    {
        ext_data_control_offer_v1_add_listener(o, l, data);
    }
    static void receive(Offer *o, const char *mime, int fd)
    {
        ext_data_control_offer_v1_receive(o, mime, fd);
    }
    static void destroy(Offer *o) { ext_data_control_offer_v1_destroy(o); }
    static void destroy(Device *d) { ext_data_control_device_v1_destroy(d); }
};

struct Wlr
{
    using Manager = zwlr_data_control_manager_v1;
    using Device = zwlr_data_control_device_v1;
    using Source = zwlr_data_control_source_v1;
    using Offer = zwlr_data_control_offer_v1;
    using DeviceListener = zwlr_data_control_device_v1_listener;
    using SourceListener = zwlr_data_control_source_v1_listener;
    using OfferListener = zwlr_data_control_offer_v1_listener;
    static constexpr const wl_interface *managerInterface = &zwlr_data_control_manager_v1_interface;
    // Version 1 has all the keeper uses; a version 2 device would also
    // announce primary selections, which are of no interest here.
    static constexpr uint32_t version = 1;

    static Source *createSource(Manager *m) { return zwlr_data_control_manager_v1_create_data_source(m); }
    static Device *device(Manager *m, wl_seat *seat)
    {
        return zwlr_data_control_manager_v1_get_data_device(m, seat);
    }
    static void offer(Source *s, const char *mime) { zwlr_data_control_source_v1_offer(s, mime); }
    static void setSelection(Device *d, Source *s) { zwlr_data_control_device_v1_set_selection(d, s); }
    static void addListener(Device *d, const DeviceListener *l, void *data)
    {
        zwlr_data_control_device_v1_add_listener(d, l, data);
    }
    static void addListener(Source *s, const SourceListener *l, void *data)
    {
        zwlr_data_control_source_v1_add_listener(s, l, data);
    }
    static void addListener(Offer *o, const OfferListener *l, void *data)
    {
        zwlr_data_control_offer_v1_add_listener(o, l, data);
    }
    static void receive(Offer *o, const char *mime, int fd)
    {
        zwlr_data_control_offer_v1_receive(o, mime, fd);
    }
    static void destroy(Offer *o) { zwlr_data_control_offer_v1_destroy(o); }
    static void destroy(Device *d) { zwlr_data_control_device_v1_destroy(d); }
};

} // namespace datacontrol
