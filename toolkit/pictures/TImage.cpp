#include "TImage.h"

#include "TGIFImage.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

TImage::TImage(QWidget *parent) : QWidget(parent)
{
}

void TImage::SetPicture(const TGIFImage &picture)
{
    m_image = picture.IsNull() ? QImage() : picture.Composited(0);
    updateGeometry();
    update();
}

void TImage::SetGifData(const QByteArray &gifData)
{
    SetPicture(TGIFImage(gifData));
}

QSize TImage::sizeHint() const
{
    return m_image.isNull() ? QWidget::sizeHint() : m_image.size();
}

void TImage::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // A pixel picture: on a scaled screen each pixel becomes a block, never a blur.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (!m_image.isNull())
        painter.drawImage(QPoint(0, 0), m_image);
    // Only a widget larger than its picture has anything left over; the window's colour fills it.
    const QRegion rest = QRegion(event->rect()) - QRegion(m_image.rect());
    for (const QRect &r : rest)
        painter.fillRect(r, palette().window());
}
