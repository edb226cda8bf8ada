#include "WaylandClipboardBackend.h"

#include "PasteReader.h"
#include "PasteWait.h"
#include "PipeSource.h"
#include "WaylandServer.h"

#include <QAbstractEventDispatcher>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QScopeGuard>
#include <QWindow>
#include <qpa/qplatformdrag.h>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qwindowsysteminterface.h>

#include <wayland-client.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace {

class WaylandClipboardBackend final : public ClipboardBackend
{
public:
    WaylandClipboardBackend(wl_display *display, std::unique_ptr<ClipboardBackend> fallback,
                            WaylandKeeper keeper, const paste::Limits &limits);
    ~WaylandClipboardBackend() override;

    // Whether the globals it needs were found.
    bool usable() const { return m_device != nullptr; }

    bool hasText() override;
    bool open() override { return m_fallback->open(); }
    void close() override { m_fallback->close(); }
    std::optional<QString> text() override;
    void empty() override { m_fallback->empty(); }
    void store(const QString &text) override;
    void keepAfterExit() override;
    bool lastTextPlain() const override { return m_lastTextPlain; }

private:
    enum class Holder { Nobody, Us, Qt, Other };

    // A drag over one of the program's windows that this device hands to Qt.
    struct Drag
    {
        wl_data_offer *offer = nullptr;
        uint32_t serial = 0;
        QPointer<QWindow> window;
        QPoint position;
        std::optional<paste::TextType> type;
        Qt::DropActions actions;
        Qt::DropAction accepted = Qt::IgnoreAction;
        // What Qt is shown: the text's type, and once dropped the text.
        std::unique_ptr<QMimeData> data;
    };

    Holder holder();
    void shutDown();
    void dispatchPending();
    std::optional<paste::Pasted> readOffer(wl_data_offer *offer, const paste::TextType &type);
    void forget(wl_data_offer *offer);
    void forgetOthers(wl_data_offer *selection);
    void dragTo(QPoint surfacePosition);
    void endDrag(Drag &drag);
    void dropDrag();

    static void global(void *data, wl_registry *registry, uint32_t name, const char *interface,
                       uint32_t version);
    static void globalRemove(void *, wl_registry *, uint32_t) {}
    static void dataOffer(void *data, wl_data_device *, wl_data_offer *offer);
    static void enter(void *data, wl_data_device *, uint32_t serial, wl_surface *surface, wl_fixed_t x,
                      wl_fixed_t y, wl_data_offer *offer);
    static void leave(void *data, wl_data_device *);
    static void motion(void *data, wl_data_device *, uint32_t, wl_fixed_t x, wl_fixed_t y);
    static void drop(void *data, wl_data_device *);
    static void selection(void *data, wl_data_device *, wl_data_offer *offer);
    static void offerType(void *data, wl_data_offer *offer, const char *mime);
    static void seatCapabilities(void *data, wl_seat *seat, uint32_t capabilities);
    static void sourceActions(void *data, wl_data_offer *offer, uint32_t actions);
    static void action(void *, wl_data_offer *, uint32_t) {}

    static constexpr wl_registry_listener kRegistry{global, globalRemove};
    static constexpr wl_data_device_listener kDevice{dataOffer, enter, leave, motion, drop, selection};
    static constexpr wl_data_offer_listener kOffer{offerType, sourceActions, action};

