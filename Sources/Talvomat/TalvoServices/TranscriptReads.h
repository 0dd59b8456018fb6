#pragma once

// Conversation titles and costs, read from the transcripts on a small pool
// and stored in the workspace. At most one read per session and kind is in
// flight, and a request arriving meanwhile runs it once more afterwards, so a
// burst of hook events costs two reads. The reads asked for together (a
// session's title and cost, the sessions of one batch of hooks) run as one
// task and come back in one hand-over: the GUI thread is woken once for all.
// A read that continues a file by at most kReadHereBytes (a turn's lines)
// runs on the spot instead, which costs less than that wake-up. After a hook the transcript is read
// only when it changed since the session's last read, as far as the
// transcript watcher's version tells (unknown: read); a cost and a title are
// counted on from where the last read of the same file ended. GUI thread only.
//
// At a turn's end the watcher's word is not enough: Claude Code writes the
// turn's last lines at the moment it reports the end, and the watch ends with
// the turn, before the change is told. There the file itself decides: it is
// read when its length is not the one its last read found, and looked at once
// more a moment later, and read again if it grew meanwhile.

#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Workspace/SessionReducer.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <string_view>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace TalvoCore::Workspace {
class WorkspaceStore;
}

class Preferences;

class TranscriptReads : public QObject {
    Q_OBJECT
public:
    TranscriptReads(TalvoCore::Workspace::WorkspaceStore& store, const Preferences& preferences, std::string transcriptRoot,
                    QObject* parent = nullptr);
    ~TranscriptReads() override;

    /// Re-reads a Claude session's conversation title, while automatic titles are on.
    void refreshAutoTitle(const TalvoCore::Support::Uuid& sessionID);
    /// Re-reads a Claude session's conversation cost.
    void refreshCost(const TalvoCore::Support::Uuid& sessionID);
    /// Both, a moment after a hook message: the messages of one turn, and a
    /// burst of many sessions, are served by one read of each transcript.
    void refreshAfterHook(const TalvoCore::Support::Uuid& sessionID);
    /// Both, a moment after a turn ended (finished, failed or interrupted),
    /// by the transcript's length; and again kTurnSettleMs later if it grew.
    void refreshAfterTurn(const TalvoCore::Support::Uuid& sessionID);

    /// The reads a hook event asks for (the core's
    /// SessionReducer::transcriptRead): refreshAfterHook for IfChanged,
    /// refreshAfterTurn for TurnEnd.
    void readAfterHook(const TalvoCore::Support::Uuid& sessionID, TalvoCore::Workspace::SessionReducer::TranscriptRead read);
    /// How long after a turn's end its transcript is looked at once more.
    static constexpr int kTurnSettleMs = 2000;
    /// How long after a hook its reads wait: the messages of one turn's end
    /// come in meanwhile, and the reads serve them all.
    static constexpr int kHookReadDelayMs = 150;
    /// How much later than due the timers run the reads and looks: within
    /// that, takeDueWork() runs them as hook messages come (the thread is
    /// awake then), so during hook traffic the timers do not wake it.
    static constexpr int kTimerLateMs = 100;
    /// Runs the reads and looks that are due now (as each hook message is handled).
    void takeDueWork();
    /// Looks at the transcripts of turns ended since the last look now
    /// instead of kTurnSettleMs later (tests).
    void checkEndedTurns();
    /// Another wait than kTurnSettleMs before that look (tests).
    void setTurnSettleInterval(int milliseconds) { m_turnSettleMs = milliseconds; }
    /// How many turn ends are waiting for that look (tests).
    std::size_t endedTurnsPending() const { return m_endedTurns.size(); }
    /// Waits for the reads running now (tests, shutdown).
    void waitForBackgroundWork();
    /// Starts the reads queued after hooks now instead of a moment later (tests).
    void runQueuedReads();

