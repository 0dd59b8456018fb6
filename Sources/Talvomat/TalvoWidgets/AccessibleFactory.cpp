#include "TalvoWidgets/AccessibleFactory.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QHash>
#include <QWidget>

namespace AccessibleFactory {

namespace {

constexpr const char* kRoleProperty = "talvoAccessibleRole";
constexpr const char* kAdoptedProperty = "talvoAccessibleAdopted";

/// The widgets adopted by `host` that are shown.
QList<QWidget*> adopted(const QWidget* host)
{
    QList<QWidget*> shown;
    for (const QVariant& child : host->property(kAdoptedProperty).toList())
        if (auto* widget = qobject_cast<QWidget*>(child.value<QObject*>()); widget && widget->isVisible())
            shown << widget;
    return shown;
}

/// A widget in the role it was given.
class RoledAccessible : public QAccessibleWidget {
public:
    RoledAccessible(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    {
    }

    int childCount() const override { return QAccessibleWidget::childCount() + static_cast<int>(adopted(widget()).size()); }

    QAccessibleInterface* child(int index) const override
    {
        const int own = QAccessibleWidget::childCount();
        if (index < own)
            return QAccessibleWidget::child(index);
        const QList<QWidget*> extra = adopted(widget());
        return index - own < extra.size() ? QAccessible::queryAccessibleInterface(extra[index - own]) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const QList<QWidget*> extra = adopted(widget());
        if (child && child->object() && child->object()->isWidgetType())
            if (const qsizetype at = extra.indexOf(static_cast<QWidget*>(child->object())); at >= 0)
                return QAccessibleWidget::childCount() + static_cast<int>(at);
        return QAccessibleWidget::indexOfChild(child);
    }

    QString text(QAccessible::Text type) const override
    {
        QString text = QAccessibleWidget::text(type);
        if (type == QAccessible::Name && text.isEmpty())
            if (auto* button = qobject_cast<QAbstractButton*>(widget()))
                text = button->text().remove(QLatin1Char('&'));
        return text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (auto* button = qobject_cast<QAbstractButton*>(widget())) {
            state.checkable = button->isCheckable();
            state.checked = button->isChecked();
        }
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (qobject_cast<QAbstractButton*>(widget()) && widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& name) override
    {
        if (name == pressAction())
            if (auto* button = qobject_cast<QAbstractButton*>(widget()); button && button->isEnabled()) {
                button->click();
                return;
            }
        QAccessibleWidget::doAction(name);
    }
};

QHash<QString, Make>& table()
{
    static QHash<QString, Make> makers;
    return makers;
}

QAccessibleInterface* make(const QString& className, QObject* object)
{
    // A role given to the widget wins over its class's own interface.
    if (object && object->isWidgetType()) {
        const QVariant role = object->property(kRoleProperty);
        if (role.isValid())
            return new RoledAccessible(static_cast<QWidget*>(object), static_cast<QAccessible::Role>(role.toInt()));
    }
    const auto found = table().constFind(className);
    return found != table().constEnd() ? (*found)(object) : nullptr;
}

void installOnce()
{
    static const bool installed = (QAccessible::installFactory(&make), true);
    Q_UNUSED(installed);
}

} // namespace

void add(const char* className, Make maker)
{
    installOnce();
    table().insert(QString::fromLatin1(className), maker);
}

void setRole(QWidget* widget, QAccessible::Role role)
{
    installOnce();
    widget->setProperty(kRoleProperty, static_cast<int>(role));
}

void adopt(QWidget* host, QWidget* widget)
{
    QVariantList children = host->property(kAdoptedProperty).toList();
    children << QVariant::fromValue<QObject*>(widget);
    host->setProperty(kAdoptedProperty, children);
    QObject::connect(widget, &QObject::destroyed, host, [host](QObject* gone) {
        QVariantList children = host->property(kAdoptedProperty).toList();
        children.removeIf([gone](const QVariant& child) { return child.value<QObject*>() == gone; });
        host->setProperty(kAdoptedProperty, children);
    });
}

} // namespace AccessibleFactory
