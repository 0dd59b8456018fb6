/*
 * Supplies Qt's accessibility layer with interfaces for widgets, taken either from a maker
 * registered under a class name or from a role stored on a single widget as a dynamic property.
 * Both add and setRole first install one factory function, which Qt calls with a class name and an
 * object. That function returns null when neither source has an answer, so Qt goes on to its other
 * factories.
 */
#include "TalvoWidgets/AccessibleFactory.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QHash>
#include <QWidget>

namespace AccessibleFactory {

namespace {

constexpr const char* kRoleProperty = "talvoAccessibleRole";

/// A widget in the role it was given.
class RoledAccessible : public QAccessibleWidget {
public:
    RoledAccessible(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    {
    }

    QString text(QAccessible::Text type) const override
    {
        QString text = QAccessibleWidget::text(type);
        // A name the base class finds wins; only an empty one falls back to the caption, so
        // "&Save" reads as "Save".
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
        // Offered only while enabled, in step with doAction, which will not click a disabled
        // button.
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
    // Built on first use, so add also works during another file's static initialisation.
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
    // The comma expression registers make while the static is initialised, so later calls do
    // nothing.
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
    // Qt caches a widget's interface once make has built it, so the role has to be set before the
    // first query.
    widget->setProperty(kRoleProperty, static_cast<int>(role));
}

} // namespace AccessibleFactory
