#pragma once

#include "GifCodec.h"

// The main window's background: 341 x 272, one interlaced frame with a
// 256-colour global table running from pale blue to white; a soft paper-like
// texture scattered with short light strokes, light enough for navy text.
GifPicture makeBackground();
