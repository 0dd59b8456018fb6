/*
 * Turns a picked conversation into a focused or new session. A search hit first passes the
 * recent-write question and the choice of project in resumeHit, then goes on to resume, which the
 * resume dialog calls directly. The store is the only state, and the conversation id recorded on a
 * session is what ties the two together.
 */
#include "Palette/ConversationResume.h"

#include "App/DialogService.h"
#include "Support/HomeFolder.h"
#include "Workspace/WorkspaceStore.h"

#include <QDateTime>
#include <QFileInfo>

namespace ConversationResume {

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::SessionKind;

std::optional<Uuid> resume(TalvoCore::Workspace::WorkspaceStore& store,
                           const TalvoCore::Transcripts::ClaudeConversation& conversation, const Uuid& projectID)
{
    // Searched before the project is checked, so a conversation that is already open gets focus
    // even when projectID is unknown.
    for (const auto& session : store.sessions())
        if (session.claudeSessionID == conversation.id) {
            // Copied before focus, so the result does not depend on the reference into the store's
            // list staying valid.
            const Uuid id = session.id;
            store.focus(id);
            return id;
        }
    if (!store.project(projectID))
        return std::nullopt;
    const auto session = store.addSession(projectID, SessionKind::Claude, conversation.title, std::nullopt,
                                          TalvoCore::Workspace::SplitAxis::Columns, conversation.id);
    store.applyAutoTitle(session.id, conversation.title);
    return session.id;
}

std::optional<Uuid> resumeHit(TalvoCore::Workspace::WorkspaceStore& store,
                              const TalvoCore::Transcripts::ConversationHit& hit, QWidget* window, double now)
{
    const auto& conversation = hit.conversation;
    // The indexed time is only the fallback; the file's own time, when it can be read, also covers
    // writes made since indexing.
    double written = conversation.modified;
    const QFileInfo file(QString::fromStdString(conversation.file));
    if (file.exists() && file.lastModified().isValid())
        written = static_cast<double>(file.lastModified().toMSecsSinceEpoch()) / 1000.0;
    // With now at 1000, a write at 881 is 119 seconds old and asks, one at 880 does not. A write
    // time later than now asks too.
    if (now - written < kBusyAge) {
        const QString title = QString::fromStdString(conversation.title);
        DialogAlert alert{QStringLiteral("Ta rozmowa chyba właśnie trwa gdzie indziej"),
                          QStringLiteral("„") + title
                              + QStringLiteral("” była zapisywana przed chwilą — pewnie jest otwarta w innym oknie albo "
                                               "terminalu. Wznowienie tutaj da dwie sesje Claude na jednej rozmowie."),
                          {QStringLiteral("Anuluj"), QStringLiteral("Wznów mimo to")}};
        // Index 1 is the second button, the one that resumes; any other answer leaves before a
        // project is added.
        if (dialogService().alert(window, alert) != 1)
            return std::nullopt;
    }
    const std::string home = TalvoCore::Support::homeFolder();
    const bool ownFolder = conversation.cwd && *conversation.cwd != home
                           && QFileInfo::exists(QString::fromStdString(*conversation.cwd));
    const auto project = ownFolder ? store.addProject(*conversation.cwd) : store.addProject(home, std::string("Sesje"));
    return resume(store, {conversation.id, conversation.title, conversation.modified}, project.id);
}

std::set<std::string> openConversationIDs(const TalvoCore::Workspace::WorkspaceStore& store)
{
    std::set<std::string> result;
    for (const auto& session : store.sessions())
        if (session.claudeSessionID)
            result.insert(*session.claudeSessionID);
    return result;
}

} // namespace ConversationResume
