#pragma once

#include "GifCodec.h"

// The About window's logo: 145 x 61, GIF89a, 16-colour global palette with
// index 0 the window colour RGB(239,242,247) and indices 1 and 9 black; three
// frames of 20 hundredths each, looping forever, disposal 1 and transparent
// index 1 on every frame. Frame 1 draws the word "wIrUlAk" (its black outlines
// are index 1, so they show the animator's black ground); frames 2 and 3 are
// patches of 142 x 29 at (1,25) and 143 x 30 at (1,24), filled with index 9
// (see-through by colour) except where a light shimmer passes over the letters.
// A larger scale draws the same animation with `scale` times the pixels, its
// patches where they are at scale 1, scaled.
GifPicture makeLogo(int scale = 1);
