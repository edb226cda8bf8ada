#pragma once

#include <QAccessibleWidget>

class TSpeedButton;

// What a screen reader sees of a flat button: a push button named by its
// caption without the '&', with one action, press, that clicks as a mouse
// click would, and its accelerator (Alt and the marked letter) as the
// action's key.
class SpeedButtonAccessible : public QAccessibleWidget
{
public:
    explicit SpeedButtonAccessible(TSpeedButton *button);

    QString text(QAccessible::Text type) const override;

    QStringList actionNames() const override;
    // The press returns before the click runs: a click that shows a window
    // modally would otherwise hold the screen reader's call until it closed.
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

private:
    TSpeedButton *button() const;
    QString accelerator() const;
};
