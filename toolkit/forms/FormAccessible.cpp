#include "FormAccessible.h"

#include "TForm.h"

FormAccessible::FormAccessible(TForm *form) : QAccessibleWidget(form)
{
}

QAccessible::Role FormAccessible::role() const
{
    // The frame comes from the window description, which may be applied after
    // a screen reader first asked.
    return widget()->windowType() == Qt::Window ? QAccessible::Window : QAccessible::Dialog;
}

QString FormAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Name && widget()->accessibleName().isEmpty())
        return widget()->windowTitle();
    return QAccessibleWidget::text(type);
}
