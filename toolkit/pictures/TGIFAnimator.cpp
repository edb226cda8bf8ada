/*
 * Plays a GIF with a single-shot timer that is started anew for each frame with that frame's own
 * delay. SetPicture goes back to frame 0 and arms it; a timeout runs AdvanceFrame, which moves on,
 * arms it again and asks for a repaint, and paintEvent draws the frame current by then. Mouse
 * events take a separate path, through the click rule.
 */
#include "TGIFAnimator.h"

#include "PictureScale.h"

#include <QMouseEvent>
#include <QPainter>

TGIFAnimator::TGIFAnimator(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Every pixel is painted, so nothing behind needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer.setSingleShot(true);
    // Frame delays are the picture's timing; a coarse timer would drift by up to 5 % per frame.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TGIFAnimator::AdvanceFrame);
}

void TGIFAnimator::SetPicture(const TGIFImage &picture, const TGIFImage &sharp)
{
    // Checked before anything changes, so a throw leaves picture, frame and timer as they were.
    PictureScale::check(picture, sharp);
    // A picture that stands still does not start the timer again, so one left running for the old
    // picture would keep IsAnimating() true.
    m_timer.stop();
    m_picture = picture;
    m_sharp = sharp;
    m_frame = 0;
    setFixedSize(m_picture.Size());
    startFrameTimer();
    update();
}

void TGIFAnimator::SetGifData(const QByteArray &gifData, const QByteArray &sharpGifData)
{
    SetPicture(TGIFImage(gifData), sharpGifData.isEmpty() ? TGIFImage() : TGIFImage(sharpGifData));
}

const QImage &TGIFAnimator::CurrentImage() const
{
    static const QImage none;
    return m_picture.IsNull() ? none : m_picture.Composited(m_frame);
}

void TGIFAnimator::AdvanceFrame()
{
    if (m_picture.FrameCount() < 2)
        return;
    m_frame = (m_frame + 1) % m_picture.FrameCount();
    // Starting a running timer replaces its pending timeout, so a direct call does not cut the new
    // frame short.
    startFrameTimer();
    update();
    emit frameChanged(m_frame);
}

void TGIFAnimator::startFrameTimer()
{
    if (m_picture.FrameCount() < 2)
        return;
    m_timer.start(m_picture.Delay(m_frame));
}

QSize TGIFAnimator::sizeHint() const
{
    return m_picture.IsNull() ? QWidget::sizeHint() : m_picture.Size();
}

void TGIFAnimator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_picture.IsNull()) {
        // The widget is declared opaque, so it has to fill itself even without a picture.
        painter.fillRect(rect(), palette().window());
        return;
    }
    PictureScale::draw(painter, m_picture, m_sharp, m_frame, devicePixelRatioF());
}

void TGIFAnimator::mousePressEvent(QMouseEvent *event)
{
    m_click.press(event);
    event->accept();
}

void TGIFAnimator::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (m_click.release(event, rect()))
        emit clicked();
}

void TGIFAnimator::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Not a press, unlike QWidget's default: see ClickRule.
    event->accept();
}
