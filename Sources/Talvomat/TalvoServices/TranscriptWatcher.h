#pragma once

// Notices that the user interrupted Claude. Claude Code sends no hook event
// for Esc or a refused permission, so such a session would show "working"
// for ever; the only trace is the record appended to the conversation's
// transcript. While a Claude session works or waits, its transcript is
// watched (inotify, no polling); what was appended is scanned, one scan per
// session at a time, and an interruption record moves the session to idle
// through the store. Claude Code writes a turn in many small appends, in many
// sessions at once: the files' changes are read at most once per kFileRestMs
// (the thread is not woken for every line), and sooner whenever the sessions
// are announced (hook messages wake the thread anyway; the rest then starts
// again, so during hook traffic its timer rarely fires). The changes of one
// batch are scanned together at its end: a few kilobytes appended are scanned
// on the spot, cheaper than waking a pool thread and being woken by its
// result; more than kScanHereBytes go to the pool, in one task for all. That
// transition is not announced: the user caused it.
//
// The transcript is the file Claude Code's hooks name; without one, the file
// rebuilt from the conversation id and the project folder under `root`. On a
// first turn it does not exist yet when the session starts working, and its
// folder may not either: until it appears the nearest existing folder on its
// way is watched, and a file that appears is read from its start. The folder
// stays watched beside the file, so a file replaced by a rename is watched
// again.
//
// What the watching saw is also kept as a version per session, so that the
// title and cost are read again only when the transcript changed: it moves
// with every change seen while the session works or waits, and when a new
// watch finds the file other than the last one left it (another file, or
// another length). Starting a watch asks the disk as little as it can: a
// folder known missing under a watched one is not looked up again, and a
// file whose folder is missing is not looked for.

#include "TalvoServices/NativeFileWatcher.h"
#include "TalvoServices/UuidMetaType.h"
#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Transcripts/Interruption.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

class StoreAdapter;

class TranscriptWatcher : public QObject {
    Q_OBJECT
public:
    /// `root` is Claude Code's transcript root ("<config>/projects"), used
    /// only for sessions whose hooks did not name their transcript.
    TranscriptWatcher(StoreAdapter& adapter, std::string root, QObject* parent = nullptr);
    ~TranscriptWatcher() override;

    bool isWatching(const TalvoCore::Support::Uuid& sessionID) const { return m_watches.count(sessionID) > 0; }
    /// The transcript watched for a session; empty when none (tests).
    std::string watchedFile(const TalvoCore::Support::Uuid& sessionID) const;
    /// How far a session's transcript has been read (tests).
    std::uint64_t readUpTo(const TalvoCore::Support::Uuid& sessionID) const;
    /// The paths the file-system watcher holds (tests).
    QStringList watchedPaths() const { return m_files.files() + m_watcher.directories(); }
    /// Starts the gathered scans and waits for the running ones (tests).
    void waitForScans();
    /// How long changes found by looking at the folders are gathered before
    /// they are scanned together.
    static constexpr int kScanGatherMs = 50;
    /// How long the transcripts' changes wait in the kernel after a batch: an
    /// interruption shows at most about this late.
    static constexpr int kFileRestMs = 150;
    /// Appended bytes up to this are scanned on the GUI thread.
    static constexpr std::uint64_t kScanHereBytes = 256 * 1024;
    /// Moves whenever the session's transcript may have changed since it was
    /// last watched; nullopt while it has never been watched. Takes the
    /// changes the files' watch holds back first.
    std::optional<std::uint64_t> transcriptVersion(const TalvoCore::Support::Uuid& sessionID);

signals:
    /// A session was moved to idle by its interruption record.
    void interrupted(const TalvoCore::Support::Uuid& sessionID);
    /// A watched session stopped working and waiting: its turn ended, by a
    /// hook, an interruption or its process's end. What the turn wrote last
    /// may not have been told yet.
    void turnEnded(const TalvoCore::Support::Uuid& sessionID);

private:
    struct Watch {
        std::string file;
        std::uint64_t offset = 0;
        /// Tells this watch's scan results from those of an earlier watch of
        /// the same file.
        std::uint64_t generation = 0;
        bool scanning = false;
        bool dirty = false;
        /// The paths this watch needed when they were last looked up: its
        /// folder (or the nearest existing one) and, once it exists, the
        /// file. A session that stops working drops what only it needed
        /// without asking the disk again.
        QString folder;
        bool fileExists = false;
    };
    /// What the last watch of a session's transcript left behind.
    struct Seen {
        std::string file;
        /// Whether every change had been read when the watch ended; if not,
        /// the next watch counts the file as changed.
        bool settled = false;
        bool exists = false;
        std::uint64_t end = 0;
        std::uint64_t version = 0;
    };

    void review(const TalvoCore::Support::Uuid& sessionID);
    /// False when the session had no watch.
    bool unwatch(const TalvoCore::Support::Uuid& sessionID);
    void forget(const TalvoCore::Support::Uuid& sessionID);
    /// The nearest existing folder on the way to `file`, remembered while it
    /// is watched (anything made in it is then told by its event).
    QString nearestFolderOf(const std::string& file);
    void fileChanged(const QString& path);
    void directoryChanged(const QString& path);
    /// Makes the file-system watcher hold exactly the paths the watches need:
    /// each existing transcript and its folder, or the nearest existing
    /// folder on the way to a missing one.
    void arm();
    /// The same for one new watch, looking up its paths alone: the others'
    /// stay as they are.
    void armOne(Watch& watch);
    /// Stops watching the paths no watch needs, by what each needed last.
    void dropUnneeded();
    /// Scans every watched transcript that grew past, or shrank below, what
    /// was read of it.
    void scanChanged();
    void scanIfChanged(const TalvoCore::Support::Uuid& sessionID, const Watch& watch);
    /// Gathers a session's scan for the next batch.
    void scan(const TalvoCore::Support::Uuid& sessionID);
    /// Scans the gathered sessions: the small appends here, the others in
    /// one task for all of them.
    void scanGathered();
    /// Takes a scan's result for a watch still of `generation`.
    void scanned(const TalvoCore::Support::Uuid& sessionID, std::uint64_t generation,
                 const TalvoCore::Transcripts::Interruption::Scan& result);

    StoreAdapter& m_adapter;
    std::string m_root;
    /// The folders on the transcripts' way.
    QFileSystemWatcher m_watcher;
    /// The transcripts themselves.
    NativeFileWatcher m_files;
    QThreadPool m_pool;
    QTimer m_gather;
    std::set<TalvoCore::Support::Uuid> m_gathered;
    std::map<TalvoCore::Support::Uuid, Watch> m_watches;
    std::map<TalvoCore::Support::Uuid, Seen> m_seen;
    /// A transcript's folder → its nearest existing folder, as last looked up.
    std::map<std::string, QString> m_nearest;
    std::uint64_t m_generations = 0;
};
