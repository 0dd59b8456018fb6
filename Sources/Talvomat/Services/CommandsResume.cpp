// The command controller's resume and conversation-search commands: the
// windows that pick a conversation belong to the palette (ConversationDialogs);
// here is what happens with the choice.

#include "TalvoServices/Commands.h"

#include "TalvoServices/ConversationDialogs.h"
#include "TalvoServices/DialogService.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <QDateTime>
#include <QFileInfo>

using TalvoCore::Support::Uuid;
using TalvoCore::Transcripts::ClaudeConversation;
using TalvoCore::Transcripts::ConversationHit;
using TalvoCore::Workspace::SessionKind;

// Looks for an open session on the same conversation first and only focuses it, whatever project
// it sits in, so projectID matters only when a new session is made.
void Commands::resume(const ClaudeConversation& conversation, const Uuid& projectID)
{
    for (const auto& session : m_store.sessions()) {
        if (session.claudeSessionID && *session.claudeSessionID == conversation.id) {
            m_store.focus(session.id);
            return;
        }
    }
    // The picker hands over just an id, and the project can be gone by the time a choice is made;
    // nothing is added then.
    if (!m_store.project(projectID))
        return;
    const auto session = m_store.addSession(projectID, SessionKind::Claude, conversation.title, std::nullopt,
                                            TalvoCore::Workspace::SplitAxis::Columns, conversation.id);
    m_store.applyAutoTitle(session.id, conversation.title);
}

void Commands::showResume(std::optional<Uuid> projectID)
{
    if (!window || !themes)
        return;
    const Uuid target = targetProject(projectID);
    const auto project = m_store.project(target);
    if (!project)
        return;
    ResumeRequest request{QString::fromStdString(project->name), QString::fromStdString(project->path), {}};
    // Collects the conversations that already have a session; picking one of these ends in a
    // focus, not in a second session.
    for (const auto& session : m_store.sessions())
        if (session.claudeSessionID)
            request.openIDs.insert(*session.claudeSessionID);
    // The choice arrives through a callback that can outlive this object, so it holds a QPointer
    // and a copied project id instead of a bare this.
    QPointer<Commands> self(this);
    conversationDialogs().showResume(window, request, [self, target](std::optional<ClaudeConversation> chosen) {
        if (self && chosen)
            self->resume(*chosen, target);
    });
}

void Commands::showConversationSearch()
{
    if (!window || !themes)
        return;
    QPointer<Commands> self(this);
    conversationDialogs().showSearch(window, [self](std::optional<ConversationHit> hit) {
        if (!self || !hit)
            return;
        const auto& conversation = hit->conversation;
        const QFileInfo file(QString::fromStdString(conversation.file));
        // The file's present time wins over the one found by the search, which may have aged while
        // the window was open. Milliseconds become seconds: 1700000000500 gives 1700000000.5.
        // Without a file the hit's own time is used.
        const double written = file.exists() ? file.lastModified().toMSecsSinceEpoch() / 1000.0 : conversation.modified;
        const double age = QDateTime::currentMSecsSinceEpoch() / 1000.0 - written;
        if (age < kRecentTranscriptSeconds) {
            const DialogAlert question{
                QStringLiteral("Ta rozmowa chyba właśnie trwa gdzie indziej"),
                QStringLiteral("„%1” była zapisywana przed chwilą — pewnie jest otwarta w innym oknie albo terminalu. "
                               "Wznowienie tutaj da dwie sesje Claude na jednej rozmowie.")
                    .arg(QString::fromStdString(conversation.title)),
                {QStringLiteral("Anuluj"), QStringLiteral("Wznów mimo to")}};
            // The answer is a button index: 1 is the second button, which resumes, and every other
            // result stops here. self is tested again because the object can vanish while the
            // question is on screen.
            if (dialogService().alert(self->window, question) != 1 || !self)
                return;
        }
        const std::string home = TalvoCore::Support::userHomeFolder();
        // A conversation gets its own project only if its folder is recorded, still exists and is
        // not the home folder; the others share one project on the home folder.
        const bool ownFolder = conversation.cwd && *conversation.cwd != home
                               && QFileInfo::exists(QString::fromStdString(*conversation.cwd));
        const auto project = ownFolder ? self->m_store.addProject(*conversation.cwd)
                                       : self->m_store.addProject(home, std::string("Sesje"));
        self->resume(ClaudeConversation{conversation.id, conversation.title, conversation.modified}, project.id);
    });
}
