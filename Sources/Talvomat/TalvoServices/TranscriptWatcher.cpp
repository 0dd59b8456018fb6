#include "TalvoServices/TranscriptWatcher.h"

#include "TalvoServices/StoreAdapter.h"
#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"
#include "TalvoCore/Transcripts/Interruption.h"

#include <QPointer>
#include <QSet>

#include <utility>
#include <vector>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::SessionState;
namespace Files = TalvoCore::Files;
namespace Interruption = TalvoCore::Transcripts::Interruption;

namespace {

// The transcript's folder, or the nearest folder above it that exists: Claude
// Code makes the project's folder (and its own) with the first transcript.
QString nearestFolder(const std::string& file)
{
    std::string folder = Files::parentPath(file);
    while (!folder.empty()) {
        if (auto info = Files::info(folder); info && info->isDirectory)
            return QString::fromStdString(folder);
        std::string up = Files::parentPath(folder);
        if (up == folder)
            break;
        folder = std::move(up);
    }
    return {};
}

bool isRegularFile(const std::string& path)
{
    auto info = Files::info(path);
    return info && info->isRegular;
}

} // namespace

TranscriptWatcher::TranscriptWatcher(StoreAdapter& adapter, std::string root, QObject* parent)
    : QObject(parent)
    , m_adapter(adapter)
    , m_root(std::move(root))
{
    m_pool.setMaxThreadCount(1);
    m_gather.setSingleShot(true);
    m_gather.setInterval(kScanGatherMs);
    connect(&m_gather, &QTimer::timeout, this, &TranscriptWatcher::scanGathered);
    connect(&adapter, &StoreAdapter::sessionChanged, this, &TranscriptWatcher::review);
    connect(&adapter, &StoreAdapter::sessionAdded, this, &TranscriptWatcher::review);
    connect(&adapter, &StoreAdapter::sessionRemoved, this, &TranscriptWatcher::forget);
    m_files.setRest(kFileRestMs);
    connect(&m_files, &NativeFileWatcher::fileChanged, this, [this](const QString& path) { fileChanged(path); });
    connect(&m_files, &NativeFileWatcher::batchTold, this, &TranscriptWatcher::scanGathered);
    // Announced after the sessions' own signals, so a watch a hook started
    // is already there.
    connect(&adapter, &StoreAdapter::sessionsChanged, this, [this] {
        if (!m_watches.empty())
            m_files.takeWaiting();
    });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &TranscriptWatcher::directoryChanged);
}

TranscriptWatcher::~TranscriptWatcher()
{
    m_pool.clear();
    m_pool.waitForDone();
}

std::string TranscriptWatcher::watchedFile(const Uuid& sessionID) const
{
    auto known = m_watches.find(sessionID);
    return known == m_watches.end() ? std::string() : known->second.file;
}

std::uint64_t TranscriptWatcher::readUpTo(const Uuid& sessionID) const
{
    auto known = m_watches.find(sessionID);
    return known == m_watches.end() ? 0 : known->second.offset;
}

void TranscriptWatcher::review(const Uuid& sessionID)
{
    auto session = m_adapter.store().session(sessionID);
    const bool busy = session && (session->state.is<SessionState::Working>() || session->state.is<SessionState::Waiting>());
    if (!busy || session->kind != SessionKind::Claude) {
        if (unwatch(sessionID) && session)
            emit turnEnded(sessionID);
        return;
    }
    // Claude Code names its transcript in every hook; older hooks do not, and
    // then it is where Claude Code keeps it for the project's folder.
    std::optional<std::string> file = session->transcriptPath;
    if (!file && session->claudeSessionID)
        if (auto project = m_adapter.store().project(session->projectID))
            file = TalvoCore::Transcripts::ClaudeHistory::transcriptFile(*session->claudeSessionID, project->path,
                                                                          m_root);
    if (!file) {
        unwatch(sessionID);
        return;
    }
    auto known = m_watches.find(sessionID);
    if (known != m_watches.end() && known->second.file == *file)
        return;
    const bool replaced = known != m_watches.end();
    if (replaced)
        m_watches.erase(known);
    Watch& watch = m_watches.emplace(sessionID, Watch{*file, 0, ++m_generations}).first->second;
    armOne(watch);
    if (replaced)
        dropUnneeded();
    Seen& seen = m_seen[sessionID];
    if (replaced || !seen.settled || seen.file != watch.file || seen.exists != watch.fileExists
        || (watch.fileExists && seen.end != watch.offset))
        ++seen.version;
    seen.settled = false;
}

