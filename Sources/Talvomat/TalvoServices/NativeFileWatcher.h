#pragma once

// inotify on paths as bytes. QFileSystemWatcher turns a path into bytes with
// QFile::encodeName, which cannot give back a name that is not UTF-8: such a
// file could never be watched. Paths here are NativePath texts. A watch
// follows the inode, as inotify does: after a rename over the file or its
// deletion the caller sets it up again. GUI thread only.
//
// With a rest, changes are read at most once per rest: after a batch the
// watcher stops listening for that long, what happens meanwhile waits in the
// kernel and is told together at the rest's end (a file written line by line
// then wakes the thread once per rest, not once per line). A caller that is
// awake anyway may take the waiting changes itself: that starts the rest
// afresh, so while it keeps taking them the rest's timer need not wake the
// thread at all.

#include "TalvoCore/Support/FileDescriptor.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QSocketNotifier;

class NativeFileWatcher : public QObject {
    Q_OBJECT

public:
    explicit NativeFileWatcher(QObject* parent = nullptr);
    ~NativeFileWatcher() override;

    /// Watches a file (its content, its attributes, its removal or rename)
    /// or a folder (entries made, written, moved in or out, removed).
    /// False when the path cannot be watched (missing, no permission).
    bool addPath(const QString& path);
    void removePaths(const QStringList& paths);
    /// The paths watched now; a watch the system dropped (the file was
    /// removed) is gone from here.
    QStringList files() const;
    bool watches(const QString& path) const;

    /// How long to rest after telling a batch; 0 (the default) tells each
    /// change as it comes.
    void setRest(int milliseconds);
    /// Tells the changes waiting now, also during a rest; when there were
    /// any, a rest follows (or starts again) as after any batch.
    void takeWaiting();

signals:
    /// Something happened to `path`, or, for a folder, to its entry `name`
    /// (empty for the folder itself).
    void fileChanged(const QString& path, const QByteArray& name);
    /// After the fileChanged signals of one batch.
    void batchTold();

private:
    void readEvents();
    /// Reads and tells what waits; false when nothing did.
    bool tellWaiting();
    /// Tells what waits and rests after a batch; false when nothing waited
    /// or the watcher was deleted by a receiver.
    bool tellAndRest();
    void restEnded();

    TalvoCore::Support::FileDescriptor m_fd;
    QSocketNotifier* m_notifier = nullptr;
    QHash<int, QString> m_paths;
    QTimer m_rest;
};
