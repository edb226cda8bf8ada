#pragma once

#include <QFont>

struct TFont;

// Makes Tahoma available where the system has none of its own: Wine's faces
// (Debian's fonts-wine), which fontconfig does not find. Call it once the
// application object exists. Nothing to do on Windows.
void registerTahoma();

// Returns the font a description names, bold where it asks for bold on
// screens of every scale; a face the system lacks gives way to a sans-serif
// one.
QFont toQFont(const TFont &font);
