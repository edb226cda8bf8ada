#pragma once

#include <QMouseEvent>
#include <QRect>

#include <utility>

// When the picture and the label click: the left button pressed over the
// control and released over it clicks once; released elsewhere, not at all.
// Qt delivers a double click as press, release, double click, release: the
// double click is not taken as a press, so its release adds no second click.
class ClickRule
{
public:
    void press(const QMouseEvent *event)
    {
        if (event->button() == Qt::LeftButton)
            m_leftDown = true;
    }

    // True when this release makes the click.
    bool release(const QMouseEvent *event, const QRect &area)
    {
        if (event->button() != Qt::LeftButton)
            return false;
        return std::exchange(m_leftDown, false) && area.contains(event->position().toPoint());
    }

private:
    bool m_leftDown = false;
};
