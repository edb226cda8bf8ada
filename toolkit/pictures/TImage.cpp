/*
 * Paints frame 0 of a GIF at the widget's top-left corner and fills what the picture leaves
 * uncovered.
 */
#include "TImage.h"

#include "PictureScale.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

TImage::TImage(QWidget *parent) : QWidget(parent)
{
}

void TImage::SetPicture(const TGIFImage &picture, const TGIFImage &sharp)
{
    PictureScale::check(picture, sharp);
    m_picture = picture;
    m_sharp = sharp;
    // The size hint follows the picture, so a layout has to ask for it again.
    updateGeometry();
    update();
}

void TImage::SetGifData(const QByteArray &gifData, const QByteArray &sharpGifData)
{
    SetPicture(TGIFImage(gifData), sharpGifData.isEmpty() ? TGIFImage() : TGIFImage(sharpGifData));
}

const QImage &TImage::Image() const
{
    static const QImage none;
    return m_picture.IsNull() ? none : m_picture.Composited(0);
}

QSize TImage::sizeHint() const
{
    return m_picture.IsNull() ? QWidget::sizeHint() : m_picture.Size();
}

void TImage::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (!m_picture.IsNull())
        PictureScale::draw(painter, m_picture, m_sharp, 0, devicePixelRatioF());
    // Only a widget larger than its picture has anything left over; the window's colour fills it.
    const QRegion rest = QRegion(event->rect()) - QRegion(QRect(QPoint(0, 0), m_picture.Size()));
    // A 100 x 50 picture in a fully exposed 120 x 50 widget leaves a strip 20 wide; without a
    // picture nothing is subtracted and the whole exposed area is filled.
    for (const QRect &r : rest)
        painter.fillRect(r, palette().window());
}
