/*
 * Turns shell commands into entries of one list, so a test can check both which came and in what
 * order. Requested tabs are kept beside the list and show only the latest request, while beeps are
 * counted without an entry. The destructor calls into the targets, so they have to outlive this
 * object.
 */
#pragma once

#include "TalvoServices/CommandShell.h"
#include "TalvoServices/CommandTargets.h"

#include <QStringList>

#include <optional>

/// The root's windows as a test sees them: every call is recorded by name
/// ("sidebar", "files", "settings tab", "writer", …), beeps are counted, and
/// nothing opens. Puts itself in place on the targets for its lifetime.
class ScriptedShell final : public CommandShell {
public:
    explicit ScriptedShell(CommandTargets& targets)
        : m_targets(targets)
    {
        targets.setShell(this);
    }
    ~ScriptedShell() override { m_targets.setShell(nullptr); }

    QStringList calls;
    int beeps = 0;
    std::optional<SettingsTab> settingsTab;
    std::optional<ClaudeTab> claudeTab;

    void toggleSidebar() override { calls << QStringLiteral("sidebar"); }
    void showSidebar(SidebarMode mode) override
    {
        // A mode other than Files and Changes is recorded as "sessions".
        calls << (mode == SidebarMode::Files     ? QStringLiteral("files")
                  : mode == SidebarMode::Changes ? QStringLiteral("changes")
                                                 : QStringLiteral("sessions"));
    }
    void showSettings(std::optional<SettingsTab> tab) override
    {
        // A call without a tab empties this again, so no earlier tab lingers.
        settingsTab = tab;
        calls << (tab ? QStringLiteral("settings tab") : QStringLiteral("settings"));
    }
    void showPalette() override { calls << QStringLiteral("palette"); }
    void showClaudeWindow(std::optional<ClaudeTab> tab) override
    {
        claudeTab = tab;
        // An empty optional equals no tab, so a call without one is recorded as "chat"; claudeTab
        // tells it from a call that named another tab.
        calls << (tab == ClaudeTab::Pisarz ? QStringLiteral("writer") : QStringLiteral("chat"));
    }
    void showExtensions() override { calls << QStringLiteral("extensions"); }
    void checkForUpdates() override { calls << QStringLiteral("updates"); }
    void previewFile(const QString& path) override { calls << QStringLiteral("preview ") + path; }
    void reportTransition(const TalvoCore::Workspace::StateTransition&) override { calls << QStringLiteral("transition"); }
    void beep() override { ++beeps; }

private:
    CommandTargets& m_targets;
};
