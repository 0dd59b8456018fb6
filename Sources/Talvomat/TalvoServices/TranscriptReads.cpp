/*
 * Turns requests for a session's title or cost into reads of its transcript and stores what they
 * find. Requests pass through runRead(), which queues at most one read per session and kind, and
 * wait in m_reads until startReads() splits them between this thread and the pool. readAll() does
 * the counting in both cases and touches no member, while apply() changes the store and the
 * bookkeeping sets on the GUI thread. Queueing starts nothing by itself, so a path that queues has
 * to end in startReads(). Hooks and ended turns wait behind two timers, each paired with a due
 * time that takeDueWork() can act on earlier.
 */
#include "TalvoServices/TranscriptReads.h"

#include "TalvoCore/Costs/ConversationCost.h"
#include "TalvoCore/Files/FileIO.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <vector>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::SessionKind;

// A running count and the file it belongs to. The two are replaced together when the
// conversation's file changes, so a tracker never goes on from an offset in another file.
struct TranscriptReads::CostCount {
    std::string file;
    TalvoCore::Costs::ConversationCostTracker tracker;
};

struct TranscriptReads::TitleCount {
    std::string file;
    TalvoCore::Transcripts::ClaudeHistory::TitleTracker tracker;
};

// Carries copies of what a read needs, so the pool never asks the store. The count for its kind is
// set and the other stays null; the shared pointer keeps that count alive when the session is
// closed during the read.
struct TranscriptReads::Read {
    std::pair<Uuid, ReadKind> key;
    std::string conversation;
    std::string folder;
    std::shared_ptr<CostCount> count;
    std::shared_ptr<TitleCount> titleCount;
};

TranscriptReads::TranscriptReads(TalvoCore::Workspace::WorkspaceStore& store, const Preferences& preferences,
                                 std::string transcriptRoot, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_preferences(preferences)
    , m_transcriptRoot(std::move(transcriptRoot))
{
    m_pool.setMaxThreadCount(2);
    // A negative timeout keeps the pool's threads instead of ending them when idle.
    m_pool.setExpiryTimeout(-1);
    // Not restarted by later messages: a steady stream still gets its reads.
    m_queuedReads.setSingleShot(true);
    m_queuedReads.setInterval(kHookReadDelayMs + kTimerLateMs);
    connect(&m_queuedReads, &QTimer::timeout, this, &TranscriptReads::runQueuedReads);
    m_endedTurnsCheck.setSingleShot(true);
    connect(&m_endedTurnsCheck, &QTimer::timeout, this, [this] { lookAtEndedTurns(false); });
}

void TranscriptReads::readAfterHook(const Uuid& sessionID, TalvoCore::Workspace::SessionReducer::TranscriptRead read)
{
    using Read = TalvoCore::Workspace::SessionReducer::TranscriptRead;
    switch (read) {
    case Read::None:
        return;
    case Read::IfChanged:
        refreshAfterHook(sessionID);
        return;
    case Read::TurnEnd:
        refreshAfterTurn(sessionID);
        return;
    }
}

TranscriptReads::~TranscriptReads()
{
    // Results of reads still running are dropped: their guard is this object.
    m_pool.clear();
    // The wait has to come while the QObject still exists: a task that finds its guard set posts
    // to this object, and the base destructor then discards that event.
    m_pool.waitForDone();
}

void TranscriptReads::refreshAutoTitle(const Uuid& sessionID)
{
    queueAutoTitle(sessionID);
    startReads();
}

void TranscriptReads::refreshCost(const Uuid& sessionID)
{
    queueCost(sessionID);
    startReads();
}

void TranscriptReads::queueAutoTitle(const Uuid& sessionID)
{
    if (!m_preferences.autoTitles())
        return;
    auto session = m_store.session(sessionID);
    if (!session || session->kind != SessionKind::Claude || session->titleIsCustom || !session->claudeSessionID)
        return;
    runRead(sessionID, ReadKind::Title);
}

void TranscriptReads::queueCost(const Uuid& sessionID)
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
    if (!m_queuedReads.isActive()) {
        // The first hook fixes the due time for the batch. With hooks at 0 and 100 ms,
        // takeDueWork() may run both from 150 ms on, and the timer does so at 250 ms at the latest
        // if the event loop is free.
        m_readsDueAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHookReadDelayMs);
        m_queuedReads.start();
    }
}

