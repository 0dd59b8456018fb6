#include "TalvoViews/Palette/ConversationSearchModel.h"

#include "TalvoCore/Claude/BridgePaths.h"
#include "TalvoViews/Palette/PickerSelection.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoCore/Support/Executor.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"

#include <QPointer>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_map>

#ifdef __linux__
#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#endif

namespace ConversationIndex = TalvoCore::Transcripts::ConversationIndex;

ConversationSearchModel::ConversationSearchModel(std::string indexFile, std::string root, QObject* parent)
    : ConversationSearchModel(std::move(indexFile), std::move(root), Hooks{}, parent)
{
}

ConversationSearchModel::ConversationSearchModel(std::string indexFile, std::string root, Hooks hooks,
                                                 QObject* parent)
    : QObject(parent)
    , m_indexFile(std::move(indexFile))
    , m_root(std::move(root))
    , m_hooks(std::move(hooks))
{
    m_pool.setMaxThreadCount(1);
}

ConversationSearchModel::~ConversationSearchModel()
{
    takeOverPreparation();
    if (m_preparationThread)
        m_preparationThread->wait();
    m_pool.waitForDone();
}

std::string ConversationSearchModel::defaultIndexFile()
{
    return ConversationIndex::indexFile(TalvoCore::Claude::BridgePaths::supportDirectory());
}

std::string ConversationSearchModel::defaultRoot()
{
    return TalvoCore::Transcripts::ClaudeHistory::rootFromEnvironment(TalvoCore::Support::userHomeFolder());
}

void ConversationSearchModel::waitForBackgroundWork()
{
    if (m_preparationThread)
        m_preparationThread->wait();
    m_pool.waitForDone();
}

void ConversationSearchModel::setQuery(const QString& query)
{
    m_query = query;
    run();
}

void ConversationSearchModel::setSelection(std::optional<std::string> id)
{
    m_chosen = id.has_value();
    select(std::move(id));
}

void ConversationSearchModel::select(std::optional<std::string> id)
{
    if (id == m_selection)
        return;
    m_selection = std::move(id);
    emit selectionChanged();
}

// What the model and the preparation's thread share. No lock: the thread
// runs at a low priority and, on a busy machine, may wait a while for a
// processor while it would hold one, so the opening (on the GUI thread)
// never waits for it. The refresh is handed over by one compare-and-swap of
// `stage`, the finished index by `built`.
struct ConversationSearchModel::Preparation {
    enum Stage { Listing, Published, TakenOver };
    /// Set by a takeover: the thread reads no further transcript.
    std::atomic<bool> stop{false};
    std::atomic<int> stage{Listing};
    /// The thread's refresh, written before `stage` becomes Published and
    /// read by the model only after it saw Published.
    std::shared_ptr<ConversationIndex::Refresh> refresh;
    /// The index made of it, folds and all, with what it turned down and how
    /// many transcripts it read: written before `built` becomes true.
    std::shared_ptr<const Index> index;
    std::shared_ptr<ConversationIndex::RejectedFiles> rejected;
    std::size_t reads = 0;
    std::atomic<bool> built{false};
};

ConversationSearchModel::TakenPreparation ConversationSearchModel::takeOverPreparation()
{
    std::shared_ptr<Preparation> preparation = std::exchange(m_preparation, nullptr);
    if (!preparation)
        return {};
    preparation->stop.store(true);
    int listing = Preparation::Listing;
    if (preparation->stage.compare_exchange_strong(listing, Preparation::TakenOver))
        return {}; // still listing: the opening refreshes on its own
    // Read to the end and folded, only not handed over yet: taken as it is.
    if (preparation->built.load(std::memory_order_acquire))
        return {nullptr, preparation->index, *preparation->rejected, preparation->reads};
    return {preparation->refresh, nullptr, {}, 0};
}