    // All of it on the UI thread, which alone dispatches the queue: a
    // paste's thread gets nothing but the pipe.
    wl_display *m_display;
    std::unique_ptr<ClipboardBackend> m_fallback;
    WaylandKeeper m_keeper;
    paste::Limits m_limits;
    // Ends the work on Qt's display while there is one: the backend itself
    // lives until the program's very end.
    QObject m_guard;
    bool m_shutDown = false;
    wl_event_queue *m_queue;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    wl_data_device_manager *m_manager = nullptr;
    uint32_t m_managerVersion = 0;
    wl_data_device *m_device = nullptr;
    // Whether this device, not Qt's, is told of the drags over the program's
    // windows (see global()).
    bool m_handsDrags = false;
    // Inside a dispatch of the queue: a drop's read runs the event loop.
    bool m_dispatching = false;
    // While a paste or a drop is read, no other read starts.
    bool m_reading = false;
    wl_pointer *m_pointer = nullptr;
    wl_keyboard *m_keyboard = nullptr;
    // The last input event's serial, which a copy must name; 0 before any.
    uint32_t m_serial = 0;
    // A type of this program's own among those of its copy: an offer that
    // has it is this program's.
    QByteArray m_marker;
    std::unique_ptr<WaylandServer> m_server;
    // Every offer the compositor has introduced and not yet withdrawn, with
    // the types it announced; a drag's offers come here too.
    std::map<wl_data_offer *, QList<QByteArray>> m_offers;
    wl_data_offer *m_selection = nullptr;
    // The actions the source of a drag offer allows.
    std::map<wl_data_offer *, uint32_t> m_sourceActions;
    // The drag over a window now, and a dropped one while its text is read.
    Drag m_drag;
    Drag m_dropped;
    bool m_lastTextPlain = false;
};

WaylandClipboardBackend::WaylandClipboardBackend(wl_display *display,
                                                 std::unique_ptr<ClipboardBackend> fallback,
                                                 WaylandKeeper keeper, const paste::Limits &limits)
    : m_display(display), m_fallback(std::move(fallback)), m_keeper(std::move(keeper)), m_limits(limits),
      m_queue(wl_display_create_queue(display)),
      m_marker("application/x-wirulak-" + QByteArray::number(qint64(::getpid())))
{
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, &m_guard, [this] { shutDown(); });
    // The registry, and so every object made from it, on this queue alone:
    // Qt's own dispatch never runs the listeners here.
    auto *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), m_queue);
    m_registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(m_registry, &kRegistry, this);
    if (wl_display_roundtrip_queue(m_display, m_queue) < 0 || !m_seat || !m_manager)
        return;
    m_device = wl_data_device_manager_get_data_device(m_manager, m_seat);
    wl_data_device_add_listener(m_device, &kDevice, this);
    static const wl_seat_listener seatListener{seatCapabilities, [](void *, wl_seat *, const char *) {}};
    wl_seat_add_listener(m_seat, &seatListener, this);
    wl_display_roundtrip_queue(m_display, m_queue);
    // A reader that has taken nothing for this long has stopped reading.
    m_server = std::make_unique<WaylandServer>(m_display, m_manager, m_marker, m_limits.between);
    // Qt reads the display and leaves this queue's events in it: they are
    // handled before the UI thread waits again, so that a drag is followed
    // as it moves and a new owner is known when it comes.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &m_guard,
                         [this] { dispatchPending(); });
}

WaylandClipboardBackend::~WaylandClipboardBackend()
{
    shutDown();
}

void WaylandClipboardBackend::shutDown()
{
    if (std::exchange(m_shutDown, true))
        return;
    m_server.reset();
    // An offer the compositor introduced since the last dispatch is already
    // a proxy, made when its event was read: handled now, it is destroyed
    // below with the others, where a queue destroyed with the event still in
    // it would leave it behind.
    wl_display_dispatch_queue_pending(m_display, m_queue);
    while (!m_offers.empty())
        forget(m_offers.begin()->first);
    if (m_pointer)
        wl_pointer_destroy(m_pointer);
    if (m_keyboard)
        wl_keyboard_destroy(m_keyboard);
    if (m_device)
        wl_data_device_destroy(m_device);
    if (m_manager)
        wl_data_device_manager_destroy(m_manager);
    if (m_seat)
        wl_seat_destroy(m_seat);
    wl_registry_destroy(m_registry);
    wl_event_queue_destroy(m_queue);
}

void WaylandClipboardBackend::dispatchPending()
{
    if (m_shutDown || std::exchange(m_dispatching, true))
        return;
    wl_display_dispatch_queue_pending(m_display, m_queue);
    m_dispatching = false;
}

