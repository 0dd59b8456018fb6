#pragma once

// The Claude window's selected tab, kept under "claudeTab". Only an exact
// "Czat" reads as the chat: nothing stored, or anything else, opens the writer.

#include "TalvoServices/ClaudeTab.h"

#include <QObject>

class ClaudeWindowState : public QObject {
    Q_OBJECT
public:
    explicit ClaudeWindowState(QObject* parent = nullptr);

    ClaudeTab tab() const { return m_tab; }
    /// Stored at once, also when equal; observers hear only a change.
    void setTab(ClaudeTab tab);

signals:
    void tabChanged(ClaudeTab tab);

private:
    ClaudeTab m_tab;
};
