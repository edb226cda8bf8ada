#pragma once

#include <QWidget>

// A flat button: no frame at rest, a thin raised edge under the mouse, a thin
// sunken edge while pressed. It paints no background of its own and never
// takes the keyboard focus; a '&' in the caption marks its accelerator letter.
// Screen readers see a push button (SpeedButtonAccessible).
class TSpeedButton : public QWidget
{
    Q_OBJECT

public:
    explicit TSpeedButton(const QString &caption = {}, QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);

    // The letter after the first '&', or a null character when none is marked.
    QChar Accelerator() const;

    // Runs the click as the mouse or the accelerator letter would.
    void Click();

    // Whether a mouse click could reach the button now: it is shown and
    // enabled, and its window does not wait behind a modal one.
    bool CanClick() const;

    // Clicks once the event loop has control again, if a mouse click could
    // reach the button then: a screen reader's press returns at once, even
    // when the click shows a window modally.
    void ClickSoon();

    bool IsHot() const { return m_hot; }
    bool IsDown() const { return m_pressed && m_hot; }

    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_caption;
    bool m_hot = false;     // the mouse pointer is over the button
    bool m_pressed = false; // the left button went down on it and is still held
};