void WaylandClipboardBackend::global(void *data, wl_registry *registry, uint32_t name, const char *interface,
                                     uint32_t version)
{
    auto *self = static_cast<WaylandClipboardBackend *>(data);
    if (!self->m_manager && std::strcmp(interface, wl_data_device_manager_interface.name) == 0) {
        self->m_managerVersion = std::min(version, 3u);
        self->m_manager = static_cast<wl_data_device_manager *>(
            wl_registry_bind(registry, name, &wl_data_device_manager_interface, self->m_managerVersion));
    } else if (std::strcmp(interface, "gtk_shell1") == 0) {
        // GNOME (Mutter) keeps one data device per program: the device made
        // last takes the place of the program's earlier one, Qt's, in its
        // lists, and a drag is told to that one device alone. Made before
        // any window, this device is then the program's only one, told of
        // every owner from the first focus on, and it must hand the drags to
        // Qt. Other compositors tell each of a program's devices, Qt's too,
        // and Qt takes the drags there itself. Nothing a client can ask
        // shows which way a compositor goes, and gtk_shell1 is offered by
        // Mutter alone.
        self->m_handsDrags = true;
    } else if (!self->m_seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
        // The first seat is the one Qt's input comes from too.
        self->m_seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
}

// The serials of the program's input, as its own pointer and keyboard on
// the seat are told them alongside Qt's: Qt 6.4 keeps its own to itself.
void WaylandClipboardBackend::seatCapabilities(void *backend, wl_seat *seat, uint32_t capabilities)
{
    auto *self = static_cast<WaylandClipboardBackend *>(backend);
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !self->m_pointer) {
        self->m_pointer = wl_seat_get_pointer(seat);
        static const wl_pointer_listener listener = [] {
            wl_pointer_listener l{};
            l.enter = [](void *data, wl_pointer *, uint32_t serial, wl_surface *, wl_fixed_t, wl_fixed_t) {
                static_cast<WaylandClipboardBackend *>(data)->m_serial = serial;
            };
            l.leave = [](void *, wl_pointer *, uint32_t, wl_surface *) {};
            l.motion = [](void *, wl_pointer *, uint32_t, wl_fixed_t, wl_fixed_t) {};
            l.button = [](void *data, wl_pointer *, uint32_t serial, uint32_t, uint32_t, uint32_t) {
                static_cast<WaylandClipboardBackend *>(data)->m_serial = serial;
            };
            l.axis = [](void *, wl_pointer *, uint32_t, uint32_t, wl_fixed_t) {};
            return l;
        }();
        wl_pointer_add_listener(self->m_pointer, &listener, self);
    }
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !self->m_keyboard) {
        self->m_keyboard = wl_seat_get_keyboard(seat);
        static const wl_keyboard_listener listener = [] {
            wl_keyboard_listener l{};
            l.keymap = [](void *, wl_keyboard *, uint32_t, int32_t fd, uint32_t) { ::close(fd); };
            l.enter = [](void *data, wl_keyboard *, uint32_t serial, wl_surface *, wl_array *) {
                static_cast<WaylandClipboardBackend *>(data)->m_serial = serial;
            };
            l.leave = [](void *, wl_keyboard *, uint32_t, wl_surface *) {};
            l.key = [](void *data, wl_keyboard *, uint32_t serial, uint32_t, uint32_t, uint32_t) {
                static_cast<WaylandClipboardBackend *>(data)->m_serial = serial;
            };
            l.modifiers = [](void *, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {};
            return l;
        }();
        wl_keyboard_add_listener(self->m_keyboard, &listener, self);
    }
}

void WaylandClipboardBackend::dataOffer(void *data, wl_data_device *, wl_data_offer *offer)
{
    auto *self = static_cast<WaylandClipboardBackend *>(data);
    self->m_offers[offer];
    wl_data_offer_add_listener(offer, &kOffer, self);
}

void WaylandClipboardBackend::offerType(void *data, wl_data_offer *offer, const char *mime)
{
    auto *self = static_cast<WaylandClipboardBackend *>(data);
    if (const auto found = self->m_offers.find(offer); found != self->m_offers.end())
        found->second.append(QByteArray(mime));
}

