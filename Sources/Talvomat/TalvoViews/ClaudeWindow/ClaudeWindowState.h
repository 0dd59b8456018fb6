#pragma once

// The Claude window's selected tab, kept under "claudeTab". Only an exact
// "Czat" reads as the chat: nothing stored, or anything else, opens the writer.

#include "TalvoServices/ClaudeTab.h"

#include <QObject>

class Preferences;

class ClaudeWindowState : public QObject {
    Q_OBJECT
public:
    /// The tab shown is kept in `preferences`.
    explicit ClaudeWindowState(Preferences& preferences, QObject* parent = nullptr);

    ClaudeTab tab() const { return m_tab; }
    /// Stored at once, also when equal; observers hear only a change.
    void setTab(ClaudeTab tab);

signals:
    void tabChanged(ClaudeTab tab);

private:
    Preferences& m_preferences;
    ClaudeTab m_tab;
};
