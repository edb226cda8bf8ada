/*
 * Draws a flat button from two flags, m_hot and m_pressed, which the mouse handlers keep. A press
 * sets m_pressed, moves keep m_hot in step with the pointer, and a release over the button ends in
 * Click(). A screen reader comes in through ClickSoon() instead, which queues the click and asks
 * CanClick() when its turn comes.
 */
#include "TSpeedButton.h"

#include "AccessibleFactory.h"
#include "SpeedButtonAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

TSpeedButton::TSpeedButton(const QString &caption, QWidget *parent) : QWidget(parent), m_caption(caption)
{
    // A static local is initialised once, so the factory is installed with the first button and
    // not again for later ones.
    static const bool accessible =
        (QAccessible::installFactory(accessibleFactory<TSpeedButton, SpeedButtonAccessible>), true);
    Q_UNUSED(accessible)
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    // The window's background, or its picture, shows through.
    setAutoFillBackground(false);
}

void TSpeedButton::SetCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

QChar TSpeedButton::Accelerator() const
{
    const qsizetype at = m_caption.indexOf(u'&');
    // A '&' at the very end marks nothing: in "Go&" it is at 2, and 3 is already the size.
    if (at < 0 || at + 1 >= m_caption.size())
        return {};
    return m_caption.at(at + 1);
}

void TSpeedButton::Click()
{
    emit clicked();
}

bool TSpeedButton::CanClick() const
{
    if (!isVisible() || !isEnabled())
        return false;
    // Qt holds the mouse back from every window but the modal one and the
    // windows that belong to it.
    const QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return true;
    // Climbs from the button's window through its parents, so a button in the modal window, or in
    // a window opened from it, still counts as reachable.
    for (const QWidget *w = window(); w; w = w->parentWidget()) {
        if (w == modal)
            return true;
    }
    return false;
}

void TSpeedButton::ClickSoon()
{
    // The button is the context: a call queued for a button since gone is dropped.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Checked when the call runs, not when it is queued: the button may have been hidden
            // or disabled, or a modal window opened, in between.
            if (CanClick())
                Click();
        },
        Qt::QueuedConnection);
}

QSize TSpeedButton::sizeHint() const
{
    return {75, 25};
}

void TSpeedButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect frame = rect();
    const bool down = IsDown();
    if (isEnabled() && (m_hot || down)) {
        const QColor light = palette().color(QPalette::Light);
        const QColor dark = palette().color(QPalette::Dark);
        // Light above and dark below looks raised; swapping the two makes the same frame look
        // sunken.
        const QColor topLeft = down ? dark : light;
        const QColor bottomRight = down ? light : dark;
        painter.setPen(topLeft);
        painter.drawLine(frame.topLeft(), frame.topRight());
        painter.drawLine(frame.topLeft(), frame.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(frame.bottomLeft(), frame.bottomRight());
        painter.drawLine(frame.topRight(), frame.bottomRight());
    }
    QRect textArea = rect();
    if (down)
        textArea.translate(1, 1);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(textArea, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, m_caption);
}

void TSpeedButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_hot = rect().contains(event->position().toPoint());
    update();
}

void TSpeedButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click is a press like any other.
    mousePressEvent(event);
}

void TSpeedButton::mouseMoveEvent(QMouseEvent *event)
{
    // Without mouse tracking, moves arrive only while a mouse button is held, even outside the
    // widget. Dragging off thus lifts the button, and dragging back sinks it again.
    const bool over = rect().contains(event->position().toPoint());
    if (over != m_hot) {
        m_hot = over;
        update();
    }
}

void TSpeedButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        event->ignore();
        return;
    }
    // The flags settle before Click(), whose slot may open a modal window: the button would
    // otherwise stay pressed behind it.
    m_pressed = false;
    const bool over = rect().contains(event->position().toPoint());
    m_hot = over;
    update();
    if (over)
        Click();
}

void TSpeedButton::enterEvent(QEnterEvent *)
{
    m_hot = true;
    update();
}

void TSpeedButton::leaveEvent(QEvent *)
{
    m_hot = false;
    update();
}

void TSpeedButton::changeEvent(QEvent *event)
{
    // Disabling in mid-press forgets the press, so a release that comes after the button is
    // enabled again makes no click.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        m_hot = false;
        m_pressed = false;
    }
    QWidget::changeEvent(event);
}
