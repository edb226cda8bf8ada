#include "FormAccessible.h"

#include "TForm.h"

FormAccessible::FormAccessible(TForm *form) : QAccessibleWidget(form)
{
}

QAccessibleInterface *FormAccessible::factory(const QString &className, QObject *object)
{
    if (className != QLatin1StringView(TForm::staticMetaObject.className()))
        return nullptr;
    auto *form = qobject_cast<TForm *>(object);
    return form ? new FormAccessible(form) : nullptr;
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
