/*
 * Keeps an index of transcripts in memory and searches it for the current query. The index is
 * built on background threads, either by prepare at idle priority ahead of use or by open on the
 * pool, and reaches the GUI thread as a queued call to adopt, which swaps it in and searches
 * again. A published index is not changed afterwards, so a worker can read the old one while a new
 * one takes its place. The m_loaded flag tells whether the saved file still has to be read, and
 * m_indexing keeps a second refresh from starting.
 */
#include "TalvoViews/Palette/ConversationSearchModel.h"

#include "TalvoCore/Claude/BridgePaths.h"
#include "TalvoViews/Palette/PickerSelection.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoCore/Support/Executor.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"

#include <QPointer>

#include <algorithm>

namespace ConversationIndex = TalvoCore::Transcripts::ConversationIndex;

ConversationSearchModel::ConversationSearchModel(std::string indexFile, std::string root, QObject* parent)
    : QObject(parent)
    , m_indexFile(std::move(indexFile))
    , m_root(std::move(root))
{
    // One thread, so pool refreshes cannot overlap while they write the same index file.
    m_pool.setMaxThreadCount(1);
}

ConversationSearchModel::~ConversationSearchModel()
{
    // The flag has to be set before any waiting, or closing would last as long as the whole
    // preparation.
    stopPreparation();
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
    // Waits for the work alone; the results it posted are adopted only once the event loop runs.
    if (m_preparation)
        m_preparation->wait();
    m_pool.waitForDone();
}

void ConversationSearchModel::setQuery(const QString& query)
{
    m_query = query;
    run();
}

void ConversationSearchModel::setSelection(std::optional<std::string> id)
{
    // Setting the same id again emits nothing, so run can call this after each search.
    if (id == m_selection)
        return;
    m_selection = std::move(id);
    emit selectionChanged();
}

void ConversationSearchModel::open()
{
    // The user is waiting now: the full refresh below, on every core, beats
    // the preparation's one transcript at a time.
    stopPreparation();
    // Only the first opening reads the saved file; later ones, and one after a finished
    // preparation, start from m_index.
    const bool load = !m_loaded;
    m_loaded = true;
    if (m_indexing)
        return;
    m_indexing = true;
    ++m_refreshes;
    emit statusChanged();
    QPointer<ConversationSearchModel> guard(this);
    const std::string file = m_indexFile;
    const std::string root = m_root;
    auto previous = m_index;
    // The worker changes its own copy, and m_rejected is replaced on the GUI thread when the
    // refresh is done.
    auto rejected = std::make_shared<ConversationIndex::RejectedFiles>(m_rejected);
    m_pool.start([guard, file, root, previous, rejected, load, before = beforeRefresh] {
        auto post = [guard](std::shared_ptr<const Index> index, bool done,
                            std::shared_ptr<ConversationIndex::RejectedFiles> rejectedNow) {
            QMetaObject::invokeMethod(
                guard,
                [guard, index, done, rejectedNow] {
                    if (!guard)
                        return;
                    // Null with the saved index, which has no new rejections to report, so the
                    // current ones stay.
                    if (rejectedNow)
                        guard->m_rejected = std::move(*rejectedNow);
                    // The saved index is posted with done false, so m_indexing stays true until
                    // the refreshed one arrives.
                    if (done)
                        guard->m_indexing = false;
                    guard->adopt(index);
                },
                Qt::QueuedConnection);
        };
        std::shared_ptr<const Index> start = previous;
        if (load) {
            // The saved index first, so a large one shows results before the refresh ends.
            auto loaded = std::make_shared<Index>();
            loaded->entries = ConversationIndex::load(file);
            loaded->folded = ConversationIndex::foldAll(loaded->entries);
            start = loaded;
            post(loaded, false, nullptr);
        }
        if (before)
            before();
        auto refreshed = std::make_shared<Index>();
        refreshed->entries = ConversationIndex::refresh(start->entries, root, {}, rejected.get());
        ConversationIndex::save(refreshed->entries, file);
        refreshed->folded = ConversationIndex::foldAll(refreshed->entries);
        post(refreshed, true, rejected);
    });
}

