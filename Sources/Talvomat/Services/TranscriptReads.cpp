/*
 * Reads conversation titles and costs on worker threads and writes the results to the store on the
 * object's own thread. Hook messages gather session ids until a timer fires and then go through
 * the same two refresh calls that can be used directly. Both end in runRead, which copies what the
 * worker needs, starts it and takes the result back through a queued call. The in-flight and dirty
 * sets are touched only on the object's thread, so they need no lock.
 */
#include "Services/TranscriptReads.h"

#include "Costs/ConversationCost.h"
#include "Settings/Preferences.h"
#include "Transcripts/ClaudeHistory.h"
#include "Workspace/WorkspaceStore.h"

#include <QMetaObject>
#include <QPointer>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::SessionKind;

namespace {

// Long enough for the messages of one turn's end to come in, short enough
// to go unnoticed in a title or a cost.
constexpr int kHookReadDelayMs = 150;

} // namespace

TranscriptReads::TranscriptReads(TalvoCore::Workspace::WorkspaceStore& store, std::string transcriptRoot, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_transcriptRoot(std::move(transcriptRoot))
{
    m_pool.setMaxThreadCount(2);
    // A negative timeout keeps idle threads alive, so later reads reuse them.
    m_pool.setExpiryTimeout(-1);
    // Not restarted by later messages: a steady stream still gets its reads.
    m_queuedReads.setSingleShot(true);
    m_queuedReads.setInterval(kHookReadDelayMs);
    connect(&m_queuedReads, &QTimer::timeout, this, &TranscriptReads::runQueuedReads);
}

TranscriptReads::~TranscriptReads()
{
    // Results of reads still running are dropped: their guard is this object.
    m_pool.clear();
    // Reads not yet started were just discarded; the running ones have to end before the members
    // go.
    m_pool.waitForDone();
}

void TranscriptReads::refreshAutoTitle(const Uuid& sessionID)
{
    if (!Preferences::shared().autoTitles())
        return;
    auto session = m_store.session(sessionID);
    if (!session || session->kind != SessionKind::Claude || session->titleIsCustom || !session->claudeSessionID)
        return;
    runRead(sessionID, ReadKind::Title);
}

void TranscriptReads::refreshCost(const Uuid& sessionID)
{
    auto session = m_store.session(sessionID);
    if (!session || session->kind != SessionKind::Claude || !session->claudeSessionID)
        return;
    runRead(sessionID, ReadKind::Cost);
}

void TranscriptReads::refreshAfterHook(const Uuid& sessionID)
{
    // Which reads the session needs is decided when they run, by the two
    // calls above, from the session as it is then.
    m_queued.insert(sessionID);
    if (!m_queuedReads.isActive())
        m_queuedReads.start();
}

void TranscriptReads::runQueuedReads()
{
    // The set is emptied before the loop, so an id queued from here on waits for the next timer
    // run.
    for (const Uuid& sessionID : std::exchange(m_queued, {})) {
        refreshAutoTitle(sessionID);
        refreshCost(sessionID);
    }
}

void TranscriptReads::runRead(const Uuid& sessionID, ReadKind kind)
{
    const auto key = std::make_pair(sessionID, kind);
    // Five requests during one running read leave a single dirty key and so one repeat, not five.
    if (m_inFlight.count(key)) {
        m_dirty.insert(key);
        return;
    }
    auto session = m_store.session(sessionID);
    if (!session || !session->claudeSessionID)
        return;
    auto project = m_store.project(session->projectID);
    if (!project)
        return;
    m_inFlight.insert(key);
    // The worker gets copies because the store may be used on the GUI thread only.
    const std::string conversation = *session->claudeSessionID;
    const std::string folder = project->path;
    const std::string root = m_transcriptRoot;
    QPointer<TranscriptReads> guard(this);
    m_pool.start([guard, key, kind, conversation, folder, root] {
        std::optional<std::string> title;
        std::optional<TalvoCore::Costs::ConversationCost> cost;
        if (kind == ReadKind::Title)
            title = TalvoCore::Transcripts::ClaudeHistory::title(conversation, folder, root);
        else
            cost = TalvoCore::Costs::ConversationCost::read(conversation, folder, root);
        if (!guard)
            return;
        // Qt drops the queued call if the target object is destroyed before it is delivered.
        QMetaObject::invokeMethod(
            guard,
            [guard, key, kind, title, cost] {
                TranscriptReads& self = *guard;
                // Cleared before the repeat below; otherwise runRead would find the key in flight,
                // mark it dirty again and never start.
                self.m_inFlight.erase(key);
                if (kind == ReadKind::Title) {
                    // No title found leaves the present one alone, whereas a cost is passed on
                    // even when empty.
                    if (title)
                        self.m_store.applyAutoTitle(key.first, *title);
                } else {
                    self.m_store.setCost(key.first, cost);
                }
                // The repeat looks the session up again, so it follows a conversation id that
                // changed during the read.
                if (self.m_dirty.erase(key))
                    self.runRead(key.first, kind);
            },
            Qt::QueuedConnection);
    });
}

void TranscriptReads::waitForBackgroundWork()
{
    // Finished reads have only queued their results by now; they reach the store once the event
    // loop runs. Reads still waiting for the hook timer are not covered.
    m_pool.waitForDone();
}
