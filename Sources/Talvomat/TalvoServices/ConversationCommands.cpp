/*
 * Turns a conversation picked in a dialog into a focused or newly added Claude session. Both show
 * methods need a window and themes, hand a callback to conversationDialogs() and return; the
 * callback runs later and ends in resume(). The search path first settles whether the conversation
 * looks busy and which project it belongs to.
 */
#include "TalvoServices/ConversationCommands.h"

#include "TalvoServices/CommandTargets.h"
#include "TalvoServices/SessionCommands.h"

#include "TalvoServices/ConversationDialogs.h"
#include "TalvoServices/DialogService.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>

using TalvoCore::Support::Uuid;
using TalvoCore::Transcripts::ClaudeConversation;
using TalvoCore::Transcripts::ConversationHit;
using TalvoCore::Workspace::SessionKind;

ConversationCommands::ConversationCommands(TalvoCore::Workspace::WorkspaceStore& store, CommandTargets& targets,
                                           SessionCommands& sessions, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_targets(targets)
    , m_sessions(sessions)
{
}

void ConversationCommands::resume(const ClaudeConversation& conversation, const Uuid& projectID)
{
    // The match is on the Claude session id, not the title, so a conversation already open here
    // gets focus instead of a second session.
    for (const auto& session : m_store.sessions()) {
        if (session.claudeSessionID && *session.claudeSessionID == conversation.id) {
            m_store.focus(session.id);
            return;
        }
    }
    // The resume list stays open after showResume() checked the project, so the id may no longer
    // resolve by the time a choice arrives.
    if (!m_store.project(projectID))
        return;
    const auto session = m_store.addSession(projectID, SessionKind::Claude, conversation.title, std::nullopt,
                                            TalvoCore::Workspace::SplitAxis::Columns, conversation.id);
    m_store.applyAutoTitle(session.id, conversation.title);
}

void ConversationCommands::showResume(std::optional<Uuid> projectID)
{
    if (!m_targets.window() || !m_targets.themes())
        return;
    const Uuid target = m_sessions.targetProject(projectID);
    const auto project = m_store.project(target);
    if (!project)
        return;
    ResumeRequest request{QString::fromStdString(project->name), QString::fromStdString(project->path), {}};
    for (const auto& session : m_store.sessions())
        if (session.claudeSessionID)
            request.openIDs.insert(*session.claudeSessionID);
    // The callback outlives this call; the QPointer turns null if this object is destroyed while
    // the dialog is open.
    QPointer<ConversationCommands> self(this);
    conversationDialogs().showResume(m_targets.window(), request, [self, target](std::optional<ClaudeConversation> chosen) {
        if (self && chosen)
            self->resume(*chosen, target);
    });
}

void ConversationCommands::showConversationSearch()
{
    if (!m_targets.window() || !m_targets.themes())
        return;
    QPointer<ConversationCommands> self(this);
    conversationDialogs().showSearch(m_targets.window(), [self](std::optional<ConversationHit> hit) {
        if (!self || !hit)
            return;
        const auto& conversation = *hit->conversation;
        const QFileInfo file(QString::fromStdString(conversation.file));
        // The file's own time wins over the one carried by the hit, which serves only when the
        // file is gone. Milliseconds are divided by 1000 to compare in seconds: written 30 s ago
        // gives 30 < 120 and asks, exactly 120 does not, and a time in the future gives a negative
        // age and asks too.
        const double written = file.exists() ? file.lastModified().toMSecsSinceEpoch() / 1000.0 : conversation.modified;
        const double age = QDateTime::currentMSecsSinceEpoch() / 1000.0 - written;
        if (age < kRecentTranscriptSeconds) {
            const DialogAlert question{
                QStringLiteral("Ta rozmowa chyba właśnie trwa gdzie indziej"),
                QStringLiteral("„%1” była zapisywana przed chwilą — pewnie jest otwarta w innym oknie albo terminalu. "
                               "Wznowienie tutaj da dwie sesje Claude na jednej rozmowie.")
                    .arg(QString::fromStdString(conversation.title)),
                {QStringLiteral("Anuluj"), QStringLiteral("Wznów mimo to")}};
            // Only index 1, the second button, goes on; 0 and the -1 of a dismissed alert both
            // stop. The alert runs an event loop of its own, so self is checked again after it.
            if (dialogService().alert(self->m_targets.window(), question) != 1 || !self)
                return;
        }
        const std::string home = TalvoCore::Support::userHomeFolder();
        // A conversation without a folder, from the home folder itself or from a folder since
        // removed goes to the home project, named "Sesje".
        const bool ownFolder = conversation.cwd && *conversation.cwd != home
                               && QFileInfo::exists(QString::fromStdString(*conversation.cwd));
        const auto project = ownFolder ? self->m_store.addProject(*conversation.cwd)
                                       : self->m_store.addProject(home, std::string("Sesje"));
        self->resume(ClaudeConversation{conversation.id, conversation.title, conversation.modified}, project.id);
    });
}
