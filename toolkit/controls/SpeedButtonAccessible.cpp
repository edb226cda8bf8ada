/*
 * Answers a screen reader's questions from the live button at each call, so a changed caption
 * needs no notice here. Name and key both come from the caption's '&', and the press goes through
 * the button's queued click.
 */
#include "SpeedButtonAccessible.h"

#include "TSpeedButton.h"

#include <QKeySequence>

SpeedButtonAccessible::SpeedButtonAccessible(TSpeedButton *button)
    : QAccessibleWidget(button, QAccessible::Button)
{
}

TSpeedButton *SpeedButtonAccessible::button() const
{
    return static_cast<TSpeedButton *>(widget());
}

QString SpeedButtonAccessible::accelerator() const
{
    return QKeySequence::mnemonic(button()->Caption()).toString(QKeySequence::NativeText);
}

QString SpeedButtonAccessible::text(QAccessible::Text type) const
{
    switch (type) {
    case QAccessible::Name: {
        if (!button()->accessibleName().isEmpty())
            return button()->accessibleName();
        QString caption = button()->Caption();
        // Only the first '&' goes, and only if a character follows it: "&Open" reads "Open", but
        // "Save &" stays whole.
        if (!button()->Accelerator().isNull())
            caption.remove(caption.indexOf(u'&'), 1);
        return caption;
    }
    case QAccessible::Accelerator:
        return accelerator();
    default:
        return QAccessibleWidget::text(type);
    }
}

QStringList SpeedButtonAccessible::actionNames() const
{
    return {pressAction()};
}

void SpeedButtonAccessible::doAction(const QString &actionName)
{
    if (actionName == pressAction())
        button()->ClickSoon();
}

QStringList SpeedButtonAccessible::keyBindingsForAction(const QString &actionName) const
{
    const QString key = accelerator();
    // Without a marked letter the list is empty, not a list holding an empty key.
    if (actionName != pressAction() || key.isEmpty())
        return {};
    return {key};
}
