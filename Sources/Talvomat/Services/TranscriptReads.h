#pragma once

// Conversation titles and costs, read from the transcripts on a small pool
// and stored in the workspace. At most one read per session and kind is in
// flight, and a request arriving meanwhile runs it once more afterwards, so a
// burst of hook events costs two reads. GUI thread only.

#include "Support/Uuid.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <set>
#include <string>
#include <utility>

namespace TalvoCore::Workspace {
class WorkspaceStore;
}

class TranscriptReads : public QObject {
    Q_OBJECT
public:
    TranscriptReads(TalvoCore::Workspace::WorkspaceStore& store, std::string transcriptRoot, QObject* parent = nullptr);
    ~TranscriptReads() override;

    /// Re-reads a Claude session's conversation title, while automatic titles are on.
    void refreshAutoTitle(const TalvoCore::Support::Uuid& sessionID);
    /// Re-reads a Claude session's conversation cost.
    void refreshCost(const TalvoCore::Support::Uuid& sessionID);
    /// Both, a moment after a hook message: the messages of one turn, and a
    /// burst of many sessions, are served by one read of each transcript.
    void refreshAfterHook(const TalvoCore::Support::Uuid& sessionID);
    /// Waits for the reads running now (tests, shutdown).
    void waitForBackgroundWork();

private:
    enum class ReadKind { Title, Cost };
    void runRead(const TalvoCore::Support::Uuid& sessionID, ReadKind kind);
    void runQueuedReads();

    TalvoCore::Workspace::WorkspaceStore& m_store;
    std::string m_transcriptRoot;
    QThreadPool m_pool;
    std::set<std::pair<TalvoCore::Support::Uuid, ReadKind>> m_inFlight;
    std::set<std::pair<TalvoCore::Support::Uuid, ReadKind>> m_dirty;
    std::set<TalvoCore::Support::Uuid> m_queued;
    QTimer m_queuedReads;
};
