#include "Logo.h"

#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRect>
#include <array>
#include <cmath>
#include <stdexcept>

namespace {

constexpr int Width = 145;
constexpr int Height = 61;
constexpr int Ground = 0;   // the window colour
constexpr int Clear = 1;    // black, the transparent index
constexpr int ClearToo = 9; // black as well: see-through only by colour

const std::array<QRgb, 16> Palette = {
    qRgb(239, 242, 247), // 0 window colour
    qRgb(0, 0, 0),       // 1 black, transparent
    qRgb(0, 0, 128),     // 2 navy
    qRgb(24, 50, 150),   // 3
    qRgb(40, 92, 198),   // 4
    qRgb(72, 136, 228),  // 5
    qRgb(126, 180, 244), // 6
    qRgb(190, 220, 251), // 7
    qRgb(255, 255, 255), // 8 white
    qRgb(0, 0, 0),       // 9 black, see-through by colour
    qRgb(12, 14, 58),    // 10 edge: black into navy
    qRgb(22, 44, 110),   // 11 edge: black into blue
    qRgb(86, 90, 104),   // 12 edge: black into the window colour
    qRgb(164, 168, 180), // 13 edge, lighter
    qRgb(52, 56, 70),    // 14 edge, darker
    qRgb(214, 226, 244), // 15 edge: blue into the window colour
};

// The order in which the shimmer lightens the letters' colours.
const std::array<int, 7> Ramp = {2, 3, 4, 5, 6, 7, 8};

struct Letter
{
    QPainterPath skeleton; // centre lines, baseline at y = 0
    qreal width;
    bool upper;
};

constexpr qreal CapHeight = 24;
constexpr qreal XHeight = 15;
constexpr qreal Ascender = 26.5;

std::array<Letter, 7> letters()
{
    QPainterPath w;
    w.moveTo(0, -XHeight);
    w.lineTo(3.3, 0);
    w.lineTo(6.6, -10);
    w.lineTo(9.9, 0);
    w.lineTo(13.2, -XHeight);

    QPainterPath upperI;
    upperI.moveTo(0, -CapHeight);
    upperI.lineTo(8, -CapHeight);
    upperI.moveTo(4, -CapHeight);
    upperI.lineTo(4, 0);
    upperI.moveTo(0, 0);
    upperI.lineTo(8, 0);

    QPainterPath r;
    r.moveTo(0, -XHeight);
    r.lineTo(0, 0);
    r.moveTo(0, -8.5);
    r.cubicTo(1.0, -13.5, 4.0, -XHeight, 8.5, -XHeight);

    QPainterPath upperU;
    upperU.moveTo(0, -CapHeight);
    upperU.lineTo(0, -7);
    upperU.arcTo(QRectF(0, -14, 14, 14), 180, 180);
    upperU.lineTo(14, -CapHeight);

    QPainterPath l;
    l.moveTo(0, -Ascender);
    l.lineTo(0, -4);
    l.quadTo(0, 0, 3.5, 0);

    QPainterPath upperA;
    upperA.moveTo(0, 0);
    upperA.lineTo(7.5, -CapHeight);
    upperA.lineTo(15, 0);
    upperA.moveTo(3.8, -8);
    upperA.lineTo(11.2, -8);

    QPainterPath k;
    k.moveTo(0, -Ascender);
    k.lineTo(0, 0);
    k.moveTo(10, -XHeight);
    k.lineTo(1, -6);
    k.moveTo(4, -8.5);
    k.lineTo(10.5, 0);

    return {Letter{w, 13.2, false}, Letter{upperI, 8, true},  Letter{r, 8.5, false}, Letter{upperU, 14, true},
            Letter{l, 3.5, false},  Letter{upperA, 15, true}, Letter{k, 10.5, false}};
}

int nearestIndex(QRgb colour)
{
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < 16; ++i) {
        if (i == ClearToo)
            continue;
        const long dr = qRed(colour) - qRed(Palette[i]);
        const long dg = qGreen(colour) - qGreen(Palette[i]);
        const long db = qBlue(colour) - qBlue(Palette[i]);
        const long distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// A picture as palette indices, row by row, `width` to a row.
struct IndexImage
{
    int width = 0;
    std::vector<std::uint8_t> pixels;
};

// Frame 1's picture, as palette indices, drawn `scale` times as large.
IndexImage drawFirstFrame(int scale)
{
    QImage canvas(Width * scale, Height * scale, QImage::Format_RGB32);
    canvas.fill(Palette[Ground]);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);

    const qreal stroke = 4.4;
    const qreal outline = 1.3;
    const qreal gap = 3.8;
    const qreal baseline = 50;
    const auto word = letters();
    qreal total = 0;
    for (const Letter &letter : word)
        total += letter.width;
    total += gap * (word.size() - 1) + stroke * (word.size() - 1);
    qreal x = std::round((Width - total) / 2);
    QList<QPointF> beads;

    for (const Letter &letter : word) {
        const QPainterPath path = letter.skeleton.translated(x, baseline);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0, 0, 0), stroke + 2 * outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
        const qreal top = baseline - (letter.upper ? CapHeight : Ascender);
        QLinearGradient fill(0, top, 0, baseline);
        if (letter.upper) {
            fill.setColorAt(0.0, QColor(126, 180, 244));
            fill.setColorAt(0.45, QColor(72, 136, 228));
            fill.setColorAt(1.0, QColor(40, 92, 198));
        } else {
            fill.setColorAt(0.0, QColor(24, 50, 150));
            fill.setColorAt(1.0, QColor(0, 0, 128));
        }
        p.setPen(QPen(QBrush(fill), stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);

        beads.append(QPointF(x + letter.width / 2, letter.upper ? 6.5 : 13.5));
        x += letter.width + gap + stroke;
    }

    // Over the word, a bead for each letter, high over the capitals and low
    // over the small letters, strung on a thin line: the word's case pattern.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(72, 136, 228), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(beads.constData(), static_cast<int>(beads.size()));
    for (const QPointF &centre : beads) {
        QRadialGradient light(centre, 3.4, centre + QPointF(-1.2, -1.3));
        light.setColorAt(0.0, QColor(230, 242, 255));
        light.setColorAt(0.5, QColor(72, 136, 228));
        light.setColorAt(1.0, QColor(40, 92, 198));
        p.setBrush(light);
        p.setPen(QPen(QColor(0, 0, 0), 1.0));
        p.drawEllipse(centre, 3.2, 3.2);
    }
    p.end();

    IndexImage indices{canvas.width(),
                       std::vector<std::uint8_t>(static_cast<size_t>(canvas.width()) * canvas.height())};
    for (int y = 0; y < canvas.height(); ++y)
        for (int xx = 0; xx < canvas.width(); ++xx)
            indices.pixels[static_cast<size_t>(y) * indices.width + xx] =
                static_cast<std::uint8_t>(nearestIndex(canvas.pixel(xx, y)));
    return indices;
}

// The picture with a diagonal band of light centred at column `centre`:
// the letters' colours step up the ramp inside the band; outlines and the
// ground stay as they are, so no pixel ever has to turn black. `area` and
// the band are in the pixels of the picture at scale 1.
IndexImage withShimmer(const IndexImage &plain, qreal centre, const QRect &area, int scale)
{
    IndexImage result = plain;
    const QRect scaled(area.topLeft() * scale, area.size() * scale);
    for (int y = scaled.top(); y <= scaled.bottom(); ++y) {
        for (int x = scaled.left(); x <= scaled.right(); ++x) {
            const size_t at = static_cast<size_t>(y) * plain.width + x;
            const auto step = std::find(Ramp.begin(), Ramp.end(), plain.pixels[at]);
            if (step == Ramp.end())
                continue;
            // Where the pixel's centre lies in the picture at scale 1.
            const qreal px = (x + 0.5) / scale - 0.5;
            const qreal py = (y + 0.5) / scale - 0.5;
            const qreal distance = std::abs((px - centre) + (py - 39) * 0.45);
            const int lift = distance < 2.0 ? 3 : distance < 4.0 ? 2 : distance < 6.0 ? 1 : 0;
            const auto position = std::min<std::ptrdiff_t>(step - Ramp.begin() + lift, Ramp.size() - 1);
            result.pixels[at] = static_cast<std::uint8_t>(Ramp[static_cast<size_t>(position)]);
        }
    }
    return result;
}

// The patch that turns `before` into `after` within `area` (at scale 1): the
// new colour where they differ, the see-through black elsewhere.
GifFrame patch(const IndexImage &before, const IndexImage &after, const QRect &area, int scale)
{
    const QRect scaled(area.topLeft() * scale, area.size() * scale);
    GifFrame frame;
    frame.left = scaled.left();
    frame.top = scaled.top();
    frame.width = scaled.width();
    frame.height = scaled.height();
    for (int y = scaled.top(); y <= scaled.bottom(); ++y) {
        for (int x = scaled.left(); x <= scaled.right(); ++x) {
            const size_t at = static_cast<size_t>(y) * before.width + x;
            if (before.pixels[at] == after.pixels[at]) {
                frame.pixels.push_back(ClearToo);
                continue;
            }
            if (Palette[after.pixels[at]] == Palette[Clear])
                throw std::logic_error("a patch cannot paint black: black is see-through");
            frame.pixels.push_back(after.pixels[at]);
        }
    }
    return frame;
}

} // namespace

GifPicture makeLogo(int scale)
{
    const QRect second(1, 25, 142, 29);
    const QRect third(1, 24, 143, 30);
    const QRect shimmerArea = second.intersected(third);

    const IndexImage plain = drawFirstFrame(scale);
    const IndexImage middle = withShimmer(plain, 44, shimmerArea, scale);
    const IndexImage last = withShimmer(plain, 100, shimmerArea, scale);

    GifPicture picture;
    picture.width = Width * scale;
    picture.height = Height * scale;
    for (QRgb rgb : Palette)
        picture.palette.append(rgb);
    picture.loopCount = 0;

    GifFrame first;
    first.width = picture.width;
    first.height = picture.height;
    first.pixels = plain.pixels;
    picture.frames.push_back(first);
    picture.frames.push_back(patch(plain, middle, second, scale));
    picture.frames.push_back(patch(middle, last, third, scale));
    for (GifFrame &frame : picture.frames) {
        frame.hasControl = true;
        frame.delayCs = 20;
        frame.disposal = 1;
        frame.transparentIndex = Clear;
    }
    return picture;
}