    /// A value that moves whenever a session's transcript may have changed;
    /// nullopt when nothing is known of it.
    using TranscriptVersion = std::function<std::optional<std::uint64_t>(const TalvoCore::Support::Uuid&)>;
    /// Without one (the default) every hook's reads run.
    void setTranscriptVersion(TranscriptVersion version) { m_transcriptVersion = std::move(version); }
    /// How many reads have been started, of both kinds (tests).
    int readsStarted() const { return m_readsStarted; }
    /// A read that continues a file by at most this runs on the GUI thread.
    static constexpr std::uint64_t kReadHereBytes = 64 * 1024;
    /// How many times read results came back to this thread (tests).
    int handOvers() const { return m_handOvers; }

private:
    enum class ReadKind { Title, Cost };
    struct ReadMark {
        std::string conversation;
        std::uint64_t version = 0;
    };
    struct CostCount;
    /// A transcript and its length as last looked at (absent: missing).
    struct FileMark {
        std::string file;
        std::optional<std::uint64_t> size;
        bool operator==(const FileMark&) const = default;
    };
    /// The session's transcript as it is now; absent without a conversation.
    std::optional<FileMark> fileMark(const TalvoCore::Support::Uuid& sessionID) const;
    /// Starts both reads, noting the transcript's length they start from.
    void readBoth(const TalvoCore::Support::Uuid& sessionID, std::optional<FileMark> mark);
    /// Whether the session's transcript is known unchanged since its last
    /// read after a hook; if not, remembers this read as the last.
    bool unchangedSinceLastRead(const TalvoCore::Support::Uuid& sessionID);
    /// Queues a read for the next startReads().
    void runRead(const TalvoCore::Support::Uuid& sessionID, ReadKind kind);
    void queueAutoTitle(const TalvoCore::Support::Uuid& sessionID);
    void queueCost(const TalvoCore::Support::Uuid& sessionID);
    /// Starts the queued reads: those that continue a file by a little here,
    /// the others in one task for all of them.
    void startReads();
    struct Read;
    struct ReadResult;
    /// Whether a read continues its file by at most kReadHereBytes.
    bool readsLittle(const Read& read) const;
    static std::vector<ReadResult> readAll(const std::vector<Read>& reads, const std::string& root);
    /// Stores the results and queues the reads asked for while they ran.
    void apply(const std::vector<Read>& reads, const std::vector<ReadResult>& results);
    std::vector<Read> m_reads;

    TalvoCore::Workspace::WorkspaceStore& m_store;
    const Preferences& m_preferences;
    std::string m_transcriptRoot;
    QThreadPool m_pool;
    std::set<std::pair<TalvoCore::Support::Uuid, ReadKind>> m_inFlight;
    std::set<std::pair<TalvoCore::Support::Uuid, ReadKind>> m_dirty;
    std::set<TalvoCore::Support::Uuid> m_queued;
    QTimer m_queuedReads;
    /// When the queued reads are due; absent while none is queued.
    std::optional<std::chrono::steady_clock::time_point> m_readsDueAt;
    /// When the next look at an ended turn is due; absent while none waits.
    std::optional<std::chrono::steady_clock::time_point> m_lookDueAt;
    /// Queued reads that follow a turn's end.
    std::set<TalvoCore::Support::Uuid> m_turnEnds;
    /// Turns ended and not looked at again yet, each with when its look is due.
    std::map<TalvoCore::Support::Uuid, std::chrono::steady_clock::time_point> m_endedTurns;
    QTimer m_endedTurnsCheck;
    int m_turnSettleMs = kTurnSettleMs;
    /// Takes the looks that are due (all of them when `all`), and waits for the next.
    void lookAtEndedTurns(bool all);
    /// The transcript's length each session's last read started from.
    std::map<TalvoCore::Support::Uuid, std::optional<FileMark>> m_readFrom;
    TranscriptVersion m_transcriptVersion;
    std::map<TalvoCore::Support::Uuid, ReadMark> m_readMarks;
    /// Each session's cost so far and where its file was read up to; used by
    /// one read at a time (at most one cost read per session is in flight).
    std::map<TalvoCore::Support::Uuid, std::shared_ptr<CostCount>> m_costCounts;
    struct TitleCount;
    /// Each session's title records so far, the same way for its title reads.
    std::map<TalvoCore::Support::Uuid, std::shared_ptr<TitleCount>> m_titleCounts;
    int m_readsStarted = 0;
    int m_handOvers = 0;
};
