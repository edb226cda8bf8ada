#pragma once

#include "TGIFImage.h"

#include <QImage>
#include <QWidget>

class QByteArray;

// A static picture: the first frame of a GIF, drawn opaque at its natural size from the top-left corner,
// neither stretched nor centred; whatever does not fit is cut off. Screens scaled above 100 % show the same
// picture at twice the size where one is given. Clicks on it do nothing.
class TImage : public QWidget
{
    Q_OBJECT

public:
    explicit TImage(QWidget *parent = nullptr);

    // Shows the first composited frame of picture, and of `sharp`, the same picture at twice the size, on
    // scaled screens; the widget's geometry stays as its window set it. Throws GIFError and keeps the old
    // picture if `sharp` is not twice the size.
    void SetPicture(const TGIFImage &picture, const TGIFImage &sharp = {});
    // Decodes gifData, and sharpGifData where given, and shows them; throws GIFError and keeps the old
    // picture if either is no readable GIF.
    void SetGifData(const QByteArray &gifData, const QByteArray &sharpGifData = {});
    // What is drawn at 100 % (null before a picture is set).
    const QImage &Image() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TGIFImage m_picture;
    TGIFImage m_sharp;
};
