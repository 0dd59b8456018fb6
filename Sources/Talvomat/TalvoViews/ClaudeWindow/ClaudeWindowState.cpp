#include "TalvoViews/ClaudeWindow/ClaudeWindowState.h"

#include "TalvoSettings/Preferences.h"

ClaudeWindowState::ClaudeWindowState(QObject* parent)
    : QObject(parent)
    , m_tab(Preferences::shared().claudeTab() == rawValue(ClaudeTab::Chat) ? ClaudeTab::Chat : ClaudeTab::Writer)
{
}

void ClaudeWindowState::setTab(ClaudeTab tab)
{
    Preferences::shared().setClaudeTab(rawValue(tab));
    if (tab == m_tab) return;
    m_tab = tab;
    emit tabChanged(m_tab);
}
