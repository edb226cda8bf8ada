#include "IconArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <array>
#include <cmath>

namespace {

struct Geometry
{
    QRectF base;
    qreal baseRadius;
    qreal stickWidth;
    std::array<qreal, 2> stickLeft;
    std::array<qreal, 2> stickTop;
    qreal ballRadius;
    std::array<QPointF, 2> ballCentre;
    qreal pen; // width of the darker edges
};

// The design is made on a 48-pixel grid; 16 and 32 have their own grids so
// that the sticks and the base fall on whole pixels.
Geometry geometryFor(int size)
{
    if (size == 16)
        return {QRectF(1, 10, 14, 5), 2.5, 2, {4, 10}, {5, 7}, 2.7, {QPointF(5, 3.5), QPointF(11, 5.5)}, 1.0};
    if (size == 32)
        return {
            QRectF(2, 21, 28, 9), 4, 3, {8, 19}, {9, 13}, 4.2, {QPointF(9.5, 6.8), QPointF(20.5, 10.8)}, 1.0};
    const qreal s = size / 48.0;
    return {QRectF(4 * s, 32 * s, 40 * s, 12 * s),
            6 * s,
            4 * s,
            {14 * s, 30 * s},
            {13 * s, 19 * s},
            6.2 * s,
            {QPointF(16 * s, 10.5 * s), QPointF(32 * s, 16.5 * s)},
            qMax<qreal>(1.0, std::round(s))};
}

} // namespace

QImage drawIcon(int size)
{
    const Geometry g = geometryFor(size);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // A faint shadow under the base where there is room for one.
    if (size >= 48) {
        const qreal s = size / 48.0;
        for (int i = 0; i < 3; ++i) {
            const qreal grow = (i + 1) * 0.8 * s;
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(20, 40, 80, 22));
            p.drawRoundedRect(g.base.adjusted(-grow * 0.5, 1.2 * s, grow * 0.5, grow), g.baseRadius + grow,
                              g.baseRadius + grow);
        }
    }

    // The sticks, rising out of the base (drawn first: the base hides their feet).
    for (int i = 0; i < 2; ++i) {
        const QRectF stick(g.stickLeft[i], g.stickTop[i], g.stickWidth, g.base.center().y() - g.stickTop[i]);
        QLinearGradient shade(stick.topLeft(), stick.topRight());
        shade.setColorAt(0.0, QColor(70, 80, 104));
        shade.setColorAt(0.45, QColor(46, 54, 74));
        shade.setColorAt(1.0, QColor(22, 26, 40));
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawRect(stick);
    }

    // The light-blue rounded base.
    {
        QLinearGradient fill(g.base.topLeft(), g.base.bottomLeft());
        fill.setColorAt(0.0, QColor(206, 232, 253));
        fill.setColorAt(0.5, QColor(160, 206, 246));
        fill.setColorAt(1.0, QColor(118, 176, 236));
        p.setBrush(fill);
        p.setPen(QPen(QColor(48, 106, 182), g.pen));
        const qreal inset = g.pen / 2;
        p.drawRoundedRect(g.base.adjusted(inset, inset, -inset, -inset), g.baseRadius, g.baseRadius);
    }

    // The blue balls, lit from the upper left.
    for (int i = 0; i < 2; ++i) {
        const QPointF c = g.ballCentre[i];
        const qreal r = g.ballRadius;
        QRadialGradient light(c, r, c + QPointF(-0.4 * r, -0.45 * r));
        light.setColorAt(0.0, QColor(214, 236, 255));
        light.setColorAt(0.35, QColor(92, 160, 244));
        light.setColorAt(0.8, QColor(36, 104, 220));
        light.setColorAt(1.0, QColor(24, 74, 182));
        p.setBrush(light);
        p.setPen(QPen(QColor(16, 52, 140), g.pen));
        const qreal rr = r - g.pen / 2;
        p.drawEllipse(c, rr, rr);
    }
    p.end();

    QImage straight = image.convertToFormat(QImage::Format_ARGB32);
    straight.setDotsPerMeterX(3780);
    straight.setDotsPerMeterY(3780);
    return straight;
}
