#pragma once

// Keeps state.json in step with the workspace: 0.5 s after the last change of
// the projects, sessions, layouts, active project or focused session, the
// snapshot is encoded on the GUI thread (well under a millisecond) and, when
// its bytes differ from the last ones written (or the file has gone), written on a one-thread pool,
// so writes stay in order and a slow disk never stalls the window. Sessions
// change on every hook message but their state is not saved: only a change
// of what the file holds of them (StoreAdapter::savedSessionsChanged) starts
// the delay.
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

#include "TalvoCore/Workspace/WorkspaceSnapshot.h"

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
    /// The bytes the file holds now (read at start-up), so an unchanged workspace is not rewritten.
    void setLastWritten(std::string bytes) { m_lastWritten = std::move(bytes); }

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
    /// The snapshot and its bytes when they differ from the last ones written.
    bool takeChange(TalvoCore::Workspace::WorkspaceSnapshot& snapshot, std::string& bytes);

    StoreAdapter& m_adapter;
    const Preferences& m_preferences;
    std::string m_path;
    QTimer m_timer;
    QTimer m_longest;
    QThreadPool m_pool;
    std::string m_lastWritten;
    bool m_ready = false;
    int m_writes = 0;
};
