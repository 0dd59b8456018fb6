#pragma once

// Notices that the user interrupted Claude. Claude Code sends no hook event
// for Esc or a refused permission, so such a session would show "working"
// for ever; the only trace is the record appended to the conversation's
// transcript. While a Claude session works or waits, its transcript is
// watched (inotify through QFileSystemWatcher, no polling); what was appended
// is scanned on a pool, one scan per session at a time, and an interruption
// record moves the session to idle through the store. That transition is
// not announced: the user caused it.

#include "Support/Uuid.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QThreadPool>

#include <cstdint>
#include <map>
#include <string>

class StoreAdapter;

class TranscriptWatcher : public QObject {
    Q_OBJECT
public:
    /// `root` is Claude Code's transcript root ("<config>/projects").
    TranscriptWatcher(StoreAdapter& adapter, std::string root, QObject* parent = nullptr);
    ~TranscriptWatcher() override;

    bool isWatching(const TalvoCore::Support::Uuid& sessionID) const { return m_watches.count(sessionID) > 0; }
    /// Waits for running scans (tests).
    void waitForScans() { m_pool.waitForDone(); }

signals:
    /// A session was moved to idle by its interruption record.
    void interrupted(const TalvoCore::Support::Uuid& sessionID);

private:
    struct Watch {
        std::string file;
        std::uint64_t offset = 0;
        bool scanning = false;
        bool dirty = false;
    };

    void review(const TalvoCore::Support::Uuid& sessionID);
    void unwatch(const TalvoCore::Support::Uuid& sessionID);
    void fileChanged(const QString& path);
    void scan(const TalvoCore::Support::Uuid& sessionID);

    StoreAdapter& m_adapter;
    std::string m_root;
    QFileSystemWatcher m_watcher;
    QThreadPool m_pool;
    std::map<TalvoCore::Support::Uuid, Watch> m_watches;
};
