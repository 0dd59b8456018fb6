#pragma once

// Opens the two conversation pickers as window-modal dialogs on the main
// window and acts on what they report: the resume dialog for a project (else
// the active one, else "Sesje" at the home folder) resumes the chosen
// conversation there; the search resumes a hit in its own folder. One
// search model for the whole run. GUI thread only.

#include "Support/Uuid.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <string>

namespace TalvoCore::Workspace {
class WorkspaceStore;
}
class ConversationSearchModel;
class ThemeManager;
class QWidget;

class ConversationPickers : public QObject {
    Q_OBJECT
public:
    ConversationPickers(TalvoCore::Workspace::WorkspaceStore& store, ThemeManager& themes, QObject* parent = nullptr);

    /// The dialogs open on this window; without one nothing opens.
    QPointer<QWidget> window;
    ConversationSearchModel* search() const { return m_search; }
    QWidget* openDialog() const { return m_dialog; }

    void showResume(std::optional<TalvoCore::Support::Uuid> projectID = std::nullopt);
    void showConversationSearch();

private:
    TalvoCore::Workspace::WorkspaceStore& m_store;
    ThemeManager& m_themes;
    ConversationSearchModel* m_search;
    QPointer<QWidget> m_dialog;
};
