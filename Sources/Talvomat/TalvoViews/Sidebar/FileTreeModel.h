#pragma once

// The files tab's state: a lazily expanded listing of the active project's
// folder, with git marks read in the background. Lives on the GUI thread;
// only the folders the user opened are ever listed, one level each, on a
// pool thread (a folder of 100,000 files takes seconds to sort): until its
// listing arrives an opened folder shows no rows, and a reload keeps the
// rows shown until the new listings replace them.

#include "TalvoViews/Sidebar/FileTreeGit.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>
#include <optional>

struct FileEntry {
    QString path;
    QString name;
    bool isDir = false;

    bool operator==(const FileEntry&) const = default;
};

struct FileRow {
    /// Points into the model's listing: valid until the rows change (rowsChanged).
    const FileEntry* entry = nullptr;
    int depth = 0;
};

class Preferences;

class FileTreeModel : public QObject {
    Q_OBJECT

public:
    /// The visible list never holds more rows than this.
    static constexpr int kRowLimit = 5001;
    static const QSet<QString>& ignored();

    /// Reads git's view of a folder; replaced by tests.
    using GitReader = std::function<FileTreeGit::Status(const QString& dir)>;

    /// Whether hidden files show is kept in `preferences`.
    explicit FileTreeModel(Preferences& preferences, QObject* parent = nullptr);

    const std::optional<QString>& root() const { return m_root; }
    const QSet<QString>& expanded() const { return m_expanded; }
    const QHash<QString, QVector<FileEntry>>& children() const { return m_children; }
    const QHash<QString, QString>& git() const { return m_git; }
    const QSet<QString>& dirtyDirs() const { return m_dirtyDirs; }
    const std::optional<QString>& branch() const { return m_branch; }
    const std::optional<QString>& selected() const { return m_selected; }
    bool showHidden() const { return m_showHidden; }

    /// Visible rows in display order, computed once per change.
    const QVector<FileRow>& rows() const;

    void setRoot(const std::optional<QString>& path);
    void reload();
    void toggle(const QString& path);
    void setSelected(const std::optional<QString>& path);
    /// Stores "filesShowHidden" and reloads, also when the value is the same.
    void setShowHidden(bool show);

    void setGitReader(GitReader reader) { m_gitReader = std::move(reader); }
    /// Folders whose listing is under way.
    const QSet<QString>& loading() const { return m_loading; }

    /// One folder's sorted listing (folders first, then the file manager's
    /// order). Static so the listing can also be measured on its own.
    static QVector<FileEntry> list(const QString& dir, bool showHidden);

signals:
    void rootChanged();
    /// The listing, the opened folders or the root changed: rows() is new.
    void rowsChanged();
    void gitChanged();
    void branchChanged();
    void selectedChanged();
    void showHiddenChanged();
    /// A folder's listing arrived (tests count reads).
    void folderLoaded(const QString& dir);

private:
    void load(const QString& dir);
    void replaceListing(const QString& dir, QVector<FileEntry> entries);
    void startListing();
    void refreshGit();
    void startGitRead();
    void applyGit(const QString& forRoot, const FileTreeGit::Status& status);
    void invalidateRows();

    std::optional<QString> m_root;
    QSet<QString> m_expanded;
    QHash<QString, QVector<FileEntry>> m_children;
    QHash<QString, QString> m_git;
    QSet<QString> m_dirtyDirs;
    std::optional<QString> m_branch;
    std::optional<QString> m_selected;
    Preferences& m_preferences;
    bool m_showHidden = false;

    QTimer m_gitTimer;
    GitReader m_gitReader;
    /// Advances with every new root, reload and hidden-files switch: a listing
    /// started before arrives stale and is dropped.
    quint64 m_listing = 0;
    QSet<QString> m_loading;
    mutable QVector<FileRow> m_rows;
    mutable bool m_rowsValid = false;
};
