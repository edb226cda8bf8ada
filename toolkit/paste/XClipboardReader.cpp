#include "XClipboardReader.h"

#include "XSelection.h"
#include "XcbEvent.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

using namespace xcbevent;

namespace paste {

struct XClipboardReader::Connection
{
    explicit Connection(xcb_connection_t *connection);
    ~Connection() { xcb_disconnect(c); }

    xcb_connection_t *c;
    xcb_window_t window = XCB_NONE;
    xcb_atom_t clipboard = XCB_NONE, targets = XCB_NONE, incr = XCB_NONE, property = XCB_NONE,
               timeProperty = XCB_NONE, utf8String = XCB_NONE, textPlainUtf8 = XCB_NONE;
    std::array<xcb_atom_t, 6> textTargets{};
};

namespace {

// Interned in one round trip.
template <std::size_t N>
std::array<xcb_atom_t, N> atoms(xcb_connection_t *c, const std::array<std::string_view, N> &names)
{
    std::array<xcb_intern_atom_cookie_t, N> cookies{};
    for (std::size_t i = 0; i < N; ++i)
        cookies[i] = xcb_intern_atom(c, 0, std::uint16_t(names[i].size()), names[i].data());
    std::array<xcb_atom_t, N> interned{};
    for (std::size_t i = 0; i < N; ++i) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookies[i], nullptr);
        interned[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
    }
    return interned;
}

// One conversion of the clipboard to a target. It asks the X server for a
// time first, since a conversion asked at CurrentTime may be refused, and
// watches the owner's window, so that an owner that goes away mid-transfer
// is told from one that pauses.
class Conversion final : public Source
{
public:
    Conversion(XClipboardReader::Connection &x, xcb_atom_t target) : m_x(x), m_target(target)
    {
        xcb_change_property(x.c, XCB_PROP_MODE_APPEND, x.window, x.timeProperty, XCB_ATOM_STRING, 8, 0,
                            nullptr);
        xcb_flush(x.c);
    }

    int descriptor() const override { return xcb_get_file_descriptor(m_x.c); }
    std::size_t announced() const override { return m_announced; }
    // The property type of the answer, once one came.
    xcb_atom_t type() const { return m_type; }

    Status next(std::size_t room, Piece &piece) override
    {
        for (;;) {
            if (m_stage == Stage::Over)
                return Status::End;
            const Event event = pollEvent(m_x.c);
            if (!event)
                return xcb_connection_has_error(m_x.c) ? Status::Broken : Status::Waiting;
            if (const std::optional<Status> status = handle(event.get(), room, piece))
                return *status;
        }
    }

private:
    enum class Stage { Time, Answer, Chunks, Over };

    std::optional<Status> handle(const xcb_generic_event_t *event, std::size_t room, Piece &piece)
    {
        switch (eventType(event)) {
        case XCB_PROPERTY_NOTIFY: {
            const auto &notify = as<xcb_property_notify_event_t>(event);
            if (notify.window != m_x.window || notify.state != XCB_PROPERTY_NEW_VALUE)
                return std::nullopt;
            if (m_stage == Stage::Time && notify.atom == m_x.timeProperty)
                convert(notify.time);
            else if (m_stage == Stage::Chunks && notify.atom == m_x.property)
                return take(room, piece);
            return std::nullopt;
        }
        case XCB_SELECTION_NOTIFY: {
            // An answer to an earlier request that was given up on is no
            // answer to this one.
            const auto &notify = as<xcb_selection_notify_event_t>(event);
            if (m_stage != Stage::Answer || notify.requestor != m_x.window ||
                notify.selection != m_x.clipboard || notify.target != m_target ||
                (notify.time != m_time && notify.time != XCB_CURRENT_TIME))
                return std::nullopt;
            if (notify.property != m_x.property)
                return Status::NoData;
            return take(room, piece);
        }
        case XCB_DESTROY_NOTIFY:
            if (as<xcb_destroy_notify_event_t>(event).window != m_owner)
                return std::nullopt;
            if (m_stage == Stage::Chunks)
                return Status::Broken;
            // Gone before its answer: the clipboard went with it.
            return m_stage == Stage::Answer ? std::optional(Status::NoData) : std::nullopt;
        default:
            // Errors included: the owner's window may be gone before it is
            // watched, and then its answer never comes.
            return std::nullopt;
        }
    }

    void convert(xcb_timestamp_t time)
    {
        m_time = time;
        m_owner = xsel::Owner(m_x.c, m_x.clipboard);
        if (m_owner != XCB_NONE) {
            const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(m_x.c, m_owner, XCB_CW_EVENT_MASK, &events);
        }
        xcb_delete_property(m_x.c, m_x.window, m_x.property);
        xcb_convert_selection(m_x.c, m_x.window, m_x.clipboard, m_target, m_x.property, time);
        xcb_flush(m_x.c);
        m_stage = Stage::Answer;
    }

