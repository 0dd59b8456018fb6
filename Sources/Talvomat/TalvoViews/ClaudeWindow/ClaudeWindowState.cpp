/*
 * Reads the selected tab from the preferences once, at construction; after that setTab() writes
 * each choice through and signals only a real change.
 */
#include "TalvoViews/ClaudeWindow/ClaudeWindowState.h"

#include "TalvoSettings/Preferences.h"

ClaudeWindowState::ClaudeWindowState(Preferences& preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_tab(preferences.claudeTab() == rawValue(ClaudeTab::Czat) ? ClaudeTab::Czat : ClaudeTab::Pisarz)
{
}

void ClaudeWindowState::setTab(ClaudeTab tab)
{
    m_preferences.setClaudeTab(rawValue(tab));
    if (tab == m_tab) return;
    m_tab = tab;
    emit tabChanged(m_tab);
}