void TranscriptReads::refreshAfterTurn(const Uuid& sessionID)
{
    // An id put here is queued as well, so runQueuedReads() finds and clears it with the batch.
    m_turnEnds.insert(sessionID);
    refreshAfterHook(sessionID);
}

void TranscriptReads::runQueuedReads()
{
    // The timer is still running when takeDueWork() gets here first. Left active, it would keep
    // refreshAfterHook() from setting a due time for the next batch.
    m_queuedReads.stop();
    m_readsDueAt.reset();
    for (const Uuid& sessionID : std::exchange(m_queued, {})) {
        const bool turnEnd = m_turnEnds.erase(sessionID) > 0;
        // Also keeps the watcher's mark up to date at a turn's end.
        if (unchangedSinceLastRead(sessionID) && !turnEnd)
            continue;
        // Measured before the read, so lines written during it make the next comparison differ.
        std::optional<FileMark> mark = fileMark(sessionID);
        if (turnEnd) {
            // Each turn gets its whole while, however many end meanwhile.
            m_endedTurns[sessionID] = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_turnSettleMs);
            // A timer already running is left alone: lookAtEndedTurns() sets it again for the
            // earliest turn that remains.
            if (!m_endedTurnsCheck.isActive()) {
                m_lookDueAt = m_endedTurns[sessionID];
                m_endedTurnsCheck.start(m_turnSettleMs + kTimerLateMs);
            }
            // Same file and same length as the last read: nothing to read now, but the later look
            // stays booked. At 4096 bytes both times this skips; if the look then finds 5000, it
            // reads.
            auto last = m_readFrom.find(sessionID);
            if (mark && last != m_readFrom.end() && last->second == mark)
                continue;
        }
        readBoth(sessionID, std::move(mark));
    }
    // Sessions closed since: their marks and counts go with them.
    std::erase_if(m_readMarks, [this](const auto& entry) { return !m_store.session(entry.first); });
    // A read still running holds its own pointer to the count, so dropping the entry here does not
    // pull it away.
    std::erase_if(m_costCounts, [this](const auto& entry) { return !m_store.session(entry.first); });
    std::erase_if(m_titleCounts, [this](const auto& entry) { return !m_store.session(entry.first); });
    std::erase_if(m_readFrom, [this](const auto& entry) { return !m_store.session(entry.first); });
    startReads();
}

void TranscriptReads::checkEndedTurns()
{
    lookAtEndedTurns(true);
}

void TranscriptReads::lookAtEndedTurns(bool all)
{
    m_endedTurnsCheck.stop();
    m_lookDueAt.reset();
    const auto now = std::chrono::steady_clock::now();
    // Due turns leave the map before any read is queued, so what remains in it is what the timer
    // must be set for below.
    std::vector<Uuid> due;
    for (auto it = m_endedTurns.begin(); it != m_endedTurns.end();) {
        if (all || it->second <= now) {
            due.push_back(it->first);
            it = m_endedTurns.erase(it);
        } else {
            ++it;
        }
    }
    for (const Uuid& sessionID : due) {
        std::optional<FileMark> mark = fileMark(sessionID);
        auto last = m_readFrom.find(sessionID);
        if (!mark || (last != m_readFrom.end() && last->second == mark))
            continue;
        readBoth(sessionID, std::move(mark));
    }
    startReads();
    if (m_endedTurns.empty())
        return;
    auto next = m_endedTurns.begin()->second;
    for (const auto& [id, at] : m_endedTurns)
        next = std::min(next, at);
    // For turns ended at 0 and 500 ms, the timer fires at 2100 and takes the first. The second is
    // due at 2500, so the wait is 400 and the timer starts with 500, firing at 2600.
    m_lookDueAt = next;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    m_endedTurnsCheck.start(static_cast<int>(std::clamp<long long>(wait, 0, m_turnSettleMs)) + kTimerLateMs);
}

