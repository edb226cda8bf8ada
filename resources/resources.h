#pragma once

#include <QIcon>

// Registers the embedded pictures (:/pictures/background.gif, :/pictures/logo.gif)
// and icon sizes (:/icons/wirulak-<size>.png); cheap and safe to call again.
void initWirulakResources();

// The application icon, with every embedded size (16 to 256 pixels); registers the resources first.
QIcon wirulakIcon();