void WaylandClipboardBackend::sourceActions(void *data, wl_data_offer *offer, uint32_t actions)
{
    static_cast<WaylandClipboardBackend *>(data)->m_sourceActions[offer] = actions;
}

namespace {

Qt::DropActions dropActions(uint32_t wayland)
{
    Qt::DropActions actions;
    if (wayland & WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY)
        actions |= Qt::CopyAction;
    if (wayland & WL_DATA_DEVICE_MANAGER_DND_ACTION_MOVE)
        actions |= Qt::MoveAction;
    return actions;
}

uint32_t waylandAction(Qt::DropAction action)
{
    switch (action) {
    case Qt::CopyAction:
        return WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY;
    case Qt::MoveAction:
        return WL_DATA_DEVICE_MANAGER_DND_ACTION_MOVE;
    default:
        return WL_DATA_DEVICE_MANAGER_DND_ACTION_NONE;
    }
}

} // namespace

void WaylandClipboardBackend::enter(void *data, wl_data_device *, uint32_t serial, wl_surface *surface,
                                    wl_fixed_t x, wl_fixed_t y, wl_data_offer *offer)
{
    auto *self = static_cast<WaylandClipboardBackend *>(data);
    self->endDrag(self->m_drag);
    self->m_drag.offer = offer;
    // One drop is read at a time, and none inside a paste.
    if (!offer || !self->m_handsDrags || self->m_dropped.offer || self->m_reading)
        return;
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    for (QWindow *window : QGuiApplication::allWindows()) {
        if (native->nativeResourceForWindow(QByteArrayLiteral("surface"), window) == surface)
            self->m_drag.window = window;
    }
    if (!self->m_drag.window)
        return;
    self->m_drag.serial = serial;
    self->m_drag.type = paste::preferredTextType(self->m_offers[offer]);
    // A source of version 1 or 2 names no actions, and copies.
    const auto actions = self->m_sourceActions.find(offer);
    self->m_drag.actions = self->m_managerVersion >= 3 && actions != self->m_sourceActions.end()
                               ? dropActions(actions->second)
                               : Qt::DropActions(Qt::CopyAction);
    // Qt is told a text is there; it is read only once it is dropped.
    self->m_drag.data = std::make_unique<QMimeData>();
    if (self->m_drag.type)
        self->m_drag.data->setData(QStringLiteral("text/plain"), QByteArray());
    self->dragTo(QPoint(wl_fixed_to_int(x), wl_fixed_to_int(y)));
}

void WaylandClipboardBackend::motion(void *data, wl_data_device *, uint32_t, wl_fixed_t x, wl_fixed_t y)
{
    auto *self = static_cast<WaylandClipboardBackend *>(data);
    if (self->m_drag.window)
        self->dragTo(QPoint(wl_fixed_to_int(x), wl_fixed_to_int(y)));
}

// Qt's windows know their own coordinates, inside the caption bar and
// borders Qt draws itself where the compositor leaves them to the program.
void WaylandClipboardBackend::dragTo(QPoint surfacePosition)
{
    const QMargins margins = m_drag.window->frameMargins();
    m_drag.position = surfacePosition - QPoint(margins.left(), margins.top());
    const QPlatformDragQtResponse response = QWindowSystemInterface::handleDrag(
        m_drag.window, m_drag.data.get(), m_drag.position, m_drag.actions, QGuiApplication::mouseButtons(),
        QGuiApplication::keyboardModifiers());
    m_drag.accepted = response.isAccepted() ? response.acceptedAction() : Qt::IgnoreAction;
    if (!m_drag.actions.testFlag(m_drag.accepted))
        m_drag.accepted = Qt::IgnoreAction;
    const bool taken = m_drag.accepted != Qt::IgnoreAction && m_drag.type;
    wl_data_offer_accept(m_drag.offer, m_drag.serial, taken ? m_drag.type->mime.constData() : nullptr);
    if (m_managerVersion >= 3) {
        const uint32_t action = taken ? waylandAction(m_drag.accepted) : 0;
        wl_data_offer_set_actions(m_drag.offer, action, action);
    }
}

