#pragma once

// Where the commands act besides the store, all of it made after them and
// above them: the main window (prompts and sheets are window-modal on it),
// the theme manager, the pane area (CommandPanes), the maker of the views
// shown in sheets (CommandSheets) and the application's windows
// (CommandShell). Each is handed over once it exists; before that,
// and after the pane area is gone, the commands find nothing and a command
// without a target beeps. GUI thread only.

#include "TalvoServices/CommandPanes.h"
#include "TalvoServices/CommandSheets.h"
#include "TalvoServices/CommandShell.h"
#include "TalvoCore/Support/Uuid.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class ThemeManager;

class CommandTargets {
public:
    CommandTargets();
    ~CommandTargets();
    CommandTargets(const CommandTargets&) = delete;
    CommandTargets& operator=(const CommandTargets&) = delete;

    QWidget* window() const { return m_window.data(); }
    void setWindow(QWidget* window) { m_window = window; }
    ThemeManager* themes() const;
    void setThemes(ThemeManager* themes);

    /// The root's windows; none gives back the defaults (nothing, and the
    /// system's beep). The shell outlives the commands or hands over none first.
    CommandShell& shell() const { return m_shell ? *m_shell : *m_defaultShell; }
    void setShell(CommandShell* shell) { m_shell = shell; }

    /// The pane area hands itself over when it is made; `owner` is the object
    /// whose life it shares (the commands forget it when that goes).
    void setPanes(CommandPanes* panes, QObject* owner);
    /// The pane area while it exists.
    CommandPanes* panes() const { return m_panesOwner ? m_panes : nullptr; }
    /// The focused session's pane and a session's pane, as made; none before the pane area exists.
    CommandPane* focusedPane() const;
    CommandPane* paneFor(const TalvoCore::Support::Uuid& sessionID) const;

    /// The maker of the sheets' views, handed over by the main window with
    /// `owner`, whose life it shares.
    void setSheets(CommandSheets* sheets, QObject* owner);
    /// The maker while it exists.
    CommandSheets* sheets() const { return m_sheetsOwner ? m_sheets : nullptr; }

    void beep() const { shell().beep(); }

private:
    QPointer<QWidget> m_window;
    QPointer<QObject> m_themes;
    CommandShell* m_shell = nullptr;
    std::unique_ptr<CommandShell> m_defaultShell;
    CommandPanes* m_panes = nullptr;
    QPointer<QObject> m_panesOwner;
    CommandSheets* m_sheets = nullptr;
    QPointer<QObject> m_sheetsOwner;
};
