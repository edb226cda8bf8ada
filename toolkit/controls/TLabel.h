#pragma once

#include "ClickRule.h"

#include <QLabel>

// A text label: paints no background, takes no focus. Press and release of
// the left button over it click it; a double click adds no second click.
class TLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TLabel(const QString &caption, QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    ClickRule m_click;
};
