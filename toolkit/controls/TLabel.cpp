/*
 * Shows its caption as plain text and lets its ClickRule decide which mouse releases emit
 * clicked().
 */
#include "TLabel.h"

TLabel::TLabel(const QString &caption, QWidget *parent) : QLabel(caption, parent)
{
    setTextFormat(Qt::PlainText);
    // Decided once, from the first caption: one with a line break is centred.
    setAlignment(Qt::AlignTop | (caption.contains(u'\n') ? Qt::AlignHCenter : Qt::AlignLeft));
}

void TLabel::mousePressEvent(QMouseEvent *event)
{
    m_click.press(event);
}

void TLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_click.release(event, rect()))
        emit clicked();
}

void TLabel::mouseDoubleClickEvent(QMouseEvent *)
{
    // Not a press, unlike QWidget's default: see ClickRule.
}
