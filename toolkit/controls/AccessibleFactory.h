#pragma once

#include <QAccessible>
#include <QString>

// A factory for QAccessible::installFactory: the accessible interface of
// every widget of one class, made from the widget.
template <class Widget, class Interface>
QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    if (className != QLatin1StringView(Widget::staticMetaObject.className()))
        return nullptr;
    auto *widget = qobject_cast<Widget *>(object);
    return widget ? new Interface(widget) : nullptr;
}
