#include "TalvoWidgets/AccessibleFactory.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QHash>
#include <QWidget>

namespace AccessibleFactory {

namespace {

constexpr const char* kRoleProperty = "talvoAccessibleRole";
constexpr const char* kAdoptedProperty = "talvoAccessibleAdopted";
constexpr const char* kKeepNameProperty = "talvoAccessibleKeepsName";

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

/// Qt's own interface for a widget with the widget's accessible name as its
/// name; everything else is Qt's. It owns the interface it stands for, which
/// Qt's cache also holds under an id no object leads to any more.
class NamedAccessible : public QAccessibleInterface {
public:
    explicit NamedAccessible(QAccessibleInterface* own)
        : m_own(own)
        , m_ownID(QAccessible::uniqueId(own))
    {
    }
    ~NamedAccessible() override { QAccessible::deleteAccessibleInterface(m_ownID); }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name)
            if (auto* widget = qobject_cast<QWidget*>(object()); widget && !widget->accessibleName().isEmpty())
                return widget->accessibleName();
        return m_own->text(type);
    }

    bool isValid() const override { return m_own->isValid(); }
    QObject* object() const override { return m_own->object(); }
    QWindow* window() const override { return m_own->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        return m_own->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return m_own->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return m_own->childAt(x, y); }
    QAccessibleInterface* parent() const override { return m_own->parent(); }
    QAccessibleInterface* child(int index) const override { return m_own->child(index); }
    int childCount() const override { return m_own->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override { return m_own->indexOfChild(child); }
    void setText(QAccessible::Text type, const QString& text) override { m_own->setText(type, text); }
    QRect rect() const override { return m_own->rect(); }
    QAccessible::Role role() const override { return m_own->role(); }
    QAccessible::State state() const override { return m_own->state(); }
    QColor foregroundColor() const override { return m_own->foregroundColor(); }
    QColor backgroundColor() const override { return m_own->backgroundColor(); }
    void* interface_cast(QAccessible::InterfaceType type) override { return m_own->interface_cast(type); }

private:
    QAccessibleInterface* m_own;
    QAccessible::Id m_ownID;
};

/// The widget whose own interface is being made for a NamedAccessible.
thread_local QObject* t_makingOwn = nullptr;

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
        // Qt's own interface, asked for once more with this factory out of
        // the way, under the widget's own name.
        if (object->property(kKeepNameProperty).toBool() && object != t_makingOwn) {
            t_makingOwn = object;
            QAccessibleInterface* own = QAccessible::queryAccessibleInterface(object);
            t_makingOwn = nullptr;
            return own ? new NamedAccessible(own) : nullptr;
        }
        if (object == t_makingOwn)
            return nullptr;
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

void keepName(QWidget* widget)
{
    installOnce();
    widget->setProperty(kKeepNameProperty, true);
    // One made already (a screen reader was told of the widget as it was
    // made) is Qt's own: it goes, and the next is made here.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
    if (made && !dynamic_cast<NamedAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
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
