#include "TalvoServices/TranscriptWatcher.h"

#include "TalvoServices/StoreAdapter.h"
#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"
#include "TalvoCore/Transcripts/Interruption.h"

#include <QPointer>
#include <QSet>

#include <utility>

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
    connect(&adapter, &StoreAdapter::sessionChanged, this, &TranscriptWatcher::review);
    connect(&adapter, &StoreAdapter::sessionAdded, this, &TranscriptWatcher::review);
    connect(&adapter, &StoreAdapter::sessionRemoved, this, &TranscriptWatcher::unwatch);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &TranscriptWatcher::fileChanged);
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
        unwatch(sessionID);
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
    const bool replaced = m_watches.erase(sessionID) > 0;
    // Records written before the session became busy are old news; a file
    // that does not exist yet is read from its start once it appears.
    Watch& watch = m_watches.emplace(sessionID, Watch{*file, Interruption::currentEnd(*file), ++m_generations})
                       .first->second;
    armOne(watch);
    if (replaced)
        dropUnneeded();
    // The file may have appeared between its size being read and its folder
    // being watched; no event will tell of what it already holds.
    scanIfChanged(sessionID, watch);
}

void TranscriptWatcher::unwatch(const Uuid& sessionID)
{
    if (m_watches.erase(sessionID) > 0)
        dropUnneeded();
}

void TranscriptWatcher::armOne(Watch& watch)
{
    // As arm() does for every watch: the folder watched before the next look,
    // which a folder already watched does not need (what was made in it since
    // has been or will be told by its event).
    QString folder;
    for (int round = 0; round < 64; ++round) {
        const QString now = nearestFolder(watch.file);
        const bool watched = now.isEmpty() || m_watcher.directories().contains(now);
        if (!watched)
            m_watcher.addPath(now);
        if (watched || now == folder) {
            folder = now;
            break;
        }
        folder = now;
    }
    watch.folder = folder;
    watch.fileExists = isRegularFile(watch.file);
    if (const QString file = QString::fromStdString(watch.file); watch.fileExists && !m_watcher.files().contains(file))
        m_watcher.addPath(file);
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
    QStringList stale;
    for (const QString& path : m_watcher.files() + m_watcher.directories())
        if (!wanted.contains(path))
            stale << path;
    if (!stale.isEmpty())
        m_watcher.removePaths(stale);
}

void TranscriptWatcher::arm()
{
    // Folders first, each watched before the next look: something made on the
    // way meanwhile shows up either as an event or in that look. Every round
    // either settles or finds a deeper folder, so the path's depth bounds it.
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
    QStringList files;
    for (auto& [id, watch] : m_watches) {
        watch.fileExists = isRegularFile(watch.file);
        const QString file = QString::fromStdString(watch.file);
        if (watch.fileExists && !m_watcher.files().contains(file) && !files.contains(file))
            files << file;
    }
    if (!files.isEmpty())
        m_watcher.addPaths(files);
    dropUnneeded();
}

void TranscriptWatcher::fileChanged(const QString& path)
{
    // A file removed or replaced by a rename is no longer watched: watch its
    // folder's new one, or wait in the folder for it.
    if (!m_watcher.files().contains(path)) {
        arm();
        scanChanged();
        return;
    }
    const std::string file = path.toStdString();
    for (const auto& [id, watch] : m_watches)
        if (watch.file == file)
            scan(id);
}

void TranscriptWatcher::directoryChanged(const QString&)
{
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

void TranscriptWatcher::scan(const Uuid& sessionID)
{
    auto known = m_watches.find(sessionID);
    if (known == m_watches.end())
        return;
    Watch& watch = known->second;
    if (watch.scanning) {
        watch.dirty = true;
        return;
    }
    watch.scanning = true;
    const std::string file = watch.file;
    const std::uint64_t offset = watch.offset;
    const std::uint64_t generation = watch.generation;
    QPointer<TranscriptWatcher> guard(this);
    m_pool.start([guard, sessionID, file, offset, generation] {
        const Interruption::Scan result = Interruption::scan(file, offset);
        QMetaObject::invokeMethod(guard, [guard, sessionID, generation, result] {
            if (!guard)
                return;
            auto known = guard->m_watches.find(sessionID);
            if (known == guard->m_watches.end() || known->second.generation != generation)
                return;
            known->second.scanning = false;
            known->second.offset = result.end;
            if (result.interrupted) {
                if (guard->m_adapter.store().interrupted(sessionID))
                    emit guard->interrupted(sessionID);
                return;
            }
            if (std::exchange(known->second.dirty, false))
                guard->scan(sessionID);
        }, Qt::QueuedConnection);
    });
}
