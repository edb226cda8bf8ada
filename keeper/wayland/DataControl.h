#pragma once

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

// The two data-control protocols carry the same messages under different
// names; the keeper is written once against these two tables of them.
namespace datacontrol {

struct Ext
{
    using Manager = ext_data_control_manager_v1;
    using Device = ext_data_control_device_v1;
    using Source = ext_data_control_source_v1;
    using Offer = ext_data_control_offer_v1;
    using DeviceListener = ext_data_control_device_v1_listener;
    using SourceListener = ext_data_control_source_v1_listener;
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
    static void destroy(Offer *o) { ext_data_control_offer_v1_destroy(o); }
};

struct Wlr
{
    using Manager = zwlr_data_control_manager_v1;
    using Device = zwlr_data_control_device_v1;
    using Source = zwlr_data_control_source_v1;
    using Offer = zwlr_data_control_offer_v1;
    using DeviceListener = zwlr_data_control_device_v1_listener;
    using SourceListener = zwlr_data_control_source_v1_listener;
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
    static void destroy(Offer *o) { zwlr_data_control_offer_v1_destroy(o); }
};

} // namespace datacontrol
