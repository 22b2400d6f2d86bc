/*
 * Registers, once per process, an accessibility factory that reports the top-level Widget window
 * with the Window role and the language combo box as a plain widget with the ComboBox role; for
 * every other object it returns null and Qt's own interfaces apply.
 */
#include "windowaccessibility.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

QAccessibleInterface *windowParts(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String("Widget") && widget->isWindow())
        return new QAccessibleWidget(widget, QAccessible::Window);
    // Qt's own combo box interface lists its closed popup list as showing.
    if (className == QLatin1String("QComboBox") && object->objectName() == QLatin1String("comboBox_language"))
        return new QAccessibleWidget(widget, QAccessible::ComboBox);
    return nullptr;
}

} // namespace

void WindowAccessibility::install()
{
    // A function-local static is initialised only once, so repeated calls register the factory a
    // single time.
    static const bool installed = [] {
        QAccessible::installFactory(&windowParts);
        return true;
    }();
    Q_UNUSED(installed)
}
