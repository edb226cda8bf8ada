#pragma once

#include <QImage>

// The program's icon at one size: a light-blue rounded base from which two
// dark sticks rise, each topped by a blue ball. Each size is drawn on its own,
// with its own pixel-aligned geometry, so small sizes stay crisp. ARGB32 with
// straight (not premultiplied) alpha.
QImage drawIcon(int size);