namespace {
// Thrown by the progress function to leave a running refresh; prepare's thread catches it, so
// nothing is saved or posted.
struct PreparationStopped {};
} // namespace

void ConversationSearchModel::prepare()
{
    if (m_loaded || m_indexing || m_preparation)
        return;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    QPointer<ConversationSearchModel> guard(this);
    m_preparation = QThread::create([guard, stop, file = m_indexFile, root = m_root] {
        try {
            auto index = std::make_shared<Index>();
            auto rejected = std::make_shared<ConversationIndex::RejectedFiles>();
            const auto stopped = [&stop](std::size_t, std::size_t) {
                if (stop->load())
                    throw PreparationStopped{};
            };
            // With a progress function the transcripts are read in turn on
            // this thread, so all of it runs at this thread's priority.
            index->entries = ConversationIndex::refresh(ConversationIndex::load(file), root, stopped, rejected.get());
            // Asks once more after the last transcript, so a stop that came during it still
            // prevents the save.
            stopped(0, 0);
            ConversationIndex::save(index->entries, file);
            // Folding runs inline as well, which keeps it at idle priority instead of handing it
            // to other threads.
            index->folded = ConversationIndex::foldAll(index->entries, TalvoCore::Support::inlineExecutor());
            QMetaObject::invokeMethod(
                guard,
                [guard, stop, index, rejected] {
                    // An opening that took over has its own, newer refresh.
                    if (!guard || stop->load())
                        return;
                    guard->m_rejected = std::move(*rejected);
                    guard->m_loaded = true;
                    guard->adopt(index);
                },
                Qt::QueuedConnection);
        } catch (const PreparationStopped&) {
        }
    });
    m_stopPreparation = stop;
    QThread* thread = m_preparation;
    thread->setParent(this);
    connect(thread, &QThread::finished, this, [this, thread] {
        // After stopPreparation the member is already null or names a newer thread, and that one
        // must not be cleared here.
        if (m_preparation == thread) {
            m_preparation = nullptr;
            m_stopPreparation.reset();
        }
        thread->deleteLater();
    });
    thread->start(QThread::IdlePriority);
}

void ConversationSearchModel::stopPreparation()
{
    if (!m_preparation)
        return;
    m_stopPreparation->store(true);
    // The thread checks the flag before each transcript, so this is short;
    // its result is dropped by the flag, and the thread object goes when its
    // finished signal arrives (or with this model).
    m_preparation->wait();
    m_preparation = nullptr;
    m_stopPreparation.reset();
}

void ConversationSearchModel::adopt(std::shared_ptr<const Index> index)
{
    m_index = std::move(index);
    m_count = m_index->entries.size();
    emit statusChanged();
    run();
}

// Keeps the selection while it is still among the hits, else takes the first hit, else none. With
// b selected, new hits c, b keep b, while new hits c, a select c.
void ConversationSearchModel::run()
{
    m_hits = ConversationIndex::search(m_index->entries, m_index->folded, m_query.toStdString(), kHitLimit);
    std::optional<std::string> keep;
    if (m_selection && hit(m_selection))
        keep = m_selection;
    else if (!m_hits.empty())
        keep = m_hits.front().id();
    // Sent before the selection changes, so a listener that looks up the new id finds it in the
    // new hits.
    emit hitsChanged();
    setSelection(keep);
}

std::optional<ConversationSearchModel::Hit> ConversationSearchModel::hit(const std::optional<std::string>& id) const
{
    // Looks only in the current hits, so an id the latest search did not return gives nullopt even
    // if the index holds it.
    if (!id)
        return std::nullopt;
    for (const auto& hit : m_hits)
        if (hit.id() == *id)
            return hit;
    return std::nullopt;
}

void ConversationSearchModel::move(int step)
{
    // Without a target the selection stays as it was.
    if (auto target = PickerSelection::step(m_hits, m_selection, step, [](const Hit& hit) { return hit.id(); }))
        setSelection(target);
}