void TranscriptReads::takeDueWork()
{
    const auto now = std::chrono::steady_clock::now();
    if (m_readsDueAt && now >= *m_readsDueAt)
        runQueuedReads();
    if (m_lookDueAt && now >= *m_lookDueAt)
        lookAtEndedTurns(false);
}

void TranscriptReads::readBoth(const Uuid& sessionID, std::optional<FileMark> mark)
{
    // One mark serves both kinds, and it is noted even when a read is already in flight, since
    // runRead() then books another one.
    m_readFrom[sessionID] = std::move(mark);
    queueAutoTitle(sessionID);
    queueCost(sessionID);
}

std::optional<TranscriptReads::FileMark> TranscriptReads::fileMark(const Uuid& sessionID) const
{
    auto session = m_store.session(sessionID);
    if (!session || session->kind != SessionKind::Claude || !session->claudeSessionID)
        return std::nullopt;
    auto project = m_store.project(session->projectID);
    if (!project)
        return std::nullopt;
    auto file = TalvoCore::Transcripts::ClaudeHistory::transcriptFile(*session->claudeSessionID, project->path,
                                                                      m_transcriptRoot);
    if (!file)
        return std::nullopt;
    auto info = TalvoCore::Files::info(*file);
    // A known path without a regular file gives a mark without a size, so the file's later
    // appearance counts as a change. No mark at all means there is no path to compare.
    return FileMark{*file, info && info->isRegular ? std::optional<std::uint64_t>(info->size) : std::nullopt};
}

bool TranscriptReads::unchangedSinceLastRead(const Uuid& sessionID)
{
    auto session = m_store.session(sessionID);
    const std::optional<std::uint64_t> version =
        m_transcriptVersion && session ? m_transcriptVersion(sessionID) : std::nullopt;
    // Dropping the mark makes the next known version count as changed. A version also implies that
    // the session was found, which the second test relies on.
    if (!version || !session->claudeSessionID) {
        m_readMarks.erase(sessionID);
        return false;
    }
    // Taken before the read starts: a change seen after this moves the
    // version, and the next hook reads again.
    ReadMark mark{*session->claudeSessionID, *version};
    // The conversation is compared too, because a session can move to another one while the
    // version stands still.
    auto last = m_readMarks.find(sessionID);
    if (last != m_readMarks.end() && last->second.conversation == mark.conversation && last->second.version == mark.version)
        return true;
    m_readMarks[sessionID] = std::move(mark);
    return false;
}

void TranscriptReads::runRead(const Uuid& sessionID, ReadKind kind)
{
    const auto key = std::make_pair(sessionID, kind);
    // A key is in flight from here until apply(), including its time in m_reads. Being a set,
    // m_dirty turns any number of requests meanwhile into one further read.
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
    // Nothing may return between this and the push below: apply() frees the key through the queued
    // read, and without one the session would never be read for this kind again.
    m_inFlight.insert(key);
    ++m_readsStarted;
    // Kept per session, handed to one read at a time.
    const auto keptFor = [&sessionID](auto& counts) {
        auto& kept = counts[sessionID];
        if (!kept)
            kept = std::make_shared<typename std::decay_t<decltype(kept)>::element_type>();
        return kept;
    };
    Read read{key, *session->claudeSessionID, project->path, nullptr, nullptr};
    if (kind == ReadKind::Cost)
        read.count = keptFor(m_costCounts);
    else
        read.titleCount = keptFor(m_titleCounts);
    m_reads.push_back(std::move(read));
}

// An absent title leaves the stored one as it is, whereas an absent cost is handed to the store
// like any other.
struct TranscriptReads::ReadResult {
    std::optional<std::string> title;
    std::optional<TalvoCore::Costs::ConversationCost> cost;
};

