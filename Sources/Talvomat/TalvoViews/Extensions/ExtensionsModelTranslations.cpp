// The Polish descriptions queue of ExtensionsModel: items gathered for 0.4 s,
// sent in batches of at most 20 to `claude -p --model haiku` with no tools,
// no settings and no MCP servers (the descriptions are third-party text going
// into a prompt), at most two runs at once; answers go into the cache file.

#include "TalvoViews/Extensions/ExtensionsModel.h"

#include "TalvoViews/Extensions/ClaudeCLI.h"

#include "TalvoCore/Writer/WriterPrompt.h"

#include <QPointer>
#include <QTimer>

namespace {

constexpr std::size_t kBatchSize = 20;
constexpr int kRunsAtOnce = 2;
const char* const kTranslatorPrompt
    = "Tłumaczysz opisy narzędzi na prosty, naturalny polski. Odpowiadasz wyłącznie obiektem JSON.";

} // namespace

// Waiting and running items are told apart by id alone: a second request under the same id is
// dropped, even when its description differs.
void ExtensionsModel::enqueue(const TranslationItem& item)
{
    if (m_translating.contains(item.id))
        return;
    if (std::any_of(m_pending.begin(), m_pending.end(), [&](const TranslationItem& p) { return p.id == item.id; }))
        return;
    m_pending.push_back(item);
    // Starting a running QTimer restarts it, so each new item postpones the flush and a burst ends
    // up in shared batches.
    m_flushTimer->start();
}

void ExtensionsModel::want(const SkillCandidate& candidate)
{
    if (candidate.description.empty() || skillPolish(candidate.name, candidate.description))
        return;
    // The id must match the key skillPolish() looks up. A candidate and an installed skill of the
    // same name share it, so they are queued once.
    enqueue({"skill:" + candidate.name, "skill", candidate.name, candidate.description});
}

void ExtensionsModel::want(const SkillInfo& skill)
{
    if (skill.description.empty() || skillPolish(skill.name, skill.description))
        return;
    enqueue({"skill:" + skill.name, "skill", skill.name, skill.description});
}

void ExtensionsModel::translateVisible()
{
    ++m_translateVisibleCount;
    if (m_selectedPlugin) {
        // The selected id may no longer be in the catalogue; then there is nothing to translate.
        if (auto index = pluginIndex(*m_selectedPlugin)) {
            const PluginEntry& entry = m_plugins[*index];
            if (!entry.description.empty() && !pluginPolish(*index))
                enqueue({entry.pluginID, "wtyczka", entry.name, entry.description});
        }
    }
    if (m_tab == Tab::Skille)
        for (const auto& skill : m_skills)
            want(skill);
}

// Fills the free run slots from the front of the queue. With 45 items and no run active, two
// batches of 20 start and 5 stay until a finished run calls this again.
void ExtensionsModel::flush()
{
    while (m_running < kRunsAtOnce && !m_pending.empty()) {
        const std::size_t take = std::min(kBatchSize, m_pending.size());
        std::vector<TranslationItem> batch(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(take));
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(take));
        translate(std::move(batch));
    }
}

void ExtensionsModel::setTranslating(const std::vector<TranslationItem>& batch, bool on)
{
    bool changed = false;
    // Insert and erase report whether the set really changed, so a batch emits one signal at most.
    for (const auto& item : batch)
        changed |= on ? m_translating.insert(item.id).second : m_translating.erase(item.id) > 0;
    if (changed)
        emit translatingChanged();
}

void ExtensionsModel::translate(std::vector<TranslationItem> batch)
{
    // Returning before the marks and the counter are touched drops the batch, and the loop in
    // flush() still ends because the queue has shrunk.
    if (m_translationOff)
        return; // `claude` is not installed: nothing to ask
    setTranslating(batch, true);
    ++m_running;
    // The model may be destroyed while the command runs; the callback then finds a null pointer
    // and leaves.
    QPointer<ExtensionsModel> self(this);
    ClaudeCLI::run(TalvoCore::Writer::WriterPrompt::arguments("haiku", kTranslatorPrompt), plainEnvironment(),
                   PolishDescriptions::prompt(batch), [self, batch](const CLIResult& result) {
                       if (!self)
                           return;
                       // Marks and counter are undone before either branch calls flush(), which
                       // would otherwise count this run as still taking a slot.
                       self->setTranslating(batch, false);
                       --self->m_running;
                       if (!result.ok) {
                           // Status 127 is the shell convention for a command not found. After
                           // other failures the batch is not queued again here, but its ids are
                           // free for a later request.
                           if (!result.crashed && result.status == 127) {
                               self->m_translationOff = true;
                               self->m_pending.clear();
                           }
                           self->flush();
                           return;
                       }
                       std::set<std::string> stored;
                       for (const auto& [number, text] : PolishDescriptions::parseAnswer(result.out.toStdString())) {
                           // Answers are numbered from 1: in a batch of 5, number 3 means
                           // batch[2], while 0 and 6 are skipped.
                           if (number < 1 || number > std::int64_t(batch.size()))
                               continue;
                           const TranslationItem& item = batch[std::size_t(number - 1)];
                           self->m_polish.store(item.id, item.description, text);
                           stored.insert(item.id);
                       }
                       self->m_polish.save(self->m_polishPath.toStdString());
                       if (!stored.empty()) {
                           self->refreshSearchRows(stored);
                           emit self->polishChanged();
                       }
                       self->flush();
                   });
}
