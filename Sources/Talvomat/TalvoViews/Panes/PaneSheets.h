#pragma once

// The views the commands show in a sheet over the panes: the command-button
// editor and the composer. The main window builds one and hands it to the
// commands' targets. GUI thread only.

#include "TalvoServices/CommandSheets.h"

#include <QObject>

class Preferences;

class PaneSheets : public QObject, public CommandSheets {
    Q_OBJECT
public:
    /// The composer writes in the terminal's font size from `preferences`.
    explicit PaneSheets(const Preferences& preferences, QObject* parent = nullptr);

    QWidget* makeButtonsEditor(const QString& project, std::vector<TalvoCore::Workspace::CommandButton> buttons,
                               ThemeManager& themes, ButtonsFinish finish) override;
    ComposerSheet* makeComposer(const QString& text, const QString& target, ComposeFinish finish) override;

private:
    const Preferences& m_preferences;
};
