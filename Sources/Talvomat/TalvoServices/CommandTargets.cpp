/*
 * Holds what the commands act on and answers with null, or with a shell that can only beep, while
 * a part is absent. The pane area and the sheet maker are plain interface pointers that cannot
 * notice their object's end, so each is paired with a QPointer to an owner, and lookups test that
 * owner first.
 */
#include "TalvoServices/CommandTargets.h"

#include "TalvoServices/ThemeManager.h"

#include <QApplication>

namespace {

/// The windows before the root has built them: nothing opens, and a command
/// without a target sounds the system's beep.
class NoShell final : public CommandShell {
public:
    void toggleSidebar() override {}
    void showSidebar(SidebarMode) override {}
    void showSettings(std::optional<SettingsTab>) override {}
    void showPalette() override {}
    void showClaudeWindow(std::optional<ClaudeTab>) override {}
    void showExtensions() override {}
    void checkForUpdates() override {}
    void previewFile(const QString&) override {}
    void reportTransition(const TalvoCore::Workspace::StateTransition&) override {}
    void beep() override { QApplication::beep(); }
};

} // namespace

CommandTargets::CommandTargets()
    : m_defaultShell(std::make_unique<NoShell>())
{
}

CommandTargets::~CommandTargets() = default;

ThemeManager* CommandTargets::themes() const
{
    // The cast holds because setThemes() is the only writer of m_themes, which is stored as a
    // plain QObject pointer.
    return static_cast<ThemeManager*>(m_themes.data());
}

void CommandTargets::setThemes(ThemeManager* themes)
{
    m_themes = themes;
}

void CommandTargets::setPanes(CommandPanes* panes, QObject* owner)
{
    m_panes = panes;
    // Clearing the owner along with the panes matters: focusedPane() and paneFor() test only the
    // owner before they dereference m_panes.
    m_panesOwner = panes ? owner : nullptr;
}

void CommandTargets::setSheets(CommandSheets* sheets, QObject* owner)
{
    m_sheets = sheets;
    m_sheetsOwner = sheets ? owner : nullptr;
}

CommandPane* CommandTargets::focusedPane() const
{
    return m_panesOwner ? m_panes->focusedCommandPane() : nullptr;
}

CommandPane* CommandTargets::paneFor(const TalvoCore::Support::Uuid& sessionID) const
{
    return m_panesOwner ? m_panes->commandPane(sessionID) : nullptr;
}
