#pragma once

#include "ClickRule.h"
#include "TGIFImage.h"

#include <QTimer>
#include <QWidget>

class QByteArray;

// An animated GIF: takes the picture's size, draws the current composited frame opaque at its top-left
// corner (on screens scaled above 100 %, the frame of the same picture at twice the size, where one is
// given) and steps through the frames endlessly, whatever loop count the file carries. The cycle starts as
// soon as the picture is set and goes on while the widget is hidden, so showing it shows the frame the cycle
// has reached. A picture with fewer than two frames stands still. Left click (press and release over it)
// emits clicked(); a double click counts as one click.
class TGIFAnimator : public QWidget
{
    Q_OBJECT

public:
    explicit TGIFAnimator(QWidget *parent = nullptr);

    // Takes the picture and its size, and `sharp`, the same animation at twice the size, for scaled
    // screens; shows frame 0 and starts the cycle. Throws GIFError and keeps the old picture if `sharp`
    // is not twice the size or has another number of frames.
    void SetPicture(const TGIFImage &picture, const TGIFImage &sharp = {});
    // Decodes gifData, and sharpGifData where given, and takes them; throws GIFError and keeps the old
    // picture if either is no readable GIF.
    void SetGifData(const QByteArray &gifData, const QByteArray &sharpGifData = {});
    const TGIFImage &Picture() const { return m_picture; }

    // The frame being shown, from 0.
    int FrameIndex() const { return m_frame; }
    // The picture being shown (null before a picture is set).
    const QImage &CurrentImage() const;
    // Whether frames are changing: a picture with at least two frames.
    bool IsAnimating() const { return m_timer.isActive(); }
    // Moves to the next frame (after the last: the first) and gives it its full delay; what the timer does,
    // callable directly so that tests need not wait. Does nothing with fewer than two frames.
    void AdvanceFrame();

    QSize sizeHint() const override;

signals:
    // The left button was pressed and released over the picture.
    void clicked();
    // The cycle moved on to frame `index`.
    void frameChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void startFrameTimer();

    TGIFImage m_picture;
    TGIFImage m_sharp;
    QTimer m_timer;
    int m_frame = 0;
    ClickRule m_click;
};