bool TranscriptWatcher::unwatch(const Uuid& sessionID)
{
    auto known = m_watches.find(sessionID);
    if (known == m_watches.end())
        return false;
    const Watch& watch = known->second;
    Seen& seen = m_seen[sessionID];
    seen.file = watch.file;
    seen.settled = !watch.scanning && !watch.dirty;
    seen.exists = watch.fileExists;
    seen.end = watch.offset;
    m_watches.erase(known);
    dropUnneeded();
    return true;
}

void TranscriptWatcher::forget(const Uuid& sessionID)
{
    unwatch(sessionID);
    m_seen.erase(sessionID);
}

std::optional<std::uint64_t> TranscriptWatcher::transcriptVersion(const Uuid& sessionID)
{
    m_files.takeWaiting();
    auto seen = m_seen.find(sessionID);
    return seen == m_seen.end() ? std::nullopt : std::optional<std::uint64_t>(seen->second.version);
}

QString TranscriptWatcher::nearestFolderOf(const std::string& file)
{
    const std::string parent = Files::parentPath(file);
    if (auto known = m_nearest.find(parent);
        known != m_nearest.end() && m_watcher.directories().contains(known->second))
        return known->second;
    // Each folder watched before the next look, which a folder already
    // watched does not need (what was made in it since has been or will be
    // told by its event).
    QString folder;
    for (int round = 0; round < 64; ++round) {
        const QString now = nearestFolder(file);
        const bool watched = now.isEmpty() || m_watcher.directories().contains(now);
        if (!watched)
            m_watcher.addPath(now);
        if (watched || now == folder) {
            folder = now;
            break;
        }
        folder = now;
    }
    if (!folder.isEmpty())
        m_nearest[parent] = folder;
    return folder;
}

void TranscriptWatcher::armOne(Watch& watch)
{
    // As arm() does for every watch, looking up this one's paths alone.
    watch.folder = nearestFolderOf(watch.file);
    watch.fileExists = false;
    watch.offset = 0;
    // In a missing folder the file is missing too; the folder's making is
    // told by an event, and a file that appears is read from its start.
    if (watch.folder.isEmpty() || watch.folder.toStdString() != Files::parentPath(watch.file))
        return;
    // Watched before its length is read: what is written later is told, what
    // was written before the session became busy is old news.
    const QString file = QString::fromStdString(watch.file);
    if (!m_files.watches(file))
        m_files.addPath(file);
    if (auto info = Files::info(watch.file); info && info->isRegular) {
        watch.fileExists = true;
        watch.offset = info->size;
    }
}

void TranscriptWatcher::dropUnneeded()
{
    QSet<QString> wanted;
    for (const auto& [id, watch] : m_watches) {
        if (!watch.folder.isEmpty())
            wanted.insert(watch.folder);
        if (watch.fileExists)
            wanted.insert(QString::fromStdString(watch.file));
    }
    const auto unwanted = [&wanted](const QStringList& watched) {
        QStringList stale;
        for (const QString& path : watched)
            if (!wanted.contains(path))
                stale << path;
        return stale;
    };
    if (const QStringList stale = unwanted(m_files.files()); !stale.isEmpty())
        m_files.removePaths(stale);
    if (const QStringList stale = unwanted(m_watcher.directories()); !stale.isEmpty())
        m_watcher.removePaths(stale);
    const QStringList folders = m_watcher.directories();
    for (auto it = m_nearest.begin(); it != m_nearest.end();)
        it = folders.contains(it->second) ? std::next(it) : m_nearest.erase(it);
}

void TranscriptWatcher::arm()
{
    // Folders first, each watched before the next look: something made on the
    // way meanwhile shows up either as an event or in that look. Every round
    // either settles or finds a deeper folder, so the path's depth bounds it.
    m_nearest.clear();
    QSet<QString> folders;
    for (int round = 0; round < 64; ++round) {
        QSet<QString> now;
        for (auto& [id, watch] : m_watches) {
            watch.folder = nearestFolder(watch.file);
            if (!watch.folder.isEmpty())
                now.insert(watch.folder);
        }
        const QStringList watched = m_watcher.directories();
        QStringList missing;
        for (const QString& folder : now)
            if (!watched.contains(folder))
                missing << folder;
        if (!missing.isEmpty())
            m_watcher.addPaths(missing); // a folder that cannot be watched only loses this remedy
        if (now == folders)
            break;
        folders = std::move(now);
    }
    // Also the files watched already: one replaced by a rename is another
    // file under the same path, and its watch follows the old one.
    QStringList files;
    for (auto& [id, watch] : m_watches) {
        watch.fileExists = isRegularFile(watch.file);
        const QString file = QString::fromStdString(watch.file);
        if (watch.fileExists && !files.contains(file))
            files << file;
    }
    for (const QString& file : files)
        m_files.addPath(file);
    dropUnneeded();
}