void ConversationSearchModel::open(RefreshStart start)
{
    const bool load = !m_loaded;
    m_loaded = true;
    if (m_indexing)
        return;
    m_indexing = true;
    ++m_refreshes;
    m_refreshHeld = true;
    m_heldLoad = load;
    emit statusChanged();
    if (start == RefreshStart::Now)
        startHeldRefresh();
}

void ConversationSearchModel::save(const Index& index) const
{
    if (ConversationIndex::save(index.entries, m_indexFile)) {
        index.saved.store(true);
        ++m_saves;
    }
}

void ConversationSearchModel::startHeldRefresh()
{
    if (!std::exchange(m_refreshHeld, false))
        return;
    const bool load = m_heldLoad;
    // The user is waiting now: the preparation's transcripts so far are kept,
    // and the rest are read on every core.
    TakenPreparation preparation = takeOverPreparation();
    const std::shared_ptr<ConversationIndex::Refresh> taken = preparation.refresh;
    const std::shared_ptr<const Index> prepared = preparation.index;
    QPointer<ConversationSearchModel> guard(this);
    const std::string file = m_indexFile;
    const std::string root = m_root;
    auto previous = m_index;
    auto rejected =
        std::make_shared<ConversationIndex::RejectedFiles>(prepared ? std::move(preparation.rejected) : m_rejected);
    const std::size_t preparedReads = preparation.reads;
    m_pool.start([this, guard, file, root, previous, rejected, load, taken, prepared, preparedReads,
                  before = m_hooks.beforeRefresh] {
        auto post = [guard](std::shared_ptr<const Index> index, std::optional<std::size_t> reads,
                            std::shared_ptr<ConversationIndex::RejectedFiles> rejectedNow) {
            QMetaObject::invokeMethod(
                guard,
                [guard, index, reads, rejectedNow] {
                    if (!guard)
                        return;
                    if (rejectedNow)
                        guard->m_rejected = std::move(*rejectedNow);
                    if (reads) {
                        guard->m_indexing = false;
                        guard->m_lastRefreshReads = *reads;
                    }
                    guard->adopt(index);
                },
                Qt::QueuedConnection);
        };
        auto folded = [](std::vector<TalvoCore::Transcripts::IndexedConversation> entries) {
            auto index = std::make_shared<Index>();
            index->entries = std::move(entries);
            index->folded = ConversationIndex::foldAll(index->entries);
            return index;
        };
        std::shared_ptr<ConversationIndex::Refresh> refresh = taken;
        // What the refresh starts from when it is not the preparation's: the
        // model's index, or the saved one.
        std::shared_ptr<const Index> start;
        // Whether the search shows nothing yet or what this refresh's
        // preparation read: then what settles is handed over as it grows.
        // Over an earlier index (the saved one), a part would take hits away.
        bool handOverParts = true;
        if (!refresh) {
            // The preparation's finished index is newer than both.
            start = prepared ? prepared : previous;
            if (load && !prepared) {
                // The saved index first, so a large one shows results before the refresh ends.
                auto saved = folded(ConversationIndex::load(file));
                // Nothing read is also a missing or damaged file: written anew.
                saved->saved.store(!saved->entries.empty());
                start = saved;
                post(start, std::nullopt, nullptr);
            }
            handOverParts = start->entries.empty();
            refresh = std::make_shared<ConversationIndex::Refresh>(start->entries, root, rejected.get());
        }
        if (start && refresh->unchanged()) {
            // Nothing changed since the index the model shows: it stays as it
            // is, folds and all, and is written only if the file does not
            // hold it yet (an earlier write failed).
            if (before)
                before();
            refresh->newestEntries(0, rejected.get());
            post(start, preparedReads, rejected);
            if (!start->saved.load())
                save(*start);
            return;
        }
        // The newest transcripts settle first and are the top of the final
        // list: they are handed over as they settle (each time their number
        // has doubled, what a preparation read at once), folded once, so the
        // first hits show long before the last transcript is read.
        auto growing = std::make_shared<Index>();
        std::size_t handedFiles = 0;
        const Index* reuse = start ? start.get() : previous.get();
        const auto settled = [&](std::size_t files) {
            if (!handOverParts || files == refresh->files() || files < 2 * handedFiles)
                return;
            handedFiles = files;
            appendFolded(*growing, refresh->newestEntries(files), reuse);
            post(std::make_shared<Index>(*growing), std::nullopt, nullptr);
        };
        refresh->countSettled(settled);
        if (before)
            before();
        refresh->readRest(TalvoCore::Support::sharedExecutor(), settled);
        if (start && refresh->unchanged()) {
            // What was read was turned down (the runs of `claude -p`, which a
            // new run reads once again): the index is as it was.
            post(start, refresh->reads(), rejected);
            if (!start->saved.load())
                save(*start);
            return;
        }
        auto refreshed = std::make_shared<Index>(std::move(*growing));
        appendFolded(*refreshed, refresh->entries(rejected.get()), reuse);
        post(refreshed, refresh->reads(), rejected);
        // After the hand-over: the user does not wait for the disk. A
        // preparation's refresh that found the saved index unchanged has
        // nothing to write.
        if (start || !refresh->unchanged() || refreshed->entries.empty())
            save(*refreshed);
        else
            refreshed->saved.store(true);
    });
}

