/*
 * Gives Qt's accessibility layer interfaces that widgets cannot supply themselves: another role, a
 * kept name, tabs with honest focus, extra children. The public functions mostly store dynamic
 * properties on the widget; make(), installed as a factory once, reads them when Qt first asks for
 * that widget's interface and picks the class to build. What an interface reports later, such as
 * adopted children or unavailability, is read from the properties at each query. Qt caches what
 * make() returns, so a role or a class's maker has to be set before the first query, while
 * keepOwn() drops an interface cached too early.
 */
#include "TalvoWidgets/AccessibleFactory.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QTabBar>
#include <QWidget>

namespace AccessibleFactory {

namespace {

constexpr const char* kRoleProperty = "talvoAccessibleRole";
constexpr const char* kAdoptedProperty = "talvoAccessibleAdopted";
constexpr const char* kKeepNameProperty = "talvoAccessibleKeepsName";
constexpr const char* kTabBarProperty = "talvoAccessibleTabBar";
constexpr const char* kUnavailableProperty = "talvoAccessibleUnavailable";

/// The widgets adopted by `host` that are shown.
QList<QWidget*> adopted(const QWidget* host)
{
    // Built afresh at each call, since isVisible() changes when the widget or an ancestor is shown
    // or hidden. Indices of adopted children are therefore good only for the moment.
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

    // Qt's own children come first and the adopted ones after them; child() and indexOfChild()
    // keep to the same numbering.
    int childCount() const override { return QAccessibleWidget::childCount() + static_cast<int>(adopted(widget()).size()); }

    QAccessibleInterface* child(int index) const override
    {
        // With 2 own children and 3 adopted ones shown, index 1 is Qt's, index 3 is extra[1], and
        // index 5 gives null.
        const int own = QAccessibleWidget::childCount();
        if (index < own)
            return QAccessibleWidget::child(index);
        const QList<QWidget*> extra = adopted(widget());
        return index - own < extra.size() ? QAccessible::queryAccessibleInterface(extra[index - own]) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // The inverse of child(): the second adopted widget behind 2 own children is at 2 + 1 = 3.
        // What is not found among the adopted is left to Qt.
        const QList<QWidget*> extra = adopted(widget());
        if (child && child->object() && child->object()->isWidgetType())
            if (const qsizetype at = extra.indexOf(static_cast<QWidget*>(child->object())); at >= 0)
                return QAccessibleWidget::childCount() + static_cast<int>(at);
        return QAccessibleWidget::indexOfChild(child);
    }

    QString text(QAccessible::Text type) const override
    {
        // A button without a name from Qt is named by its label, less the mnemonic mark: "&Wyślij"
        // is read as "Wyślij".
        QString text = QAccessibleWidget::text(type);
        if (type == QAccessible::Name && text.isEmpty())
            if (auto* button = qobject_cast<QAbstractButton*>(widget()))
                text = button->text().remove(QLatin1Char('&'));
        return text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // An unavailable widget may still be enabled for Qt, so that it can be reached; the
        // property is what makes it report as disabled.
        state.disabled = state.disabled || unavailable();
        if (auto* button = qobject_cast<QAbstractButton*>(widget())) {
            state.checkable = button->isCheckable();
            state.checked = button->isChecked();
        }
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // The same conditions as in doAction(), so a press is offered just when it would be
        // carried out.
        if (qobject_cast<QAbstractButton*>(widget()) && widget()->isEnabled() && !unavailable())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& name) override
    {
        if (name == pressAction())
            if (auto* button = qobject_cast<QAbstractButton*>(widget()); button && button->isEnabled() && !unavailable()) {
                // Nothing of this object is touched after click(): a slot may delete the button,
                // and this interface with it.
                button->click();
                return;
            }
        QAccessibleWidget::doAction(name);
    }

private:
    bool unavailable() const { return widget()->property(kUnavailableProperty).toBool(); }
};

/// Qt's own interface for a widget with the widget's accessible name as its
/// name; everything else is Qt's. It owns the interface it stands for, which
/// Qt's cache also holds under an id no object leads to any more.
class NamedAccessible : public QAccessibleInterface {
public:
    // `own` must already be in Qt's cache, as one from queryAccessibleInterface() is; its id is
    // kept because the destructor frees it by that id.
    explicit NamedAccessible(QAccessibleInterface* own)
        : m_own(own)
        , m_ownID(QAccessible::uniqueId(own))
    {
    }
    // Deleted through the cache and not with delete, which would leave the cache an entry pointing
    // at freed memory.
    ~NamedAccessible() override { QAccessible::deleteAccessibleInterface(m_ownID); }

