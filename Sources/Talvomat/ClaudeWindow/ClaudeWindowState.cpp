/*
 * Keeps the selected tab: read from the preferences at construction, saved on every set, and
 * announced by tabChanged only when it differs.
 */
#include "TalvoViews/ClaudeWindow/ClaudeWindowState.h"

#include "TalvoSettings/ClaudeWindowPrefs.h"

ClaudeWindowState::ClaudeWindowState(QObject* parent)
    : QObject(parent)
    , m_tab(ClaudeWindowPrefs::tab() == rawValue(ClaudeTab::Czat) ? ClaudeTab::Czat : ClaudeTab::Pisarz)
{
}

void ClaudeWindowState::setTab(ClaudeTab tab)
{
    ClaudeWindowPrefs::setTab(rawValue(tab));
    if (tab == m_tab) return;
    m_tab = tab;
    emit tabChanged(m_tab);
}
