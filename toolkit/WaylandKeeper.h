#pragma once

#include <QByteArray>
#include <QString>

// The hand-over of a copied text to wirulak-wayland-keeper (keeper/wayland/),
// which keeps it on a Wayland seat's clipboard after the program has ended.
namespace WaylandKeeper {

// Whether the program can count on a Wayland display for the keeper: always
// on Qt's Wayland platform, and under Xwayland when WAYLAND_DISPLAY names one.
bool DisplayReachable();

// Starts the keeper at keeperPath and hands it the UTF-8 text. True once the
// keeper has said that it owns the clipboard; false when it could not start,
// took the text only in part, or found no data-control protocol (GNOME's
// compositor, which keeps a copied text itself).
bool Start(const QString &keeperPath, const QByteArray &utf8);

} // namespace WaylandKeeper