    QString text(QAccessible::Text type) const override
    {
        // An empty accessible name falls through to the text Qt would give.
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

/// One tab of a TabBarAccessible: Qt's own, but focused only while its bar
/// has the focus (Qt's current tab says it is focused whatever has the focus),
/// and a child of the bar's interface that stands for Qt's.
class TabAccessible : public QAccessibleInterface {
public:
    TabAccessible(QAccessibleInterface* own, QWidget* bar)
        : m_own(own)
        , m_bar(bar)
    {
    }

    // Lets TabBarAccessible::indexOfChild() hand Qt the interface it knows.
    QAccessibleInterface* own() const { return m_own; }

    QAccessible::State state() const override
    {
        QAccessible::State state = m_own->state();
        state.focused = state.focused && m_bar && m_bar->hasFocus();
        return state;
    }
    // Asked through the bar, so the answer is the cached TabBarAccessible; m_own's parent() would
    // not be sure to lead there.
    QAccessibleInterface* parent() const override { return m_bar ? QAccessible::queryAccessibleInterface(m_bar) : nullptr; }

    // The bar is tested first: once it is gone, m_own may be gone too and is not touched.
    bool isValid() const override { return m_bar && m_own->isValid(); }
    QObject* object() const override { return m_own->object(); }
    QWindow* window() const override { return m_own->window(); }
    QAccessibleInterface* childAt(int x, int y) const override { return m_own->childAt(x, y); }
    QAccessibleInterface* child(int index) const override { return m_own->child(index); }
    int childCount() const override { return m_own->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override { return m_own->indexOfChild(child); }
    QString text(QAccessible::Text type) const override { return m_own->text(type); }
    void setText(QAccessible::Text type, const QString& text) override { m_own->setText(type, text); }
    QRect rect() const override { return m_own->rect(); }
    QAccessible::Role role() const override { return m_own->role(); }
    void* interface_cast(QAccessible::InterfaceType type) override { return m_own->interface_cast(type); }

private:
    QAccessibleInterface* m_own; ///< Qt's, owned by Qt's interface of the bar
    QPointer<QWidget> m_bar;
};

/// A tab bar under its own accessible name (Qt's names it after its current
/// tab), whose tabs report the focus only while the bar has it.
class TabBarAccessible : public NamedAccessible {
public:
    using NamedAccessible::NamedAccessible;
    ~TabBarAccessible() override
    {
        // Runs before the base destructor frees Qt's interface of the bar, so the wrappers go
        // while the tabs they point to still exist.
        for (QAccessible::Id id : std::as_const(m_tabs))
            QAccessible::deleteAccessibleInterface(id);
    }

    QAccessibleInterface* child(int index) const override
    {
        QAccessibleInterface* own = NamedAccessible::child(index);
        if (!own || own->object()) // the scroll buttons are widgets of their own
            return own;
        // One wrapper for each of Qt's tab interfaces: asking twice for the same tab gives the
        // same object and id, which a screen reader relies on to recognise it.
        if (const auto known = m_tabs.constFind(own); known != m_tabs.constEnd())
            return QAccessible::accessibleInterface(*known);
        auto* tab = new TabAccessible(own, qobject_cast<QWidget*>(object()));
        // Registering hands the wrapper to Qt's cache, which then owns it; only the id is kept
        // here, for lookup and for the destructor.
        m_tabs.insert(own, QAccessible::registerAccessibleInterface(tab));
        return tab;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Qt's interface has never seen the wrapper and would not find it, so it is unwrapped
        // first. Scroll buttons pass as they are.
        if (const auto* tab = dynamic_cast<const TabAccessible*>(child))
            return NamedAccessible::indexOfChild(tab->own());
        return NamedAccessible::indexOfChild(child);
    }

    QAccessibleInterface* focusChild() const override
    {
        auto* bar = qobject_cast<QWidget*>(object());
        if (!bar || !bar->hasFocus())
            return nullptr;
        // Searched through child(), so the result is a wrapper from m_tabs; Qt's own focusChild()
        // would hand out the bare tab. Null when no child reports the focus.
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* tab = child(i); tab && tab->state().focused)
                return tab;
        return nullptr;
    }

private:
    mutable QHash<const QAccessibleInterface*, QAccessible::Id> m_tabs;
};

/// The widget whose own interface is being made for a NamedAccessible.
thread_local QObject* t_makingOwn = nullptr;

QHash<QString, Make>& table()
{
    // Made at first use, so add() works even when called while other globals are still being
    // initialised.
    static QHash<QString, Make> makers;
    return makers;
}

// Qt calls this with the object's class name and then with those of its base classes, until a
// factory answers; null means "not ours, go on". The properties are read whatever the class name,
// so they win over makers registered for a class.
QAccessibleInterface* make(const QString& className, QObject* object)
{
    // A role given to the widget wins over its class's own interface.
    if (object && object->isWidgetType()) {
        const QVariant role = object->property(kRoleProperty);
        if (role.isValid())
            return new RoledAccessible(static_cast<QWidget*>(object), static_cast<QAccessible::Role>(role.toInt()));
        // Qt's own interface, asked for once more with this factory out of
        // the way, under the widget's own name.
        const bool tabBar = object->property(kTabBarProperty).toBool();
        // For a named tab bar the first call sets t_makingOwn and queries again; the nested call,
        // for the same object, skips this block and returns null below, so Qt builds its own
        // interface, which is then wrapped here. Without the mark the two would call each other
        // endlessly.
        if ((tabBar || object->property(kKeepNameProperty).toBool()) && object != t_makingOwn) {
            t_makingOwn = object;
            QAccessibleInterface* own = QAccessible::queryAccessibleInterface(object);
            // Cleared at once, so that later queries for this object are wrapped again.
            t_makingOwn = nullptr;
            if (!own)
                return nullptr;
            return tabBar ? new TabBarAccessible(own) : new NamedAccessible(own);
        }
        // Returns before the table is looked at: a maker added for the class is not used for a
        // widget that keeps its name.
        if (object == t_makingOwn)
            return nullptr;
    }
    const auto found = table().constFind(className);
    return found != table().constEnd() ? (*found)(object) : nullptr;
}

void installOnce()
{
    // The static's initialiser runs on the first call only, and the comma gives it a value to
    // hold.
    static const bool installed = (QAccessible::installFactory(&make), true);
    Q_UNUSED(installed);
}

void keepOwn(QWidget* widget, const char* property)
{
    installOnce();
    // Set before the query below, which may itself create the interface: make() then already sees
    // the property and returns a NamedAccessible, which stays.
    widget->setProperty(property, true);
    // One made already (a screen reader was told of the widget as it was
    // made) is Qt's own: it goes, and the next is made here.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
    if (made && !dynamic_cast<NamedAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace

void add(const char* className, Make maker)
{
    installOnce();
    // A second maker for the same class name replaces the first.
    table().insert(QString::fromLatin1(className), maker);
}

void setRole(QWidget* widget, QAccessible::Role role)
{
    installOnce();
    widget->setProperty(kRoleProperty, static_cast<int>(role));
}

void keepName(QWidget* widget)
{
    keepOwn(widget, kKeepNameProperty);
}

void nameTabBar(QTabBar* bar)
{
    keepOwn(bar, kTabBarProperty);
}

void setUnavailable(QWidget* widget, bool unavailable)
{
    // A property never set reads as false, so a first call with false sends no event.
    if (widget->property(kUnavailableProperty).toBool() == unavailable)
        return;
    widget->setProperty(kUnavailableProperty, unavailable);
    QAccessible::State changed;
    // Names the flag that changed, not its new value. Listeners read that from state(), which is
    // why the property is set before the event goes out.
    changed.disabled = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

void adopt(QWidget* host, QWidget* widget)
{
    QVariantList children = host->property(kAdoptedProperty).toList();
    children << QVariant::fromValue<QObject*>(widget);
    host->setProperty(kAdoptedProperty, children);
    // The list holds bare pointers, so a dead widget must leave it before adopted() casts the
    // entry. `gone` is only compared, as its widget part is already destroyed. With `host` as
    // context the connection ends if the host goes first.
    QObject::connect(widget, &QObject::destroyed, host, [host](QObject* gone) {
        QVariantList children = host->property(kAdoptedProperty).toList();
        children.removeIf([gone](const QVariant& child) { return child.value<QObject*>() == gone; });
        host->setProperty(kAdoptedProperty, children);
    });
}

} // namespace AccessibleFactory