void ConversationSearchModel::appendFolded(Index& index, std::vector<TalvoCore::Transcripts::IndexedConversation> entries,
                                           const Index* reuse)
{
    // `entries` begins with those `index` holds (a longer run of the newest).
    const std::size_t from = index.entries.size();
    if (entries.size() < from)
        return;
    std::vector<TalvoCore::Transcripts::IndexedConversation> added(std::make_move_iterator(entries.begin() + from),
                                                                  std::make_move_iterator(entries.end()));
    // An entry read again is equal to the earlier one when its transcript is
    // unchanged, and so is its fold: only the others are folded.
    std::vector<std::optional<std::size_t>> earlier(added.size());
    std::vector<TalvoCore::Transcripts::IndexedConversation> fresh;
    if (reuse && !reuse->entries.empty()) {
        std::unordered_map<std::string_view, std::size_t> byFile;
        byFile.reserve(reuse->entries.size());
        for (std::size_t i = 0; i < reuse->entries.size() && i < reuse->folded.size(); ++i)
            byFile.emplace(reuse->entries[i].file, i);
        for (std::size_t i = 0; i < added.size(); ++i) {
            auto found = byFile.find(added[i].file);
            if (found != byFile.end() && reuse->entries[found->second] == added[i])
                earlier[i] = found->second;
            else
                fresh.push_back(added[i]);
        }
    }
    auto folded = ConversationIndex::foldAll(reuse && !reuse->entries.empty() ? fresh : added);
    std::size_t next = 0;
    index.folded.reserve(index.folded.size() + added.size());
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (earlier[i])
            index.folded.push_back(reuse->folded[*earlier[i]]);
        else
            index.folded.push_back(std::move(folded[next++]));
    }
    index.entries.insert(index.entries.end(), std::make_move_iterator(added.begin()),
                         std::make_move_iterator(added.end()));
}

namespace {

struct PreparationStopped {};

// The preparation's thread, from within: the batch class (it never preempts
// a thread that wakes, such as the GUI thread at a key) at nice 10, which
// gives way to the user's own work yet keeps a share of a processor when
// every processor is busy. Not the idle class: there it may get no processor
// for seconds while it holds a lock of the allocator that the GUI thread
// then waits for.
void lowerPreparationPriority()
{
#ifdef __linux__
    const sched_param parameters{};
    ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &parameters);
    // Linux keeps the nice value per thread: this one's alone.
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, 0, std::min(current + 10, 19));
#endif
}

} // namespace

