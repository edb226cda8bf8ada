#pragma once

#include <QAccessibleWidget>

class TForm;

// What a screen reader sees of a window: the main window a frame, the
// secondary ones (a dialog frame or a tool window) dialogs, each named by its
// caption, also while it is minimised.
class FormAccessible : public QAccessibleWidget
{
public:
    explicit FormAccessible(TForm *form);

    QAccessible::Role role() const override;
    QString text(QAccessible::Text type) const override;
};
