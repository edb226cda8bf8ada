#pragma once

class QPainter;
class TGIFImage;

// A picture and, for screens scaled above 100 %, the same picture at twice
// its size, which they show instead so that they stay sharp.
namespace PictureScale {

// Throws GIFError unless `sharp` is null or twice the size of `plain` with
// as many frames.
void check(const TGIFImage &plain, const TGIFImage &sharp);

// Draws frame `index` from the top-left corner at the size of `plain` in
// device-independent pixels, on a device of the given pixel ratio.
void draw(QPainter &painter, const TGIFImage &plain, const TGIFImage &sharp, int index,
          double devicePixelRatio);

} // namespace PictureScale
