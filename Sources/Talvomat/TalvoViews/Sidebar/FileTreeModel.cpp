/*
 * Keeps the state behind a lazily opened file tree: the folder listings, the set of expanded paths
 * and the git marks of the root. load and startGitRead send the slow work to the background pool
 * with copies of what it needs; replaceListing and applyGit take in the results that still belong
 * to the present state. rows() flattens the listings on demand and caches pointers into them, so a
 * change to m_children must clear m_rowsValid before the rows are asked for again. Signals go out
 * after the state they announce has changed.
 */
#include "TalvoViews/Sidebar/FileTreeModel.h"

#include "TalvoServices/BackgroundPool.h"
#include "TalvoServices/NativePath.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoCore/Support/HomeFolder.h"

#include <QCollator>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <utility>
#include <dirent.h>
#include <sys/stat.h>

namespace {


/// Frees a big listing on a pool thread: a hundred thousand names take
/// milliseconds to free, which the window need not wait for.
template <typename Listing>
void disposeOffThread(Listing listing)
{
    // Nothing to free, so no task: replaceListing passes an empty listing whenever the folder had
    // none before.
    if (listing.isEmpty())
        return;
    backgroundPool().start([gone = std::move(listing)] {});
}

} // namespace

// Names left out of a listing even when hidden files are shown, matched whole and by case. The
// static set is built once and its construction is thread-safe, which matters because list runs on
// pool threads.
const QSet<QString>& FileTreeModel::ignored()
{
    static const QSet<QString> names{
        QStringLiteral(".git"),        QStringLiteral("node_modules"), QStringLiteral(".build"),
        QStringLiteral(".DS_Store"),   QStringLiteral("__pycache__"),  QStringLiteral(".swiftpm"),
        QStringLiteral(".venv"),       QStringLiteral("venv"),         QStringLiteral("DerivedData"),
        QStringLiteral("Pods"),        QStringLiteral(".next"),        QStringLiteral(".pytest_cache"),
        QStringLiteral(".mypy_cache"),
    };
    return names;
}

