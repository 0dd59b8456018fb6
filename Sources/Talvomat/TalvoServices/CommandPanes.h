#pragma once

// What the commands need of the panes, which sit above them: a pane as the
// commands act on it (its terminal's text, typing and pasting into it, its
// notices), and the pane area, which finds the panes and makes the two views
// the commands open in a sheet (the command-button editor and the composer).
// The pane area hands itself over to the commands' targets when it is made,
// and each pane is a CommandPane (a file preview's holds no terminal).

#include "TalvoServices/TerminalAccess.h"

#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Workspace/CommandButton.h"

#include <QString>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

class QWidget;
class ThemeManager;

/// What the composer's buttons ask for.
enum class ComposeAction { Send, Insert, Cancel };

/// A pane, as the commands act on it.
class CommandPane {
public:
    virtual ~CommandPane() = default;

    virtual const TalvoCore::Support::Uuid& sessionID() const = 0;
    /// The pane itself, for guarding its life.
    virtual QWidget* paneWidget() = 0;
    /// The pane's terminal; null while the pane holds none (a file's pane never does).
    virtual TerminalAccess* terminalAccess() = 0;
    /// A short notice over the pane.
    virtual void showNotice(const QString& text) = 0;
};

/// The pane area, as the commands reach it.
class CommandPanes {
public:
    using ButtonsFinish = std::function<void(std::optional<std::vector<TalvoCore::Workspace::CommandButton>>)>;
    using ComposeFinish = std::function<void(const QString& text, ComposeAction action)>;

    virtual ~CommandPanes() = default;

    /// The pane of the focused session, if it was made; never makes one.
    virtual CommandPane* focusedCommandPane() const = 0;
    /// The pane of a session, if it was made; never makes one.
    virtual CommandPane* commandPane(const TalvoCore::Support::Uuid& sessionID) const = 0;
    /// The terminal of a pane whose terminal widget is `widget` (with
    /// `orInside`, also holds it, as its find bar); null for any other widget.
    virtual TerminalAccess* terminalHolding(const QWidget* widget, bool orInside) const = 0;
    /// The command-button editor of `project` over `buttons`, in the current
    /// theme and following it; it reports once through `finish`.
    virtual QWidget* makeButtonsEditor(const QString& project, std::vector<TalvoCore::Workspace::CommandButton> buttons,
                                       ThemeManager& themes, ButtonsFinish finish) = 0;
    /// The composer holding `text`, addressed to `target`; each of its
    /// buttons reports through `finish`.
    virtual QWidget* makeComposer(const QString& text, const QString& target, ComposeFinish finish) = 0;
    /// The text in a composer that makeComposer made.
    virtual QString composerText(QWidget* composer) const = 0;
};
