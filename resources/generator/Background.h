#pragma once

#include "GifCodec.h"

// The main window's background: 341 x 272 times `scale`, one interlaced
// frame with a 256-colour global table running from pale blue to white; a
// soft paper-like texture scattered with short light strokes, light enough
// for navy text. A larger scale draws the same picture with more pixels.
GifPicture makeBackground(int scale = 1);