FileTreeModel::FileTreeModel(Preferences& preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
{
    m_showHidden = m_preferences.filesShowHidden();
    m_gitTimer.setSingleShot(true);
    // Each start begins the 200 ms wait anew, so a burst of refreshes ends in a single read.
    m_gitTimer.setInterval(200);
    connect(&m_gitTimer, &QTimer::timeout, this, &FileTreeModel::startGitRead);
    // Captures nothing of the model, because startGitRead runs a copy of it on a pool thread.
    m_gitReader = [](const QString& dir) {
        return FileTreeGit::read(NativePath::encodeStd(dir), TalvoCore::Support::homeFolder());
    };
}

// Touches no member of a model, so it can run on a pool thread. A folder that cannot be opened
// gives the same empty listing as a folder with nothing in it.
QVector<FileEntry> FileTreeModel::list(const QString& dir, bool showHidden)
{
    QVector<FileEntry> entries;
    const QByteArray encodedDir = NativePath::encode(dir);
    DIR* handle = ::opendir(encodedDir.constData());
    if (!handle)
        return entries;
    const auto& skip = ignored();
    while (const dirent* item = ::readdir(handle)) {
        const char* raw = item->d_name;
        // Drops "." and ".." alone; a name such as "..a" goes on to the checks below.
        if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0')))
            continue;
        const QString name = NativePath::decode(QByteArray(raw));
        if (skip.contains(name))
            continue;
        if (!showHidden && raw[0] == '.')
            continue;
        bool isDir = item->d_type == DT_DIR;
        if (item->d_type == DT_LNK || item->d_type == DT_UNKNOWN) {
            // Only links and file systems without a type need a look: the
            // kind is the target's, the path stays the link's own.
            const QByteArray full = encodedDir + '/' + QByteArray(raw);
            // A broken link fails the stat and is listed as a file.
            struct stat info {};
            isDir = ::stat(full.constData(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        entries.push_back({dir + QLatin1Char('/') + name, name, isDir});
    }
    ::closedir(handle);

    // The C locale collates by code point and ignores numeric mode; the
    // file manager's order needs a real collation.
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    // Puts "file2" before "file10". The collator has to be set up before the first sortKey call,
    // since a key holds the result of the settings in force when it was made.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Each name is collated once, into a key, instead of again in every comparison. The int is the
    // entry's index, so entries stays in place while the keys are sorted.
    std::vector<std::pair<QCollatorSortKey, int>> keys;
    keys.reserve(entries.size());
    for (int i = 0; i < entries.size(); ++i)
        keys.emplace_back(collator.sortKey(entries[i].name), i);
    // Folders come first, then the key decides. The sort is stable: names that collate alike, such
    // as "a" and "A", keep the order readdir gave them.
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const bool aDir = entries[a.second].isDir;
        const bool bDir = entries[b.second].isDir;
        if (aDir != bDir)
            return aDir;
        return a.first.compare(b.first) < 0;
    });
    QVector<FileEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(entries[key.second]));
    return sorted;
}

const QVector<FileRow>& FileTreeModel::rows() const
{
    if (m_rowsValid)
        return m_rows;
    // The rows point into the listings rather than copy them: a flat folder
    // fills the list with thousands of rows, and copying their names costs
    // the window milliseconds at every change.
    m_rows.clear();
    m_rowsValid = true;
    if (!m_root)
        return m_rows;
    // Walks depth first, so an opened folder's rows follow it directly. False means the limit was
    // reached and ends the callers' loops too; a folder whose listing has not arrived returns
    // true, and the walk goes on with its siblings.
    const std::function<bool(const QString&, int)> walk = [&](const QString& folder, int depth) {
        const auto found = m_children.constFind(folder);
        if (found == m_children.constEnd())
            return true;
        // Room for this folder on top of the rows so far, capped: 40 entries at the root reserve
        // 40, and 100,000 reserve 5001.
        if (m_rows.capacity() < kRowLimit)
            m_rows.reserve(std::min<qsizetype>(kRowLimit, m_rows.size() + found->size()));
        for (const FileEntry& entry : *found) {
            m_rows.push_back({&entry, depth});
            if (entry.isDir && m_expanded.contains(entry.path) && !walk(entry.path, depth + 1))
                return false;
            if (m_rows.size() >= kRowLimit)
                return false;
        }
        return true;
    };
    walk(*m_root, 0);
    return m_rows;
}

void FileTreeModel::invalidateRows()
{
    m_rowsValid = false;
    emit rowsChanged();
}

void FileTreeModel::load(const QString& dir)
{
    if (m_loading.contains(dir))
        return;
    m_loading.insert(dir);
    // Copied along with the hidden-files setting, because both members may change while the worker
    // is reading.
    const quint64 generation = m_listing;
    const bool showHidden = m_showHidden;
    QPointer<FileTreeModel> guard(this);
    backgroundPool().start([guard, generation, dir, showHidden] {
        QVector<FileEntry> entries = list(dir, showHidden);
        deliverToGui(guard, [generation, dir, entries = std::move(entries)](FileTreeModel* model) mutable {
            // A stale result leaves m_loading alone: startListing has emptied it since, and the
            // same path in it now stands for a newer read.
            if (model->m_listing != generation)
                return;
            // Removed before replaceListing emits, so that a slot asking loading() finds the
            // folder finished; the view's hint for an empty folder depends on it.
            model->m_loading.remove(dir);
            model->replaceListing(dir, std::move(entries));
        });
    });
}

void FileTreeModel::replaceListing(const QString& dir, QVector<FileEntry> entries)
{
    // The rows point into the listing that goes: they are invalid from here on.
    m_rowsValid = false;
    disposeOffThread(m_children.take(dir));
    m_children.insert(dir, std::move(entries));
    emit folderLoaded(dir);
    invalidateRows();
}

void FileTreeModel::startListing()
{
    ++m_listing;
    m_loading.clear();
}

void FileTreeModel::setRoot(const std::optional<QString>& path)
{
    if (path == m_root)
        return;
    m_root = path;
    startListing();
    m_expanded.clear();
    m_rowsValid = false;
    disposeOffThread(std::exchange(m_children, {}));
    // The three had flags are noted before the clearing, so a signal goes out only where something
    // was there to lose. Everything is cleared before the first signal, and no slot meets
    // leftovers of the old root.
    const bool hadGit = !m_git.isEmpty() || !m_dirtyDirs.isEmpty();
    m_git.clear();
    m_dirtyDirs.clear();
    const bool hadBranch = m_branch.has_value();
    m_branch.reset();
    const bool hadSelection = m_selected.has_value();
    m_selected.reset();
    emit rootChanged();
    if (hadGit)
        emit gitChanged();
    if (hadBranch)
        emit branchChanged();
    if (hadSelection)
        emit selectedChanged();
    // The old root's rows point into listings that are gone.
    invalidateRows();
    if (!m_root) {
        m_gitTimer.stop();
        return;
    }
    reload();
}

void FileTreeModel::reload()
{
    if (!m_root)
        return;
    // The rows shown stay until the new listings replace them, folder by folder.
    startListing();
    // Gets past the check in load because startListing has just emptied m_loading. Expanded
    // folders inside a closed one are read again too.
    load(*m_root);
    for (const QString& path : std::as_const(m_expanded))
        load(path);
    refreshGit();
}

void FileTreeModel::toggle(const QString& path)
{
    // Closing keeps the folder's listing and the expanded state of the folders inside it, so
    // opening it again shows them at once without a read.
    if (m_expanded.remove(path)) {
        invalidateRows();
        return;
    }
    m_expanded.insert(path);
    if (!m_children.contains(path))
        load(path);
    // Sent even while the listing is still on its way, so the row shows as open straight away.
    invalidateRows();
}

void FileTreeModel::setSelected(const std::optional<QString>& path)
{
    if (path == m_selected)
        return;
    m_selected = path;
    emit selectedChanged();
}

void FileTreeModel::setShowHidden(bool show)
{
    m_preferences.setFilesShowHidden(show);
    if (show != m_showHidden) {
        // Has to be set before reload, since load copies it for the worker.
        m_showHidden = show;
        emit showHiddenChanged();
    }
    reload();
}

void FileTreeModel::refreshGit()
{
    // Restarting the timer replaces a read that has not started yet; one
    // already running is filtered when its result arrives.
    m_gitTimer.stop();
    if (!m_root)
        return;
    m_gitTimer.start();
}

void FileTreeModel::startGitRead()
{
    if (!m_root)
        return;
    // Travels with the result, so applyGit can drop marks read for a root that has been left
    // meanwhile.
    const QString forRoot = *m_root;
    QPointer<FileTreeModel> guard(this);
    GitReader reader = m_gitReader;
    backgroundPool().start([guard, forRoot, reader] {
        FileTreeGit::Status status = reader(forRoot);
        deliverToGui(guard, [forRoot, status = std::move(status)](FileTreeModel* model) { model->applyGit(forRoot, status); });
    });
}

void FileTreeModel::applyGit(const QString& forRoot, const FileTreeGit::Status& status)
{
    if (!m_root || *m_root != forRoot)
        return;
    QHash<QString, QString> files;
    for (const auto& [path, letter] : status.files)
        files.insert(NativePath::decode(path), QString::fromStdString(letter));
    QSet<QString> dirty;
    // The folders are worked out on the encoded bytes, root included, and decoded last, so they
    // are spelled like the paths in the listings.
    for (const auto& folder : FileTreeGit::dirtyFolders(status.files, NativePath::encodeStd(forRoot)))
        dirty.insert(NativePath::decode(folder));
    std::optional<QString> branch;
    if (status.branch)
        branch = QString::fromStdString(*status.branch);

    // A read that found nothing new emits nothing, which spares the view a repaint.
    if (files != m_git || dirty != m_dirtyDirs) {
        m_git = std::move(files);
        m_dirtyDirs = std::move(dirty);
        emit gitChanged();
    }
    if (branch != m_branch) {
        m_branch = std::move(branch);
        emit branchChanged();
    }
}
