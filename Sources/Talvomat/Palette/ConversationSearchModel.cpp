#include "Palette/ConversationSearchModel.h"

#include "Claude/BridgePaths.h"
#include "Palette/PickerSelection.h"
#include "Support/HomeFolder.h"
#include "Transcripts/ClaudeHistory.h"

#include <QPointer>

#include <algorithm>

namespace ConversationIndex = TalvoCore::Transcripts::ConversationIndex;

ConversationSearchModel::ConversationSearchModel(std::string indexFile, std::string root, QObject* parent)
    : QObject(parent)
    , m_indexFile(std::move(indexFile))
    , m_root(std::move(root))
{
    m_pool.setMaxThreadCount(1);
}

ConversationSearchModel::~ConversationSearchModel()
{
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
    m_pool.waitForDone();
}

void ConversationSearchModel::setQuery(const QString& query)
{
    m_query = query;
    run();
}

void ConversationSearchModel::setSelection(std::optional<std::string> id)
{
    if (id == m_selection)
        return;
    m_selection = std::move(id);
    emit selectionChanged();
}

void ConversationSearchModel::open()
{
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
    auto rejected = std::make_shared<ConversationIndex::RejectedFiles>(m_rejected);
    m_pool.start([guard, file, root, previous, rejected, load, before = beforeRefresh] {
        auto post = [guard](std::shared_ptr<const Index> index, bool done,
                            std::shared_ptr<ConversationIndex::RejectedFiles> rejectedNow) {
            QMetaObject::invokeMethod(
                guard,
                [guard, index, done, rejectedNow] {
                    if (!guard)
                        return;
                    if (rejectedNow)
                        guard->m_rejected = std::move(*rejectedNow);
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

void ConversationSearchModel::adopt(std::shared_ptr<const Index> index)
{
    m_index = std::move(index);
    m_count = m_index->entries.size();
    emit statusChanged();
    run();
}

void ConversationSearchModel::run()
{
    m_hits = ConversationIndex::search(m_index->entries, m_index->folded, m_query.toStdString(), kHitLimit);
    std::optional<std::string> keep;
    if (m_selection && hit(m_selection))
        keep = m_selection;
    else if (!m_hits.empty())
        keep = m_hits.front().id();
    emit hitsChanged();
    setSelection(keep);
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
