/*
 * Shows its caption as plain text and emits a click when a left press is followed by a left
 * release inside it.
 */
#include "TLabel.h"

#include <QMouseEvent>

#include <utility>

TLabel::TLabel(const QString &caption, QWidget *parent) : QLabel(caption, parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignTop | (caption.contains(u'\n') ? Qt::AlignHCenter : Qt::AlignLeft));
}

void TLabel::mousePressEvent(QMouseEvent *event)
{
    // Pressing another button while the left is held clears this, so that left release no longer
    // clicks.
    m_leftDown = event->button() == Qt::LeftButton;
}

void TLabel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasDown = std::exchange(m_leftDown, false);
    if (wasDown && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void TLabel::mouseDoubleClickEvent(QMouseEvent *)
{
    // The first press and release of a double click have made the click.
}
