/*
 * Finds Qt's internal platform functions by their mangled names at run time, switches
 * accessibility on with them while an AccessibleEvents exists, and turns what the update handler
 * receives into lines of text. The handler is a plain static function without an object, so it
 * reaches the list through g_recorder, which the constructor sets and the destructor clears. That
 * allows one recorder at a time.
 */
#include "Support/AccessibleEvents.h"

#include <QAccessible>
#include <QMetaEnum>
#include <QWidget>

#include <dlfcn.h>

namespace {

AccessibleEvents* g_recorder = nullptr;

// These two types are used only through pointers, so Qt's private headers are not needed.
class QPlatformIntegrationOpaque;
class QPlatformAccessibilityOpaque;

/// The platform's accessibility object, or nullptr.
QPlatformAccessibilityOpaque* platformAccessibility()
{
    // A null file name gives a handle on the program itself together with the libraries it has
    // loaded, Qt among them.
    void* self = dlopen(nullptr, RTLD_NOW);
    // The symbol is a static pointer variable, so dlsym() returns the address of that pointer.
    // Hence the second star, and the two null checks below.
    auto** integration =
        reinterpret_cast<QPlatformIntegrationOpaque**>(dlsym(self, "_ZN22QGuiApplicationPrivate20platform_integrationE"));
    // The base class's own accessibility(): the offscreen platform does not override it.
    using Accessibility = QPlatformAccessibilityOpaque* (*)(const QPlatformIntegrationOpaque*);
    // A member function called as a free one, with the object passed as its first argument.
    auto accessibility = reinterpret_cast<Accessibility>(dlsym(self, "_ZNK20QPlatformIntegration13accessibilityEv"));
    if (!integration || !*integration || !accessibility)
        return nullptr;
    return accessibility(*integration);
}

void setPlatformActive(bool active)
{
    using SetActive = void (*)(QPlatformAccessibilityOpaque*, bool);
    auto setActive = reinterpret_cast<SetActive>(dlsym(dlopen(nullptr, RTLD_NOW), "_ZN22QPlatformAccessibility9setActiveEb"));
    if (QPlatformAccessibilityOpaque* platform = platformAccessibility(); platform && setActive)
        setActive(platform, active);
}

QString typeName(QAccessible::Event type)
{
    const QMetaEnum events = QMetaEnum::fromType<QAccessible::Event>();
    // A value without a name in the enum gives a null key and is shown as a hexadecimal number.
    const char* name = events.valueToKey(type);
    return name ? QString::fromLatin1(name) : QString::number(type, 16);
}

} // namespace

AccessibleEvents::AccessibleEvents()
{
    // Set before the switch and the handler, so that an event sent during either already has a
    // list to go to. The destructor takes the handler away first for the same reason.
    g_recorder = this;
    setPlatformActive(true);
    QAccessible::installUpdateHandler(&AccessibleEvents::record);
}

AccessibleEvents::~AccessibleEvents()
{
    QAccessible::installUpdateHandler(nullptr);
    setPlatformActive(false);
    g_recorder = nullptr;
}

bool AccessibleEvents::active() const
{
    return QAccessible::isActive();
}

QStringList AccessibleEvents::ofType(const QStringList& types) const
{
    QStringList found;
    // The type is the text before the first space and must match in full: "TextInserted" finds
    // "TextInserted 4 'ls'", "Text" does not.
    for (const QString& event : events)
        if (types.contains(event.section(QLatin1Char(' '), 0, 0)))
            found << event;
    return found;
}

void AccessibleEvents::record(QAccessibleEvent* event)
{
    if (!g_recorder)
        return;
    QString text = typeName(event->type());
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
        text += QStringLiteral(" %1 '%2'").arg(inserted->changePosition()).arg(inserted->textInserted());
        break;
    }
    case QAccessible::TextRemoved: {
        auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
        text += QStringLiteral(" %1 '%2'").arg(removed->changePosition()).arg(removed->textRemoved());
        break;
    }
    case QAccessible::TextCaretMoved:
        text += QStringLiteral(" %1").arg(static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition());
        break;
    default: {
        // An event may carry no object; a dash then keeps the second word in place.
        QObject* object = event->object();
        text += QLatin1Char(' ') + (object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("-"));
        // A negative child means that the event concerns the object itself.
        if (event->child() >= 0)
            text += QStringLiteral("[%1]").arg(event->child());
        if (event->type() == QAccessible::NameChanged)
            if (QAccessibleInterface* face = event->accessibleInterface())
                text += QStringLiteral(" '%1'").arg(face->text(QAccessible::Name));
        break;
    }
    }
    g_recorder->events << text;
}