    // Reads and deletes the property; deleting it is what asks an
    // incremental sender for the next chunk. A word more than room allows at
    // most, so a huge property costs no more memory than the ceiling, and
    // the reader sees that it is too large.
    std::optional<Status> take(std::size_t room, Piece &piece)
    {
        const auto words = std::uint32_t(std::min<std::size_t>(room / 4 + 1, UINT32_MAX / 4));
        const auto cookie =
            xcb_get_property(m_x.c, 1, m_x.window, m_x.property, XCB_GET_PROPERTY_TYPE_ANY, 0, words);
        PropertyReply reply(xcb_get_property_reply(m_x.c, cookie, nullptr));
        if (!reply)
            return m_stage == Stage::Chunks ? Status::Broken : Status::NoData;
        const QByteArrayView value(static_cast<const char *>(xcb_get_property_value(reply.get())),
                                   xcb_get_property_value_length(reply.get()));
        if (m_stage == Stage::Answer && reply->type == m_x.incr) {
            // INCR: its value is a lower bound of the size; an empty chunk
            // ends the transfer.
            std::uint32_t size = 0;
            if (value.size() >= 4)
                std::memcpy(&size, value.data(), sizeof size);
            m_announced = size;
            m_stage = Stage::Chunks;
            return std::nullopt;
        }
        if (m_stage == Stage::Chunks && value.isEmpty()) {
            m_stage = Stage::Over;
            return Status::End;
        }
        if (m_stage == Stage::Answer)
            m_stage = Stage::Over; // one property is the whole answer
        m_type = reply->type;
        piece.encoding = encodingOf(m_type);
        piece.bytes = value;
        piece.owner = std::shared_ptr<const void>(reply.release(),
                                                  [](const void *p) { std::free(const_cast<void *>(p)); });
        return Status::Piece;
    }

    Encoding encodingOf(xcb_atom_t type) const
    {
        if (type == m_x.utf8String || type == m_x.textPlainUtf8)
            return Encoding::Utf8;
        return type == XCB_ATOM_STRING ? Encoding::Latin1 : Encoding::None;
    }

    XClipboardReader::Connection &m_x;
    xcb_atom_t m_target;
    Stage m_stage = Stage::Time;
    xcb_timestamp_t m_time = XCB_CURRENT_TIME;
    xcb_window_t m_owner = XCB_NONE;
    xcb_atom_t m_type = XCB_ATOM_NONE;
    std::size_t m_announced = 0;
};

} // namespace

XClipboardReader::Connection::Connection(xcb_connection_t *connection) : c(connection)
{
    // A connection that failed has no setup to make a window from; every
    // request on it is a no-op, and a conversion sees it broken.
    if (xcb_connection_has_error(c))
        return;
    window = xsel::CreateWindow(c);
    const auto interned =
        atoms<10>(c, {"CLIPBOARD", "TARGETS", "INCR", "WIRULAK_CLIPBOARD", "WIRULAK_TIMESTAMP", "UTF8_STRING",
                      "text/plain;charset=utf-8", "TEXT", "COMPOUND_TEXT", "text/plain"});
    clipboard = interned[0];
    targets = interned[1];
    incr = interned[2];
    property = interned[3];
    timeProperty = interned[4];
    utf8String = interned[5];
    textPlainUtf8 = interned[6];
    textTargets = {utf8String, textPlainUtf8, XCB_ATOM_STRING, interned[7], interned[8], interned[9]};
}

XClipboardReader::XClipboardReader(const char *display)
    : m_connection(std::make_unique<Connection>(xcb_connect(display, nullptr)))
{
}

XClipboardReader::~XClipboardReader() = default;

bool XClipboardReader::connected() const
{
    return !xcb_connection_has_error(m_connection->c);
}

Outcome XClipboardReader::offersText(const Limits &limits, const Cancel &cancel)
{
    Conversion conversion(*m_connection, m_connection->targets);
    QByteArray list;
    const Outcome outcome = readBytes(conversion, limits, cancel, list);
    if (outcome != Outcome::Text)
        return outcome;
    if (conversion.type() != XCB_ATOM_ATOM)
        return Outcome::NoText;
    const auto *atoms = reinterpret_cast<const xcb_atom_t *>(list.constData());
    const std::size_t count = std::size_t(list.size()) / sizeof(xcb_atom_t);
    const auto &text = m_connection->textTargets;
    const bool offered = std::any_of(atoms, atoms + count, [&](xcb_atom_t atom) {
        return std::find(text.begin(), text.end(), atom) != text.end();
    });
    return offered ? Outcome::Text : Outcome::NoText;
}

Pasted XClipboardReader::text(const Limits &limits, const Cancel &cancel)
{
    for (const xcb_atom_t target : {m_connection->utf8String, xcb_atom_t(XCB_ATOM_STRING)}) {
        Conversion conversion(*m_connection, target);
        Pasted pasted = readText(conversion, limits, cancel);
        if (pasted.outcome != Outcome::NoText)
            return pasted;
    }
    return {};
}

} // namespace paste
