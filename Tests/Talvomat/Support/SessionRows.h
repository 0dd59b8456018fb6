#pragma once

#include "TalvoViews/Sidebar/SessionList.h"
#include "TalvoViews/Sidebar/SessionRow.h"
#include "TalvoCore/Support/Uuid.h"

#include <QAccessible>
#include <QList>

#include <vector>

/// Whether the list's column holds the rows of `sessions` and no others, in
/// that order.
inline bool columnShowsInOrder(const SessionList& list, const std::vector<TalvoCore::Support::Uuid>& sessions)
{
    QList<QWidget*> rows;
    for (QWidget* widget : list.columnWidgets())
        if (qobject_cast<SessionRow*>(widget))
            rows << widget;
    if (rows.size() != static_cast<qsizetype>(sessions.size()))
        return false;
    for (std::size_t i = 0; i < sessions.size(); ++i)
        if (rows[static_cast<qsizetype>(i)] != list.rowOf(sessions[i]))
            return false;
    return true;
}

/// The column's shown widgets, top to bottom.
inline QList<QObject*> shownOrder(const SessionList& list)
{
    QList<QObject*> shown;
    for (QWidget* widget : list.columnWidgets())
        if (!widget->isHidden())
            shown << widget;
    return shown;
}

/// The shown widgets a screen reader finds in the column, in the order it lists them.
inline QList<QObject*> accessibleOrder(const SessionList& list)
{
    QList<QObject*> listed;
    QAccessibleInterface* column = QAccessible::queryAccessibleInterface(list.newSessionButton()->parentWidget());
    for (int i = 0; column && i < column->childCount(); ++i)
        if (QAccessibleInterface* child = column->child(i); child && !child->state().invisible)
            listed << child->object();
    return listed;
}
