#pragma once

// Qt 6.4 sends no accessibility event, not even to an update handler, unless
// a platform bridge says a screen reader listens, and the offscreen platform
// has no bridge. This plays that bridge for a test: it switches Qt's
// accessibility on (through the platform's own switch, which Qt exports but
// does not declare publicly) and records every event as text, for instance
// "NameChanged SessionRow 'Sesja, Pracuje…'" or "TextInserted 4 'ls'".

#include <QStringList>

class QAccessibleEvent;

class AccessibleEvents {
public:
    AccessibleEvents();
    ~AccessibleEvents();
    AccessibleEvents(const AccessibleEvents&) = delete;
    AccessibleEvents& operator=(const AccessibleEvents&) = delete;

    /// Qt's accessibility is on: false when the platform offers no switch.
    bool active() const;
    /// The events since the last clear, oldest first.
    QStringList events;
    /// The events of the given types, in the order recorded.
    QStringList ofType(const QStringList& types) const;

private:
    static void record(QAccessibleEvent* event);
};
