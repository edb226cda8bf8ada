/*
 * Writes two window properties straight to the X server over Qt's own connection, so they stay in
 * order with Qt's requests, such as the later mapping of the window. Both functions first fetch
 * that connection and return without effect when there is none; then they look up atoms, change
 * the property and flush. One merges into a list that Qt also writes, the other replaces its
 * property whole. A build without xcb gets empty functions, so callers need no conditions of their
 * own.
 */
#include "WindowHints.h"

#include <QGuiApplication>
#include <QWidget>

#ifdef WIRULAK_HAVE_XCB
#include "XSelection.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>
#endif

namespace WindowHints {

#ifdef WIRULAK_HAVE_XCB
namespace {

struct FreeDeleter
{
    // xcb allocates its replies with malloc(), so delete would be the wrong way to release them.
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

// The program looks atoms up in one place, the X selection code.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    return xsel::Atom(connection, name);
}

xcb_connection_t *x11Connection()
{
    // Null when Qt runs on another platform, such as Wayland, even in a build that has xcb.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The Motif window-manager hints, as the property _MOTIF_WM_HINTS holds them.
struct MotifWmHints
{
    // Says which of the following fields count: a field whose bit is not set here is ignored.
    std::uint32_t flags;
    std::uint32_t functions;
    std::uint32_t decorations;
    std::int32_t inputMode;
    std::uint32_t status;
};
constexpr std::uint32_t kMwmHintsFunctions = 1u << 0;
constexpr std::uint32_t kMwmHintsDecorations = 1u << 1;
constexpr std::uint32_t kMwmFuncMove = 1u << 2;
constexpr std::uint32_t kMwmDecorBorder = 1u << 1;
constexpr std::uint32_t kMwmDecorTitle = 1u << 3;

} // namespace

void setSkipTaskbar(QWidget *window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t wanted[] = {atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 atom(connection, "_NET_WM_STATE_SKIP_PAGER")};

    // Before mapping the window owns the property: add to what is there, since
    // Qt keeps atoms it did not set when it writes its own at map time.
    const auto cookie = xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024);
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
    std::vector<xcb_atom_t> atoms;
    // A window without the property yet gives type None and format 0, so the list starts empty.
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto *data = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
        // The length is in bytes: 8 bytes make two atoms.
        atoms.assign(data, data + xcb_get_property_value_length(reply.get()) / sizeof(xcb_atom_t));
    }
    for (xcb_atom_t a : wanted) {
        if (a != XCB_ATOM_NONE && std::find(atoms.begin(), atoms.end(), a) == atoms.end())
            atoms.push_back(a);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
    xcb_flush(connection);
}

void setNoCaptionButtons(QWidget *window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window)
        return;
    const xcb_atom_t hintsAtom = atom(connection, "_MOTIF_WM_HINTS");
    if (hintsAtom == XCB_ATOM_NONE)
        return;
    // Flags 1 | 2 = 3 make both masks count; functions 4 allows moving alone, and decorations 2 |
    // 8 = 10 leaves border and title.
    const MotifWmHints hints{kMwmHintsFunctions | kMwmHintsDecorations, kMwmFuncMove,
                             kMwmDecorBorder | kMwmDecorTitle, 0, 0};
    // The property's type is the same atom as its name; the length counts 32-bit items, 20 / 4 =
    // 5.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                        hintsAtom, hintsAtom, 32, sizeof(hints) / sizeof(std::uint32_t), &hints);
    xcb_flush(connection);
}
#else
void setSkipTaskbar(QWidget *)
{
}

void setNoCaptionButtons(QWidget *)
{
}
#endif

} // namespace WindowHints
