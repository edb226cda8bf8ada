#pragma once

#include <QIcon>

// Registers the embedded pictures (:/pictures/background.gif, :/pictures/logo.gif,
// each with its `@2x` for scaled screens) and icon sizes (:/icons/wirulak-<size>.png); cheap and safe to call
// again.
void initWirulakResources();

// The application icon, 16 to 128 pixels: the window manager gets every size
// in a property of each window at its start, and launchers take the larger
// sizes from the installed icon theme. Registers the resources first.
QIcon wirulakIcon();
