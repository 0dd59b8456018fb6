#pragma once

// Keeps state.json in step with the workspace: 0.5 s after the last change of
// the projects, sessions, layouts, active project or focused session, the
// file's text is brought up to date on the GUI thread part by part
// (WorkspaceFileParts: only the sessions, projects and layouts that changed
// are encoded again, the others are kept as they were) and, when its bytes
// differ from the last ones written (or the file has gone), written on a
// one-thread pool, so writes stay in order and a slow disk never stalls the
// window. The pool writes the parts as they are, never copied into one block.
// Sessions change on every hook message but their state is not saved: only a
// change of what the file holds of them (StoreAdapter::savedSessionsChanged)
// starts the delay. The parts of a restored workspace are made a slice at a
// time after the start, so that its first save does not make thousands at
// once.
//
// Nothing is written before the workspace was restored or begun (`ready`):
// an application that quits earlier holds an empty store, and writing it would
// replace the user's saved workspace with nothing. Nothing is written while
// "restoreSessions" is off.
//
// A file that a save cannot read back whole (replaced meanwhile by something
// else) is moved aside by the save rather than blocking every later one; the
// user is told (fileSetAside) and the log says so.

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include "TalvoCore/Workspace/WorkspaceFileParts.h"
#include "TalvoCore/Workspace/WorkspaceStateFile.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <memory>
#include <optional>
#include <string>

namespace TalvoCore::Workspace {
class WorkspaceStore;
}
class Preferences;
class StoreAdapter;

class Autosaver : public QObject {
    Q_OBJECT
public:
    /// The file is written this long after the last change of a burst...
    static constexpr int kDelayMs = 500;
    /// ...or this long after the first change not yet written, when the
    /// changes go on (hook messages while Claude works).
    static constexpr int kLongestDelayMs = 2000;

    /// Saves only while `preferences` say sessions are restored.
    Autosaver(StoreAdapter& adapter, const Preferences& preferences, std::string path, QObject* parent = nullptr);
    ~Autosaver() override;

    /// The workspace was restored or begun; from now on changes are saved.
    void start();
    bool isReady() const { return m_ready; }
    /// The bytes the file holds now (read at start-up), so an unchanged workspace is not rewritten,
    /// and the file they were read from, so the first save does not read it back.
    void setLastWritten(std::string bytes, const TalvoCore::Workspace::WorkspaceStateFile::Stamp& file);

    /// Saves now if there is anything new and waits until every write is done (shutdown).
    void saveNow();
    /// Writes handed to the pool so far (tests).
    int writeCount() const { return m_writes; }
    /// Waits for the pool (tests).
    void waitForWrites();
    /// Whether a save is due (tests).
    bool isScheduled() const { return m_timer.isActive() || m_longest.isActive(); }

signals:
    void saved();
    /// A save found the file unreadable and moved it aside first: `message`
    /// tells the user where it went.
    void fileSetAside(const QString& message);

private:
    void schedule();
    void save();
    void reportSetAside(const QString& message);
    /// The file's text when it differs from the last one written.
    std::optional<TalvoCore::Workspace::WorkspaceStateFile::Encoded> takeChange();
    /// Makes a slice of the parts not made yet, then again a little later.
    void prepareParts();

    StoreAdapter& m_adapter;
    const Preferences& m_preferences;
    std::string m_path;
    QTimer m_timer;
    QTimer m_longest;
    QTimer m_preparing;
    QThreadPool m_pool;
    TalvoCore::Workspace::WorkspaceFileParts m_parts;
    TalvoCore::Workspace::WorkspaceStore::SubscriptionID m_subscription = 0;
    /// What the file holds, as last written or read; none after a failed write.
    std::optional<TalvoCore::Workspace::WorkspaceStateFile::Encoded> m_lastWritten;
    /// The file the pool's last save left (read and written on the pool, or
    /// by saveNow once the pool is done).
    std::shared_ptr<TalvoCore::Workspace::WorkspaceStateFile::Stamp> m_written;
    bool m_ready = false;
    int m_writes = 0;
};
