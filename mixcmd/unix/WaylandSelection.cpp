/*
 * Fetches the clipboard's text from a Wayland compositor over a connection opened for this one
 * read. Once the globals are bound, a device made for the seat has the compositor describe its
 * offers, which the callbacks collect during one roundtrip; then the selection's preferred text
 * type is requested and read from a pipe. One template serves both protocols, ext and wlr. Offers
 * and device are destroyed before the globals are released, and those before the connection
 * closes.
 */
#include "WaylandSelection.h"

#include "DataControl.h"
#include "PipeSource.h"

#include <wayland-client.h>

#include <map>
#include <memory>

namespace {

struct DisplayCloser
{
    void operator()(wl_display *display) const { wl_display_disconnect(display); }
};

// The selection as a data-control device is told it when it is made: the
// offers introduced with their types, and which of them is the selection.
template <typename P> class Selection
{
public:
    Selection(wl_display *display, typename P::Manager *manager, wl_seat *seat)
        : m_device(P::device(manager, seat))
    {
        // Set before the roundtrip, which dispatches the events it is to catch. It holds this, so
        // the object must stay at its address, hence no copies.
        P::addListener(m_device, &kDeviceListener, this);
        m_told = wl_display_roundtrip(display) >= 0;
    }
    ~Selection()
    {
        for (const auto &[offer, types] : m_offers)
            P::destroy(offer);
        P::destroy(m_device);
    }
    Selection(const Selection &) = delete;
    Selection &operator=(const Selection &) = delete;

    paste::Pasted read(wl_display *display, const paste::Limits &limits, const paste::Cancel &cancel)
    {
        if (!m_told)
            return {paste::Outcome::CutShort, {}, false};
        // Tested before the lookup below, whose operator[] would add a null offer for the
        // destructor to destroy.
        if (!m_selection)
            return {};
        const std::optional<paste::TextType> type = paste::preferredTextType(m_offers[m_selection]);
        if (!type)
            return {};
        const int fd = paste::receiveIntoPipe([&](int writeEnd) {
            P::receive(m_selection, type->mime.constData(), writeEnd);
            // Requests wait in the client's buffer until flushed; without this the owner might not
            // be asked before the pipe is read.
            wl_display_flush(display);
        });
        if (fd < 0)
            return {paste::Outcome::CutShort, {}, false};
        paste::PipeSource source(fd, type->encoding);
        return paste::readText(source, limits, cancel);
    }

private:
    static void onDataOffer(void *data, typename P::Device *, typename P::Offer *offer)
    {
        auto *self = static_cast<Selection *>(data);
        // Makes an entry even for an offer that names no type, so that the destructor finds it.
        self->m_offers[offer];
        P::addListener(offer, &kOfferListener, self);
    }
    static void onOfferType(void *data, typename P::Offer *offer, const char *mime)
    {
        static_cast<Selection *>(data)->m_offers[offer].append(QByteArray(mime));
    }
    static void onSelection(void *data, typename P::Device *, typename P::Offer *offer)
    {
        static_cast<Selection *>(data)->m_selection = offer;
    }
    static void onFinished(void *, typename P::Device *) {}
    static void onPrimarySelection(void *, typename P::Device *, typename P::Offer *) {}

    // Filled by position: onSelection and onPrimarySelection have the same signature, so swapping
    // them would compile and read the wrong selection.
    static constexpr typename P::DeviceListener kDeviceListener{&onDataOffer, &onSelection, &onFinished,
                                                                &onPrimarySelection};
    static constexpr typename P::OfferListener kOfferListener{&onOfferType};

    typename P::Device *m_device;
    bool m_told = false;
    std::map<typename P::Offer *, QList<QByteArray>> m_offers;
    typename P::Offer *m_selection = nullptr;
};

template <typename P>
paste::Pasted readWith(wl_display *display, typename P::Manager *manager, wl_seat *seat,
                       const paste::Limits &limits, const paste::Cancel &cancel)
{
    Selection<P> selection(display, manager, seat);
    return selection.read(display, limits, cancel);
}

} // namespace

std::optional<paste::Pasted> readWaylandSelection(const paste::Limits &limits, const paste::Cancel &cancel)
{
    const std::unique_ptr<wl_display, DisplayCloser> display(wl_display_connect(nullptr));
    if (!display)
        return std::nullopt;
    const std::optional<datacontrol::Globals> globals = datacontrol::bind(display.get());
    if (!globals)
        return std::nullopt;
    std::optional<paste::Pasted> pasted;
    // ext is preferred where both are offered; without a seat, pasted stays empty and the globals
    // are still released.
    if (globals->seat && globals->ext)
        pasted = readWith<datacontrol::Ext>(display.get(), globals->ext, globals->seat, limits, cancel);
    else if (globals->seat && globals->wlr)
        pasted = readWith<datacontrol::Wlr>(display.get(), globals->wlr, globals->seat, limits, cancel);
    datacontrol::release(*globals);
    return pasted;
}
