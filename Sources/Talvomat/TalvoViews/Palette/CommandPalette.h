#pragma once

// The command palette: builds the item list of one opening, opens the panel
// over the main window and runs what the user picks, one event-loop turn
// after the panel has closed.
//
// Items, in source order: every session of the store; every enabled command
// of the window's menu bar (direct items of its top-level menus, with the live
// shortcut); the built-in themes, then the user's; and, appended once read in
// the background, up to 30 recent conversations of the active folder that no
// session has open. GUI thread, except that read.

#include "TalvoViews/Palette/PaletteItem.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <string>
#include <vector>

namespace TalvoCore::Workspace {
class WorkspaceStore;
}
class ConversationCommands;
class PalettePanel;
class QMenuBar;
class ThemeManager;

class CommandPalette : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kConversationLimit = 30;

    explicit CommandPalette(QObject* parent = nullptr);
    ~CommandPalette() override;

    /// Closes an open panel and opens a fresh one over `window` (nullptr: centred on the screen).
    void show(QWidget* window, TalvoCore::Workspace::WorkspaceStore& store, ConversationCommands& conversations,
              ThemeManager& themes);

    /// The items of sessions, menu commands and themes, in source order, as they are now.
    static std::vector<PaletteItem> items(TalvoCore::Workspace::WorkspaceStore& store, QMenuBar* menuBar,
                                          ThemeManager& themes);

    /// The most recently opened panel (kept after it closed, until the next opening).
    PalettePanel* panel() const;
    /// Where Claude's transcripts are read from.
    std::string transcriptRoot;
    /// Waits for the conversation reads (tests, shutdown).
    void waitForBackgroundWork();

private:
    void loadConversations(TalvoCore::Workspace::WorkspaceStore& store, ConversationCommands& conversations);

    QPointer<PalettePanel> m_panel;
    QThreadPool m_pool;
};