void WaylandClipboardBackend::leave(void *data, wl_data_device *)
{
    auto *self = static_cast<WaylandClipboardBackend *>(data);
    self->endDrag(self->m_drag);
}

// Qt hears the drag leave, and the offer goes.
void WaylandClipboardBackend::endDrag(Drag &drag)
{
    if (drag.window)
        QWindowSystemInterface::handleDrag(drag.window, nullptr, QPoint(), Qt::IgnoreAction, {}, {});
    if (drag.offer)
        forget(drag.offer);
    drag = Drag();
}

void WaylandClipboardBackend::drop(void *data, wl_data_device *)
{
    auto *self = static_cast<WaylandClipboardBackend *>(data);
    if (!self->m_drag.window || self->m_drag.accepted == Qt::IgnoreAction || !self->m_drag.type) {
        self->endDrag(self->m_drag);
        return;
    }
    // The compositor may end the drag with a leave before the text is read.
    self->m_dropped = std::exchange(self->m_drag, Drag());
    // Read outside the queue's dispatch, through the application, which
    // shows why a read gave up as it does for a paste.
    QMetaObject::invokeMethod(
        &self->m_guard, [self] { self->dropDrag(); }, Qt::QueuedConnection);
}

// The dropped text is read as a paste is, under the same limits: a drop that
// brings no text, or gives up, inserts nothing.
void WaylandClipboardBackend::dropDrag()
{
    if (m_shutDown || !m_dropped.offer)
        return;
    const auto ending = qScopeGuard([this] {
        endDrag(m_dropped);
        wl_display_flush(m_display);
    });
    if (m_reading || !m_dropped.window)
        return;
    const std::optional<paste::Pasted> pasted = readOffer(m_dropped.offer, *m_dropped.type);
    if (!m_dropped.window || !pasted || pasted->outcome != paste::Outcome::Text)
        return;
    m_dropped.data->setText(pasted->text);
    const QPlatformDropQtResponse response = QWindowSystemInterface::handleDrop(
        m_dropped.window, m_dropped.data.get(), m_dropped.position, m_dropped.actions,
        QGuiApplication::mouseButtons(), QGuiApplication::keyboardModifiers());
    if (response.isAccepted() && m_managerVersion >= 3)
        wl_data_offer_finish(m_dropped.offer);
    // Taken: Qt hears no leave after it.
    m_dropped.window = nullptr;
}

void WaylandClipboardBackend::selection(void *data, wl_data_device *, wl_data_offer *offer)
{
    auto *self = static_cast<WaylandClipboardBackend *>(data);
    self->forgetOthers(offer);
    self->m_selection = offer;
}

void WaylandClipboardBackend::forget(wl_data_offer *offer)
{
    wl_data_offer_destroy(offer);
    m_offers.erase(offer);
    m_sourceActions.erase(offer);
    if (offer == m_selection)
        m_selection = nullptr;
}

// Every offer but the selection and the drags', among them any that the
// compositor introduced and then used for nothing.
void WaylandClipboardBackend::forgetOthers(wl_data_offer *selection)
{
    std::vector<wl_data_offer *> others;
    for (const auto &[offer, types] : m_offers) {
        if (offer != selection && offer != m_drag.offer && offer != m_dropped.offer)
            others.push_back(offer);
    }
    for (wl_data_offer *offer : others)
        forget(offer);
}

// The compositor's word as of now: a round trip brings every selection
// event sent before it, and one that Qt's own copy caused, as Qt's requests
// go out first. Qt, which answers for itself, may not yet have seen that
// its copy has gone; asking its own copy through the compositor would only
// hand the question back to this program.
WaylandClipboardBackend::Holder WaylandClipboardBackend::holder()
{
    if (wl_display_roundtrip_queue(m_display, m_queue) < 0)
        return QGuiApplication::clipboard()->ownsClipboard() ? Holder::Qt : Holder::Nobody;
    if (m_selection && m_offers[m_selection].contains(m_marker))
        return Holder::Us;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard->ownsClipboard())
        return Holder::Qt;
    return m_selection ? Holder::Other : Holder::Nobody;
}

