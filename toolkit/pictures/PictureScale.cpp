#include "PictureScale.h"

#include "TGIFImage.h"

#include <QPainter>

#include <cmath>

namespace PictureScale {

void check(const TGIFImage &plain, const TGIFImage &sharp)
{
    if (!sharp.IsNull() && (sharp.Size() != plain.Size() * 2 || sharp.FrameCount() != plain.FrameCount()))
        throw GIFError("the picture for scaled screens is not the picture at twice its size");
}

void draw(QPainter &painter, const TGIFImage &plain, const TGIFImage &sharp, int index,
          double devicePixelRatio)
{
    const bool useSharp = !sharp.IsNull() && devicePixelRatio > 1;
    const QImage &image = (useSharp ? sharp : plain).Composited(index);
    // A pixel picture on a screen scaled by a whole multiple of it: each
    // pixel becomes a block, never a blur. At any other scale blocks of
    // uneven size would show, so it is resampled smoothly.
    const double scale = devicePixelRatio / (useSharp ? 2 : 1);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale != std::round(scale));
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(plain.Size())), image, QRectF(image.rect()));
}

} // namespace PictureScale
