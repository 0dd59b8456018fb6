/*
 * Follows the transcripts of busy Claude sessions and tells the store when one was interrupted.
 * review() decides from the session's state whether a watch is needed, and each watch remembers
 * how far its file has been read. A file change leads to scan(), which reads from that offset on
 * the pool and posts the result back. m_watches is read and changed on the object's own thread;
 * the pool works with copies.
 */
#include "App/TranscriptWatcher.h"

#include "App/StoreAdapter.h"
#include "Files/FileIO.h"
#include "Transcripts/ClaudeHistory.h"
#include "Transcripts/Interruption.h"

#include <QPointer>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::SessionState;
namespace Interruption = TalvoCore::Transcripts::Interruption;

TranscriptWatcher::TranscriptWatcher(StoreAdapter& adapter, std::string root, QObject* parent)
    : QObject(parent)
    , m_adapter(adapter)
    , m_root(std::move(root))
{
    // One thread, so scans of different sessions run one after another.
    m_pool.setMaxThreadCount(1);
    connect(&adapter, &StoreAdapter::sessionChanged, this, &TranscriptWatcher::review);
    connect(&adapter, &StoreAdapter::sessionAdded, this, &TranscriptWatcher::review);
    connect(&adapter, &StoreAdapter::sessionRemoved, this, &TranscriptWatcher::unwatch);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &TranscriptWatcher::fileChanged);
}

TranscriptWatcher::~TranscriptWatcher()
{
    // Drops scans that have not started, then waits for the running one, which still needs this
    // object as the target for its result.
    m_pool.clear();
    m_pool.waitForDone();
}

void TranscriptWatcher::review(const Uuid& sessionID)
{
    auto session = m_adapter.store().session(sessionID);
    const bool busy = session && (session->state.is<SessionState::Working>() || session->state.is<SessionState::Waiting>());
    if (!busy || session->kind != SessionKind::Claude || !session->claudeSessionID) {
        unwatch(sessionID);
        return;
    }
    auto project = m_adapter.store().project(session->projectID);
    if (!project) {
        unwatch(sessionID);
        return;
    }
    auto file = TalvoCore::Transcripts::ClaudeHistory::transcriptFile(*session->claudeSessionID, project->path, m_root);
    if (!file) {
        unwatch(sessionID);
        return;
    }
    auto known = m_watches.find(sessionID);
    // review() runs on every session change. Starting the watch anew for the same file would move
    // the offset to the end and skip records not yet scanned.
    if (known != m_watches.end() && known->second.file == *file)
        return;
    unwatch(sessionID);
    // Records written before the session became busy are old news.
    Watch watch{*file, Interruption::currentEnd(*file)};
    m_watches.emplace(sessionID, watch);
    // The offset was taken before watching starts, so a record appended in between lies beyond it
    // and the next scan covers it.
    m_watcher.addPath(QString::fromStdString(*file));
}

void TranscriptWatcher::unwatch(const Uuid& sessionID)
{
    auto known = m_watches.find(sessionID);
    if (known == m_watches.end())
        return;
    // Copied because erasing the entry ends the life of the string.
    const std::string file = known->second.file;
    m_watches.erase(known);
    // Another session may use the same file; the path stays watched until the last of them is
    // gone.
    for (const auto& [id, watch] : m_watches)
        if (watch.file == file)
            return;
    m_watcher.removePath(QString::fromStdString(file));
}

void TranscriptWatcher::fileChanged(const QString& path)
{
    const std::string file = path.toStdString();
    // A file replaced by a rename is no longer watched; watch the new one.
    if (!m_watcher.files().contains(path) && TalvoCore::Files::exists(file))
        m_watcher.addPath(path);
    // Sessions sharing a file each have their own offset and get their own scan.
    for (auto& [id, watch] : m_watches)
        if (watch.file == file)
            scan(id);
}

void TranscriptWatcher::scan(const Uuid& sessionID)
{
    auto known = m_watches.find(sessionID);
    if (known == m_watches.end())
        return;
    Watch& watch = known->second;
    // A change during a scan is noted in dirty, and several changes lead to one further scan.
    if (watch.scanning) {
        watch.dirty = true;
        return;
    }
    watch.scanning = true;
    const std::string file = watch.file;
    const std::uint64_t offset = watch.offset;
    QPointer<TranscriptWatcher> guard(this);
    m_pool.start([guard, sessionID, file, offset] {
        const Interruption::Scan result = Interruption::scan(file, offset);
        // Queued onto the object's thread, where m_watches may be touched.
        QMetaObject::invokeMethod(guard, [guard, sessionID, file, result] {
            if (!guard)
                return;
            auto known = guard->m_watches.find(sessionID);
            // The watch may have ended or moved to another file meanwhile; the result then no
            // longer applies.
            if (known == guard->m_watches.end() || known->second.file != file)
                return;
            known->second.scanning = false;
            // With an offset of 100 and a result ending at 160, the next scan starts at 160.
            known->second.offset = result.end;
            if (result.interrupted) {
                // The store's change can come back through review() and erase this entry, so known
                // is not used after the call.
                if (guard->m_adapter.store().interrupted(sessionID))
                    emit guard->interrupted(sessionID);
                return;
            }
            // scanning is already false here; otherwise scan() would set dirty again and start
            // nothing.
            if (std::exchange(known->second.dirty, false))
                guard->scan(sessionID);
        }, Qt::QueuedConnection);
    });
}
