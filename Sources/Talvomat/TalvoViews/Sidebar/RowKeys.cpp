/*
 * Turns key presses on a list view into two callbacks that take the current row, by means of an
 * event filter that lives as long as the list.
 */
#include "TalvoViews/Sidebar/RowKeys.h"

#include <QKeyEvent>
#include <QListView>

RowKeys::RowKeys(QListView* list, Open open, Menu menu)
    : QObject(list)
    , m_list(list)
    , m_open(std::move(open))
    , m_menu(std::move(menu))
{
}

void RowKeys::install(QListView* list, Open open, Menu menu)
{
    list->installEventFilter(new RowKeys(list, std::move(open), std::move(menu)));
}

bool RowKeys::eventFilter(QObject* watched, QEvent* event)
{
    // Returning false lets the list handle the event itself, so arrows and unmatched keys keep
    // working.
    if (watched != m_list || event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const QModelIndex current = m_list->currentIndex();
    if (!current.isValid())
        return false;
    // Enter on the number pad carries KeypadModifier; without masking it, that key would fail the
    // NoModifier test.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        m_open(current.row());
        return true;
    }
    if (key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        m_menu(current.row(), m_list->visualRect(current).center());
        return true;
    }
    return false;
}
