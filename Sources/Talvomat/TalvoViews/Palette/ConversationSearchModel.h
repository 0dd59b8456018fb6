#pragma once

// The search over every Claude conversation, one model for the whole run so
// the last query, hits and selection are there again at the next opening.
//
// The index file is read once, in the background; every opening then brings
// the index up to date in the background (only new or changed transcripts are
// read) and saves it, unless a refresh is already running (`indexing`). An
// opening whose refresh finds nothing changed keeps the index it has and
// does not write the file again when the file already holds it. The search
// itself runs on every change of the query over the index in memory, on
// folded copies made together with the entries, and stops at 80 hits; each
// hit refers to its entry in the shared index rather than copying it. The
// selection is the first hit until the user moves it, then stays on that
// conversation while it is among the hits.
// GUI thread; the pool task gets copies and hands results back queued.
//
// Building the index from nothing reads every transcript (gigabytes for a
// heavy user), so the application asks for it ahead with prepare(), as soon
// as its window shows: one transcript at a time on a thread of its own in
// the batch scheduling class at a raised nice value, which gives way to
// everything else yet still moves on when every processor is busy (idle
// priority would stop it there for seconds, holding whatever it holds). The
// first search then finds the index ready. An opening while the preparation
// runs takes it over where it stands: what it has read shows at once, the
// transcripts it has not reached are read on every core, and the one it is
// reading is read again rather than waited for. Every reader goes newest
// first, so the newest transcripts, the top of the list, settle first and
// are handed over as they do: the first hits show before the last transcript
// is read. A refresh hands its result over before it saves it, so the user
// never waits for the disk; and the search window may hold the refresh back
// until it has painted (open(RefreshStart::Held)), so that the readers on
// every core do not delay the window's first frame.

#include "TalvoCore/Transcripts/ConversationIndex.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ConversationSearchModel : public QObject {
    Q_OBJECT
public:
    using Hit = TalvoCore::Transcripts::ConversationHit;
    static constexpr std::size_t kHitLimit = 80;

    /// Points where a test holds the background work; both empty in the
    /// application. Each runs on the thread of the work it holds.
    struct Hooks {
        /// At the start of every refresh, on the pool thread, once a saved
        /// index (or what a preparation had read) has been handed over.
        std::function<void()> beforeRefresh;
        /// On the preparation's thread before it looks at each transcript,
        /// with how many it has looked at, and once more with all of them
        /// when its index is made, before it is handed over.
        std::function<void(std::size_t examined)> beforePreparedRead;
    };

    /// `indexFile`: where the index is kept; `root`: Claude's projects folder.
    ConversationSearchModel(std::string indexFile, std::string root, QObject* parent = nullptr);
    ConversationSearchModel(std::string indexFile, std::string root, Hooks hooks, QObject* parent = nullptr);
    ~ConversationSearchModel() override;

    /// The support folder's index and Claude's projects folder of this user.
    static std::string defaultIndexFile();
    static std::string defaultRoot();

    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    const std::vector<Hit>& hits() const { return m_hits; }
    const std::optional<std::string>& selection() const { return m_selection; }
    /// The user's choice: kept while it is among the hits. Until the user
    /// chooses, and after the chosen one has left the hits, the first hit is
    /// selected, also as hits arrive above it.
    void setSelection(std::optional<std::string> id);
    bool indexing() const { return m_indexing; }
    std::size_t count() const { return m_count; }

    /// When an opening's refresh starts: at once, or when startHeldRefresh() says.
    enum class RefreshStart { Now, Held };
    /// Prepares a showing: the first call reads the index file; a refresh
    /// starts unless one runs (`indexing` is true from here on either way).
    void open(RefreshStart start = RefreshStart::Now);
    /// Starts the refresh an open(RefreshStart::Held) left waiting; nothing
    /// when none waits.
    void startHeldRefresh();
    /// Brings the index up to date ahead of the first showing, at a low
    /// priority; nothing when a showing or a preparation came first.
    void prepare();
    bool preparing() const { return m_preparation != nullptr; }
    /// The hit with that conversation id.
    std::optional<Hit> hit(const std::optional<std::string>& id) const;
    /// One step through the hits, clamped; nothing selected: the first. The user's choice.
    void move(int step);

    /// How many transcripts the last finished refresh read, by all its
    /// readers, the preparation it took over included (tests).
    std::size_t lastRefreshReads() const { return m_lastRefreshReads; }

    /// How many refreshes open() has started in this run.
    int refreshesStarted() const { return m_refreshes; }
    /// How many times this model has written the index file (tests).
    int saves() const { return m_saves.load(); }
    /// Waits for the background work (tests, shutdown).
    void waitForBackgroundWork();

signals:
    void hitsChanged();
    void selectionChanged();
    void statusChanged();

private:
    struct Index {
        Index() = default;
        /// A copy or a move is not yet written anywhere.
        Index(const Index& other) : entries(other.entries), folded(other.folded) {}
        Index(Index&& other) noexcept : entries(std::move(other.entries)), folded(std::move(other.folded)) {}
        std::vector<TalvoCore::Transcripts::IndexedConversation> entries;
        std::vector<TalvoCore::Transcripts::FoldedConversation> folded;
        /// The index file holds exactly these entries (read from it, or
        /// written); set by the thread that learns it.
        mutable std::atomic<bool> saved{false};
    };
    struct Preparation;
    void run();
    void adopt(std::shared_ptr<const Index> index);
    void select(std::optional<std::string> id);
    /// Appends to `index` the fold of the entries of `entries` past those it
    /// holds (`entries` begins with them); entries `reuse` holds unchanged
    /// take their fold from it rather than being folded again.
    static void appendFolded(Index& index, std::vector<TalvoCore::Transcripts::IndexedConversation> entries,
                             const Index* reuse = nullptr);
    /// Writes `index` to the file, and notes it there when written.
    void save(const Index& index) const;
    /// What a takeover gets: the preparation's refresh as it stands, or its
    /// finished index (with what it turned down and how many it read) when
    /// only the hand-over was left, or nothing.
    struct TakenPreparation {
        std::shared_ptr<TalvoCore::Transcripts::ConversationIndex::Refresh> refresh;
        std::shared_ptr<const Index> index;
        TalvoCore::Transcripts::ConversationIndex::RejectedFiles rejected;
        std::size_t reads = 0;
    };
    /// Ends the preparation's part: it reads no further transcript and hands
    /// nothing over.
    TakenPreparation takeOverPreparation();

    std::string m_indexFile;
    std::string m_root;
    const Hooks m_hooks;
    QString m_query;
    std::vector<Hit> m_hits;
    std::optional<std::string> m_selection;
    /// Whether the selection is the user's choice rather than the first hit.
    bool m_chosen = false;
    bool m_indexing = false;
    std::size_t m_count = 0;
    bool m_loaded = false;
    int m_refreshes = 0;
    /// An open(Held) waits for startHeldRefresh(); whether it reads the file first.
    bool m_refreshHeld = false;
    bool m_heldLoad = false;
    mutable std::atomic<int> m_saves{0};
    std::shared_ptr<const Index> m_index = std::make_shared<Index>();
    TalvoCore::Transcripts::ConversationIndex::RejectedFiles m_rejected;
    QThreadPool m_pool;
    // The preparation while nothing has taken it over, and its thread while
    // it runs (after a takeover it finishes the transcript in hand).
    std::shared_ptr<Preparation> m_preparation;
    QPointer<QThread> m_preparationThread;
    std::size_t m_lastRefreshReads = 0;
};
