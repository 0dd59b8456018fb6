/*
 * Both pickers take the same path: leave without a window, close the picker still open, show a new
 * one that deletes itself on close, and wait for its chosen signal. The handler ends the dialog
 * first and then passes the choice to ConversationResume, which works on the store. The two share
 * m_dialog, so opening one picker replaces the other.
 */
#include "Palette/ConversationPickers.h"

#include "App/ThemeManager.h"
#include "Palette/ConversationResume.h"
#include "Palette/ConversationSearchModel.h"
#include "Palette/ResumeDialog.h"
#include "Palette/SearchConversationsView.h"
#include "Support/HomeFolder.h"
#include "Workspace/WorkspaceStore.h"

#include <QDateTime>

using TalvoCore::Support::Uuid;

ConversationPickers::ConversationPickers(TalvoCore::Workspace::WorkspaceStore& store, ThemeManager& themes,
                                         QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_themes(themes)
    , m_search(new ConversationSearchModel(ConversationSearchModel::defaultIndexFile(),
                                           ConversationSearchModel::defaultRoot(), this))
{
}

void ConversationPickers::showResume(std::optional<Uuid> projectID)
{
    if (!window)
        return;
    if (!projectID)
        projectID = m_store.activeProjectID();
    // Reached only when the caller named no project and none is active, so a project is added
    // before the dialog opens, even if the user then picks nothing.
    if (!projectID)
        projectID = m_store.addProject(TalvoCore::Support::homeFolder(), std::string("Sesje")).id;
    const auto project = m_store.project(*projectID);
    if (!project)
        return;
    if (m_dialog)
        m_dialog->close();
    auto* dialog = new ResumeDialog(QString::fromStdString(project->name), QString::fromStdString(project->path),
                                    ConversationResume::openConversationIDs(m_store), m_themes.current(), window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Copied by value for the handler, which runs after this function has returned.
    const Uuid id = *projectID;
    QPointer<ResumeDialog> weak(dialog);
    connect(dialog, &ResumeDialog::chosen, this,
            [this, weak, id](const std::optional<TalvoCore::Transcripts::ClaudeConversation>& conversation) {
                if (weak)
                    weak->done(QDialog::Rejected);
                if (conversation)
                    ConversationResume::resume(m_store, *conversation, id);
            });
    m_dialog = dialog;
    dialog->open();
}

void ConversationPickers::showConversationSearch()
{
    if (!window)
        return;
    if (m_dialog)
        m_dialog->close();
    // Starts the index refresh before the view exists; the results arrive through the event loop,
    // so the view can show while it still runs.
    m_search->open();
    auto* dialog = new SearchConversationsView(m_search, m_themes.current(), window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<SearchConversationsView> weak(dialog);
    connect(dialog, &SearchConversationsView::chosen, this,
            [this, weak](const std::optional<TalvoCore::Transcripts::ConversationHit>& hit) {
                // The picker ends before resumeHit, which may put a question on the same window.
                if (weak)
                    weak->done(QDialog::Rejected);
                if (hit)
                    ConversationResume::resumeHit(m_store, *hit, window,
                                                  static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
            });
    m_dialog = dialog;
    dialog->open();
}
