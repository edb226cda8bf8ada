/*
 * Collects a compositor's seat and data-control managers for one client and lets go of them again.
 * bind listens on the registry for one round trip, during which onGlobal fills in the Globals;
 * what was not announced stays null. The caller then owns the bound objects, and release gives
 * them back.
 */
#include "DataControl.h"

#include <string_view>

namespace datacontrol {

namespace {

void onGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    auto *globals = static_cast<Globals *>(data);
    const std::string_view which(interface);
    // The first seat is the one a desktop with a single user has.
    if (which == wl_seat_interface.name && !globals->seat)
        globals->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (which == Ext::managerInterface->name && !globals->ext)
        globals->ext = static_cast<Ext::Manager *>(
            wl_registry_bind(registry, name, Ext::managerInterface, Ext::version));
    else if (which == Wlr::managerInterface->name && !globals->wlr)
        globals->wlr = static_cast<Wlr::Manager *>(
            wl_registry_bind(registry, name, Wlr::managerInterface, Wlr::version));
}

void onGlobalRemove(void *, wl_registry *, uint32_t)
{
}

constexpr wl_registry_listener kRegistryListener{&onGlobal, &onGlobalRemove};

} // namespace

std::optional<Globals> bind(wl_display *display)
{
    Globals globals;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    // The listener has to be set before this: the globals are announced ahead of the round trip's
    // answer, so their onGlobal calls have run when it returns.
    const bool bound = wl_display_roundtrip(display) >= 0;
    // Objects bound through the registry outlive it. The listener holds a pointer to the local
    // globals, so the registry must not outlast this call.
    wl_registry_destroy(registry);
    if (!bound) {
        release(globals);
        return std::nullopt;
    }
    return globals;
}

void release(const Globals &globals)
{
    if (globals.ext)
        ext_data_control_manager_v1_destroy(globals.ext);
    if (globals.wlr)
        zwlr_data_control_manager_v1_destroy(globals.wlr);
    if (globals.seat)
        wl_seat_destroy(globals.seat);
}

} // namespace datacontrol
