#pragma once

// The commands on the focused pane and its project's folder: copying the
// pane's text, the font size, clearing, copy on select, revealing or copying
// the folder, the long-message composer, and the theme import. GUI thread only.

#include <QObject>
#include <QString>

#include <optional>
#include <string>

namespace TalvoCore::Workspace {
class WorkspaceStore;
}

class CommandPane;
class CommandTargets;
class Preferences;
class QWidget;
class ThemeManager;

class PaneCommands : public QObject {
    Q_OBJECT
public:
    PaneCommands(TalvoCore::Workspace::WorkspaceStore& store, Preferences& preferences, CommandTargets& targets,
                 QObject* parent = nullptr);

    /// The focused pane's whole text (scroll-back and screen) to the clipboard.
    void copyAll();
    /// ±1 point, or back to 13 for 0; clamped to 9…28; the focused pane shows the size.
    void changeFontSize(double step);
    /// The focused session's project folder in the file manager / its path to the clipboard.
    void revealFolder();
    void copyFolderPath();
    /// Empties the focused pane's screen and scroll-back and asks its program to redraw.
    void clearFocused();
    /// Flips copy on select; the focused pane says which way.
    void toggleCopyOnSelect();
    /// The long-message composer for the focused pane; a cancelled text is kept as composeDraft().
    void compose();
    /// The text of the composer last cancelled, offered again by the next one.
    const QString& composeDraft() const { return m_composeDraft; }
    /// Theme files chosen by the user, imported one by one, then one summary.
    static void importTheme(ThemeManager& themes, QWidget* parent);

    /// Enter into the pane's terminal after `delayMs`, once its program has taken a paste in.
    static void sendEnterLater(CommandPane* pane, int delayMs);

private:
    /// Pastes as if typed; with `enter`, Enter follows once the paste went through.
    static void pasteThenEnter(CommandPane* pane, const QString& text, bool enter);
    /// The project of the focused session; beeps when there is none.
    std::optional<std::string> focusedProjectFolder();

    TalvoCore::Workspace::WorkspaceStore& m_store;
    Preferences& m_preferences;
    CommandTargets& m_targets;
    QString m_composeDraft;
};