bool WaylandClipboardBackend::hasText()
{
    switch (holder()) {
    case Holder::Us:
        return true;
    case Holder::Qt:
        return m_fallback->hasText();
    case Holder::Nobody:
        return false;
    case Holder::Other:
        break;
    }
    return paste::preferredTextType(m_offers[m_selection]).has_value();
}

std::optional<QString> WaylandClipboardBackend::text()
{
    m_lastTextPlain = false;
    switch (holder()) {
    case Holder::Us:
        // Withdrawn just now: the new owner is asked as any other.
        if (const std::optional<HeldText> held = m_server->held())
            return QString::fromUtf8(held->utf8.data(), qsizetype(held->utf8.size()));
        return std::nullopt;
    case Holder::Qt:
        return m_fallback->text();
    case Holder::Nobody:
        return std::nullopt;
    case Holder::Other:
        break;
    }
    const std::optional<paste::TextType> type = paste::preferredTextType(m_offers[m_selection]);
    if (!type || m_reading)
        return std::nullopt;
    std::optional<paste::Pasted> pasted = readOffer(m_selection, *type);
    // No text read is no text, never an empty one, so the panel keeps what
    // it has.
    if (!pasted || pasted->outcome != paste::Outcome::Text)
        return std::nullopt;
    m_lastTextPlain = pasted->plain;
    return std::move(pasted->text);
}

// The offer's text through a pipe, read on a thread of its own under the
// paste's limits while the UI thread goes on (whilePasting, which throws
// where the user is to be told why it gave up); nothing when no pipe could
// be made.
std::optional<paste::Pasted> WaylandClipboardBackend::readOffer(wl_data_offer *offer,
                                                                const paste::TextType &type)
{
    const int fd = paste::receiveIntoPipe([&](int writeEnd) {
        wl_data_offer_receive(offer, type.mime.constData(), writeEnd);
        wl_display_flush(m_display);
    });
    if (fd < 0)
        return std::nullopt;
    paste::PipeSource source(fd, type.encoding);
    m_reading = true;
    const auto done = qScopeGuard([this] { m_reading = false; });
    paste::Pasted pasted;
    whilePasting(m_limits, [&](const paste::Cancel &cancel) {
        pasted = paste::readText(source, m_limits, cancel);
        return pasted.outcome;
    });
    return pasted;
}

void WaylandClipboardBackend::store(const QString &text)
{
    // The copy needs the serial of the input that asked for it.
    wl_display_roundtrip_queue(m_display, m_queue);
    if (m_serial == 0 || !m_server->running()) {
        m_fallback->store(text);
        return;
    }
    m_server->take(text, m_device, m_serial);
}

void WaylandClipboardBackend::keepAfterExit()
{
    // Should the hand-over fail, Qt gets the whole text for its own
    // hand-over at its end, which is all that is left.
    if (m_keeper && holder() == Holder::Us) {
        if (const std::optional<HeldText> held = m_server->held()) {
            const QByteArrayView utf8(held->utf8.data(), qsizetype(held->utf8.size()));
            if (!m_keeper(utf8, held->file))
                m_fallback->store(QString::fromUtf8(utf8));
        }
    }
    m_fallback->keepAfterExit();
}

} // namespace

std::unique_ptr<ClipboardBackend> makeWaylandClipboardBackend(std::unique_ptr<ClipboardBackend> fallback,
                                                              WaylandKeeper keeper,
                                                              const paste::Limits &limits)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    auto *display =
        native
            ? static_cast<wl_display *>(native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")))
            : nullptr;
    if (!display)
        return nullptr;
    auto backend =
        std::make_unique<WaylandClipboardBackend>(display, std::move(fallback), std::move(keeper), limits);
    if (!backend->usable())
        return nullptr;
    return backend;
}