bool TranscriptReads::readsLittle(const Read& read) const
{
    // Looking into the count here is possible because the read has not started and no other read
    // of this key is in flight.
    auto file = TalvoCore::Transcripts::ClaudeHistory::transcriptFile(read.conversation, read.folder, m_transcriptRoot);
    if (!file)
        return true; // nothing to read
    const bool title = read.key.second == ReadKind::Title;
    const std::string& counted = title ? read.titleCount->file : read.count->file;
    const std::uint64_t from = title ? read.titleCount->tracker.readFrom() : read.count->tracker.readFrom();
    // A first read, or one of another file, goes to the pool whatever the file's size.
    if (counted != *file || from == 0)
        return false;
    auto info = TalvoCore::Files::info(*file);
    // With 1,000,000 bytes read, a file of 1,040,000 is read here (40,000 is within 65,536) and
    // one of 1,100,000 goes to the pool. The first comparison keeps a shortened file from wrapping
    // the unsigned difference; it goes to the pool too.
    return !info || !info->isRegular || (info->size >= from && info->size - from <= kReadHereBytes);
}

std::vector<TranscriptReads::ReadResult> TranscriptReads::readAll(const std::vector<Read>& reads,
                                                                  const std::string& root)
{
    // Results pair with reads by index, so a skipped read keeps an empty result and its key is
    // still freed.
    std::vector<ReadResult> results(reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const Read& read = reads[i];
        // Another conversation's file is counted from its start.
        auto file = TalvoCore::Transcripts::ClaudeHistory::transcriptFile(read.conversation, read.folder, root);
        if (!file)
            continue;
        if (read.key.second == ReadKind::Title) {
            // Assigned through the pointer, so the session's kept count changes with it and the
            // next read continues from there.
            if (read.titleCount->file != *file)
                *read.titleCount = TitleCount{*file, {}};
            results[i].title = read.titleCount->tracker.update(*file);
        } else {
            if (read.count->file != *file)
                *read.count = CostCount{*file, {}};
            results[i].cost = read.count->tracker.update(*file);
        }
    }
    return results;
}

void TranscriptReads::apply(const std::vector<Read>& reads, const std::vector<ReadResult>& results)
{
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const auto& key = reads[i].key;
        // Freed before the rerun below, or runRead() would find the key in flight and merely mark
        // it dirty again.
        m_inFlight.erase(key);
        if (key.second == ReadKind::Title) {
            if (results[i].title)
                m_store.applyAutoTitle(key.first, *results[i].title);
        } else {
            m_store.setCost(key.first, results[i].cost);
        }
        // This only queues the read; the startReads() that follows a hand-over sets it going.
        if (m_dirty.erase(key))
            runRead(key.first, key.second);
    }
}

void TranscriptReads::startReads()
{
    std::vector<Read> here;
    std::vector<Read> away;
    for (Read& read : std::exchange(m_reads, {}))
        (readsLittle(read) ? here : away).push_back(std::move(read));
    // No read of these was in flight, so none is asked for again meanwhile.
    if (!here.empty())
        apply(here, readAll(here, m_transcriptRoot));
    if (away.empty())
        return;
    QPointer<TranscriptReads> guard(this);
    // The transcript root is copied into the task, which uses this object for nothing but the
    // hand-over.
    m_pool.start([guard, reads = std::move(away), root = m_transcriptRoot] {
        std::vector<ReadResult> results = readAll(reads, root);
        if (!guard)
            return;
        // Queued to this object's thread, where the store and the sets are used; if the object is
        // gone by then, Qt drops the call.
        QMetaObject::invokeMethod(
            guard,
            [guard, reads, results] {
                ++guard->m_handOvers;
                guard->apply(reads, results);
                guard->startReads();
            },
            Qt::QueuedConnection);
    });
}

void TranscriptReads::waitForBackgroundWork()
{
    // Ends when the tasks do. Their results are stored once the event loop delivers the queued
    // hand-over.
    m_pool.waitForDone();
}
