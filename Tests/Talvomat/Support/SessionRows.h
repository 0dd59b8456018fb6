#pragma once

#include "TalvoViews/Sidebar/SessionList.h"
#include "TalvoViews/Sidebar/SessionRow.h"
#include "TalvoCore/Support/Uuid.h"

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
