#pragma once

// What the commands open in a sheet and cannot make themselves, the views
// sitting above them: the command-button editor and the composer. The main
// window builds the maker (PaneSheets) and hands it to the commands'
// targets; before that the commands that need it beep.

#include "TalvoCore/Workspace/CommandButton.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;
class ThemeManager;

/// What the composer's buttons ask for.
enum class ComposeAction { Send, Insert, Cancel };

/// A composer, as the command that opened it reads it.
class ComposerSheet {
public:
    virtual ~ComposerSheet() = default;
    /// The view to show in the sheet; its life is the composer's.
    virtual QWidget* sheetView() = 0;
    /// The text as it stands.
    virtual QString text() const = 0;
};

class CommandSheets {
public:
    using ButtonsFinish = std::function<void(std::optional<std::vector<TalvoCore::Workspace::CommandButton>>)>;
    using ComposeFinish = std::function<void(const QString& text, ComposeAction action)>;

    virtual ~CommandSheets() = default;

    /// The command-button editor of `project` over `buttons`, in the current
    /// theme and following it; it reports once through `finish`.
    virtual QWidget* makeButtonsEditor(const QString& project, std::vector<TalvoCore::Workspace::CommandButton> buttons,
                                       ThemeManager& themes, ButtonsFinish finish) = 0;
    /// The composer holding `text`, addressed to `target`; each of its
    /// buttons reports through `finish`.
    virtual ComposerSheet* makeComposer(const QString& text, const QString& target, ComposeFinish finish) = 0;
};
