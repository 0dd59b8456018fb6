#pragma once

#include "TalvoServices/CommandPanes.h"
#include "TalvoServices/CommandTargets.h"

#include <QObject>
#include <QWidget>

#include <functional>

/// The pane area as a test decides it: the focused pane and a session's pane
/// come from the test's functions (none when unset), the terminal holding a
/// widget also from the real pane area when one is given. Puts itself in place on the targets
/// for its lifetime.
class ScriptedPanes final : public CommandPanes {
public:
    explicit ScriptedPanes(CommandTargets& targets, CommandPanes* real = nullptr)
        : m_targets(targets)
        , m_real(real)
    {
        targets.setPanes(this, &m_life);
    }
    ~ScriptedPanes() override { m_targets.setPanes(nullptr, nullptr); }

    std::function<CommandPane*()> focused;
    std::function<CommandPane*(const TalvoCore::Support::Uuid&)> pane;

    CommandPane* focusedCommandPane() const override { return focused ? focused() : nullptr; }
    CommandPane* commandPane(const TalvoCore::Support::Uuid& sessionID) const override
    {
        return pane ? pane(sessionID) : nullptr;
    }
    /// The scripted focused pane's terminal when it holds `widget`, else the real pane area's answer.
    TerminalAccess* terminalHolding(const QWidget* widget, bool orInside) const override
    {
        CommandPane* scripted = focusedCommandPane();
        TerminalAccess* access = scripted ? scripted->terminalAccess() : nullptr;
        const QWidget* terminal = access ? access->terminalWidget() : nullptr;
        if (widget && terminal && (terminal == widget || (orInside && terminal->isAncestorOf(widget))))
            return access;
        return m_real ? m_real->terminalHolding(widget, orInside) : nullptr;
    }

private:
    CommandTargets& m_targets;
    CommandPanes* m_real;
    QObject m_life;
};
