#pragma once

// What the commands need of the panes, which sit above them: a pane as the
// commands act on it (its terminal's text, typing and pasting into it, its
// notices), and the pane area, which finds the panes. The pane area hands
// itself over to the commands' targets when it is made, and each pane is a
// CommandPane (a file preview's holds no terminal).

#include "TalvoServices/TerminalAccess.h"

#include "TalvoCore/Support/Uuid.h"

#include <QString>

class QWidget;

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
    virtual ~CommandPanes() = default;

    /// The pane of the focused session, if it was made; never makes one.
    virtual CommandPane* focusedCommandPane() const = 0;
    /// The pane of a session, if it was made; never makes one.
    virtual CommandPane* commandPane(const TalvoCore::Support::Uuid& sessionID) const = 0;
    /// The terminal of a pane whose terminal widget is `widget` (with
    /// `orInside`, also holds it, as its find bar); null for any other widget.
    virtual TerminalAccess* terminalHolding(const QWidget* widget, bool orInside) const = 0;
};