void ConversationSearchModel::prepare()
{
    if (m_loaded || m_indexing || m_preparation || m_preparationThread)
        return;
    auto preparation = std::make_shared<Preparation>();
    QPointer<ConversationSearchModel> guard(this);
    QThread* thread = QThread::create([this, guard, preparation, file = m_indexFile, root = m_root,
                                       before = m_hooks.beforePreparedRead] {
        lowerPreparationPriority();
        auto refresh = std::make_shared<ConversationIndex::Refresh>(ConversationIndex::load(file), root);
        preparation->refresh = refresh;
        int listing = Preparation::Listing;
        if (!preparation->stage.compare_exchange_strong(listing, Preparation::Published))
            return; // the opening refreshes on its own
        try {
            // In turn on this thread, so all of it runs at this thread's priority.
            refresh->readInTurn([&preparation, &before](std::size_t examined, std::size_t) {
                if (before)
                    before(examined);
                if (preparation->stop.load())
                    throw PreparationStopped{};
            });
        } catch (const PreparationStopped&) {
            return;
        }
        if (preparation->stop.load())
            return;
        auto index = std::make_shared<Index>();
        auto rejected = std::make_shared<ConversationIndex::RejectedFiles>();
        index->entries = refresh->entries(rejected.get());
        index->folded = ConversationIndex::foldAll(index->entries, TalvoCore::Support::inlineExecutor());
        const std::size_t reads = refresh->reads();
        // Read from the file and found unchanged: the file holds it (an empty
        // list may be a missing or damaged file, written anew).
        const bool current = refresh->unchanged() && !index->entries.empty();
        if (current)
            index->saved.store(true);
        preparation->index = index;
        preparation->rejected = rejected;
        preparation->reads = reads;
        preparation->built.store(true, std::memory_order_release);
        if (before)
            before(refresh->files());
        // Taken over while folding: the opening takes this index as it is
        // and writes it if need be.
        if (preparation->stop.load())
            return;
        QMetaObject::invokeMethod(
            guard,
            [guard, preparation, index, rejected, reads] {
                // An opening that took over has its own, newer refresh.
                if (!guard || preparation->stop.load())
                    return;
                guard->m_preparation.reset();
                guard->m_rejected = std::move(*rejected);
                guard->m_loaded = true;
                // Newer than the file: a refresh held meanwhile starts from it.
                guard->m_heldLoad = false;
                guard->m_lastRefreshReads = reads;
                guard->adopt(index);
            },
            Qt::QueuedConnection);
        if (!current && !preparation->stop.load())
            save(*index);
    });
    m_preparation = preparation;
    m_preparationThread = thread;
    thread->setParent(this);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void ConversationSearchModel::adopt(std::shared_ptr<const Index> index)
{
    m_index = std::move(index);
    m_count = m_index->entries.size();
    emit statusChanged();
    run();
}

void ConversationSearchModel::run()
{
    m_hits = ConversationIndex::search(m_index->entries, m_index->folded, m_query.toStdString(), kHitLimit, m_index);
    // Hits that arrive above the first one (newer conversations, read after
    // the saved index answered) take the selection with them, so that the
    // list stays at its top; a conversation the user chose stays chosen.
    std::optional<std::string> keep;
    if (m_chosen && m_selection && hit(m_selection)) {
        keep = m_selection;
    } else {
        m_chosen = false;
        if (!m_hits.empty())
            keep = m_hits.front().id();
    }
    emit hitsChanged();
    select(keep);
}

std::optional<ConversationSearchModel::Hit> ConversationSearchModel::hit(const std::optional<std::string>& id) const
{
    if (!id)
        return std::nullopt;
    for (const auto& hit : m_hits)
        if (hit.id() == *id)
            return hit;
    return std::nullopt;
}

void ConversationSearchModel::move(int step)
{
    if (auto target = PickerSelection::step(m_hits, m_selection, step, [](const Hit& hit) { return hit.id(); }))
        setSelection(target);
}