void TranscriptWatcher::fileChanged(const QString& path)
{
    // A file removed or replaced by a rename is no longer watched: watch its
    // folder's new one, or wait in the folder for it.
    if (!m_files.watches(path)) {
        directoryChanged(path);
        return;
    }
    const std::string file = path.toStdString();
    for (const auto& [id, watch] : m_watches)
        if (watch.file == file) {
            ++m_seen[id].version;
            scan(id);
        }
}

void TranscriptWatcher::directoryChanged(const QString&)
{
    // Something was made, removed or renamed on some transcript's way: every
    // watched one counts as changed.
    for (const auto& [id, watch] : m_watches)
        ++m_seen[id].version;
    arm();
    scanChanged();
}

void TranscriptWatcher::scanChanged()
{
    for (const auto& [id, watch] : m_watches)
        scanIfChanged(id, watch);
}

void TranscriptWatcher::scanIfChanged(const Uuid& sessionID, const Watch& watch)
{
    if (auto info = Files::info(watch.file); info && info->isRegular && info->size != watch.offset)
        scan(sessionID);
}

void TranscriptWatcher::waitForScans()
{
    scanGathered();
    m_pool.waitForDone();
}

void TranscriptWatcher::scan(const Uuid& sessionID)
{
    m_gathered.insert(sessionID);
    if (!m_gather.isActive())
        m_gather.start();
}

void TranscriptWatcher::scanGathered()
{
    m_gather.stop();
    struct Job {
        Uuid sessionID;
        std::string file;
        std::uint64_t offset = 0;
        std::uint64_t generation = 0;
    };
    std::vector<Job> here;
    std::vector<Job> jobs;
    for (const Uuid& sessionID : std::exchange(m_gathered, {})) {
        auto known = m_watches.find(sessionID);
        if (known == m_watches.end())
            continue;
        Watch& watch = known->second;
        if (watch.scanning) {
            watch.dirty = true;
            continue;
        }
        Job job{sessionID, watch.file, watch.offset, watch.generation};
        // A file shorter than what was read is read again from its start.
        auto info = Files::info(watch.file);
        const std::uint64_t size = info ? info->size : 0;
        const std::uint64_t unread = size >= watch.offset ? size - watch.offset : size;
        if (unread <= kScanHereBytes) {
            here.push_back(std::move(job));
        } else {
            watch.scanning = true;
            jobs.push_back(std::move(job));
        }
    }
    // Results taken after all scans: taking one may change the store.
    std::vector<Interruption::Scan> results;
    results.reserve(here.size());
    for (const Job& job : here)
        results.push_back(Interruption::scan(job.file, job.offset));
    for (std::size_t i = 0; i < here.size(); ++i)
        scanned(here[i].sessionID, here[i].generation, results[i]);
    if (jobs.empty())
        return;
    QPointer<TranscriptWatcher> guard(this);
    m_pool.start([guard, jobs = std::move(jobs)] {
        std::vector<Interruption::Scan> results;
        results.reserve(jobs.size());
        for (const Job& job : jobs)
            results.push_back(Interruption::scan(job.file, job.offset));
        QMetaObject::invokeMethod(guard, [guard, jobs, results] {
            if (!guard)
                return;
            for (std::size_t i = 0; i < jobs.size(); ++i) {
                auto known = guard->m_watches.find(jobs[i].sessionID);
                if (known != guard->m_watches.end() && known->second.generation == jobs[i].generation)
                    known->second.scanning = false;
                guard->scanned(jobs[i].sessionID, jobs[i].generation, results[i]);
            }
        }, Qt::QueuedConnection);
    });
}

void TranscriptWatcher::scanned(const Uuid& sessionID, std::uint64_t generation, const Interruption::Scan& result)
{
    auto known = m_watches.find(sessionID);
    if (known == m_watches.end() || known->second.generation != generation)
        return;
    known->second.offset = result.end;
    if (result.interrupted) {
        if (m_adapter.store().interrupted(sessionID))
            emit interrupted(sessionID);
        return;
    }
    if (std::exchange(known->second.dirty, false))
        scan(sessionID);
}
