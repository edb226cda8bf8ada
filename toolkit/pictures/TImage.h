#pragma once

#include <QImage>
#include <QWidget>

class QByteArray;
class TGIFImage;

// A static picture: the first frame of a GIF, drawn opaque at its natural size from the top-left corner,
// neither stretched nor centred; whatever does not fit is cut off. Clicks on it do nothing.
class TImage : public QWidget
{
    Q_OBJECT

public:
    explicit TImage(QWidget *parent = nullptr);

    // Shows the first composited frame of picture; the widget's geometry stays as its window set it.
    void SetPicture(const TGIFImage &picture);
    // Decodes gifData and shows it; throws GIFError and keeps the old picture if gifData is no readable GIF.
    void SetGifData(const QByteArray &gifData);
    // What is drawn (null before a picture is set).
    const QImage &Image() const { return m_image; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};
