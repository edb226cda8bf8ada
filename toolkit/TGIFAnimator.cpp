#include "TGIFAnimator.h"

#include <QMouseEvent>
#include <QPainter>

#include <utility>

TGIFAnimator::TGIFAnimator(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Every pixel is painted, so nothing behind needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer.setSingleShot(true);
    // Frame delays are the picture's timing; a coarse timer would drift by up to 5 % per frame.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TGIFAnimator::advanceFrame);
}

void TGIFAnimator::setPicture(const TGIFImage &picture)
{
    m_timer.stop();
    m_picture = picture;
    m_frame = 0;
    setFixedSize(m_picture.size());
    startFrameTimer();
    update();
}

void TGIFAnimator::setGifData(const QByteArray &gifData)
{
    setPicture(TGIFImage(gifData));
}

const QImage &TGIFAnimator::currentImage() const
{
    static const QImage none;
    return m_picture.isNull() ? none : m_picture.composited(m_frame);
}

void TGIFAnimator::advanceFrame()
{
    if (m_picture.frameCount() < 2)
        return;
    m_frame = (m_frame + 1) % m_picture.frameCount();
    startFrameTimer();
    update();
    emit frameChanged(m_frame);
}

void TGIFAnimator::startFrameTimer()
{
    if (m_picture.frameCount() < 2)
        return;
    m_timer.start(m_picture.delay(m_frame));
}

QSize TGIFAnimator::sizeHint() const
{
    return m_picture.isNull() ? QWidget::sizeHint() : m_picture.size();
}

void TGIFAnimator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_picture.isNull()) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    // A pixel picture: on a scaled screen each pixel becomes a block, never a blur.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QPoint(0, 0), currentImage());
}

void TGIFAnimator::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_leftPressed = true;
    event->accept();
}

void TGIFAnimator::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const bool wasPressed = std::exchange(m_leftPressed, false);
    event->accept();
    if (wasPressed && rect().contains(event->position().toPoint()))
        emit clicked();
}

void TGIFAnimator::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt delivers a double click as press, release, double click, release. QWidget would treat the double
    // click as a second press and so make its release a second click; the first pair has already counted.
    event->accept();
}
