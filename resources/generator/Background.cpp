/*
 * Paints a pale, paper-like texture procedurally and returns it as palette indices. Two layers of
 * value noise and a per-pixel grain give each pixel a lightness, white strokes drawn with QPainter
 * give a coverage, and the two are blended into an index on a 256-step ramp. Noise and strokes are
 * computed in unscaled units from seeds that ignore the scale, so only the grain differs between
 * scales. Changing a seed or the order of the random draws changes the picture.
 */
#include "Background.h"

#include "Prng.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr int Width = 341;
constexpr int Height = 272;

// A lattice value in [0, 1) that depends only on its coordinates and layer.
double latticeValue(int x, int y, std::uint64_t layer)
{
    // The casts to 32 bits stop a negative coordinate from sign-extending over the other one's
    // half of the key.
    Prng hash(layer * 0x100000001b3ULL ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) ^
              static_cast<std::uint32_t>(y));
    return hash.unit();
}

// Smoothly interpolated value noise in [0, 1) with the given cell size.
double valueNoise(double x, double y, double cell, std::uint64_t layer)
{
    const double fx = x / cell;
    const double fy = y / cell;
    const int ix = static_cast<int>(std::floor(fx));
    const int iy = static_cast<int>(std::floor(fy));
    // Smoothstep has zero slope at 0 and 1, so neighbouring cells join without a visible crease.
    // With cell 46, x = 69 gives fx = 1.5, ix = 1 and tx = 0.5.
    auto smooth = [](double t) { return t * t * (3.0 - 2.0 * t); };
    const double tx = smooth(fx - ix);
    const double ty = smooth(fy - iy);
    const double a = latticeValue(ix, iy, layer);
    const double b = latticeValue(ix + 1, iy, layer);
    const double c = latticeValue(ix, iy + 1, layer);
    const double d = latticeValue(ix + 1, iy + 1, layer);
    return (a + (b - a) * tx) * (1.0 - ty) + (c + (d - c) * tx) * ty;
}

} // namespace

GifPicture makeBackground(int scale)
{
    const int width = Width * scale;
    const int height = Height * scale;
    // Lightness of the paper, 0 = the palest blue of the table, 1 = white;
    // the noise is the same at every scale, the grain is one per pixel.
    std::vector<double> level(static_cast<size_t>(width) * height);
    Prng grain(0x5EED0B61ULL + static_cast<std::uint64_t>(scale - 1));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double px = static_cast<double>(x) / scale;
            const double py = static_cast<double>(y) / scale;
            const double broad = valueNoise(px, py, 46.0, 1) - 0.5;
            const double mid = valueNoise(px, py * 1.6, 11.0, 2) - 0.5;
            const double fine = grain.unit() - 0.5;
            // With every noise term within half a unit of zero, the result stays between 0.325 and
            // 0.675, leaving headroom for the strokes to lighten it.
            level[static_cast<size_t>(y) * width + x] = 0.50 + 0.20 * broad + 0.10 * mid + 0.05 * fine;
        }
    }

    // The strokes: short, light, mostly leaning the same way, drawn as alpha.
    QImage strokes(width, height, QImage::Format_ARGB32_Premultiplied);
    strokes.fill(Qt::transparent);
    {
        QPainter p(&strokes);
        p.setRenderHint(QPainter::Antialiasing);
        // Strokes are laid out in 341 x 272 units and enlarged here, pen width included.
        p.scale(scale, scale);
        Prng scatter(0xC0FFEE17ULL);
        const int count = 520;
        for (int i = 0; i < count; ++i) {
            // Starting up to 6 units outside the picture lets strokes cross its edges instead of
            // thinning out there.
            const double x = scatter.range(-6, Width + 6);
            const double y = scatter.range(-6, Height + 6);
            const double length = scatter.range(3.0, 10.0);
            const double angle = scatter.range(-0.95, -0.35); // rising to the right
            const double bend = scatter.range(-1.2, 1.2);
            const double alpha = scatter.range(0.35, 0.9);
            const double width = scatter.range(0.8, 1.6);
            const QPointF from(x, y);
            const QPointF to(x + length * std::cos(angle), y + length * std::sin(angle));
            // The control point is the chord's midpoint moved along its normal by bend; the curve
            // itself bows out by half of that.
            const QPointF mid = (from + to) / 2 + QPointF(-std::sin(angle) * bend, std::cos(angle) * bend);
            QPainterPath path(from);
            path.quadTo(mid, to);
            p.setPen(QPen(QColor(255, 255, 255, static_cast<int>(alpha * 255)), width, Qt::SolidLine,
                          Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        }
    }

    GifPicture picture;
    picture.width = width;
    picture.height = height;
    // From a pale blue to white, the blue fading as the colour lightens.
    for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0;
        const int r = static_cast<int>(std::lround(214 + (255 - 214) * t));
        const int g = static_cast<int>(std::lround(225 + (255 - 225) * t));
        // The square root brings blue up early: at i = 64 the colour is (224, 233, 249), blue
        // already halfway to 255 but red and green only a quarter.
        const int b = static_cast<int>(std::lround(242 + (255 - 242) * std::sqrt(t)));
        picture.palette.append(qRgb(r, g, b));
    }
    GifFrame frame;
    frame.width = width;
    frame.height = height;
    frame.interlaced = true;
    frame.pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(strokes.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            // The strokes are all white, so their alpha alone says how much they cover.
            const double a = qAlpha(row[x]) / 255.0;
            double v = level[static_cast<size_t>(y) * width + x];
            // Moves the lightness towards 0.97, by at most 85 percent of the way: 0.50 under full
            // coverage becomes about 0.90, index 229. The paper's texture thus still shows through
            // a stroke.
            v = v + (0.97 - v) * a * 0.85;
            frame.pixels[static_cast<size_t>(y) * width + x] =
                static_cast<std::uint8_t>(std::clamp<long>(std::lround(v * 255.0), 0, 255));
        }
    }
    picture.frames.push_back(std::move(frame));
    return picture;
}
