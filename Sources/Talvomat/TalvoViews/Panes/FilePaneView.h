#pragma once

// A file session's pane: the header over a read-only preview of the file or
// of its changes, following the session as it switches between the two. It
// runs no process, so there is nothing to start, end or type into.

#include "TalvoViews/Panes/PaneView.h"

class FilePreviewView;
class Preferences;

class FilePaneView : public PaneView {
    Q_OBJECT
public:
    FilePaneView(const TalvoCore::Support::Uuid& sessionID, StoreAdapter& store, ThemeManager& themes,
                 const Preferences& preferences, QWidget* parent = nullptr);

    FilePreviewView* preview() const { return m_preview; }

    void terminate() override {}
    void restart() override {}

    TerminalAccess* terminalAccess() override { return nullptr; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void placeChildren() override;
    void applyTheme() override;

private:
    void showFileFromStore();

    FilePreviewView* m_preview = nullptr;
};
