/*
 * Drives the extensions window's data: it runs `claude plugin` commands, parses what they print
 * and emits a signal for what changed. Plugin rows are addressed by their index in m_plugins, and
 * m_keys, m_index, m_positions and m_visible all rely on that numbering, so applyListing() renews
 * them together. Plugin actions do not edit rows themselves; on success they ask for a new
 * listing. The listing is parsed on a pool thread and comes back to the GUI thread through a
 * queued call.
 */
#include "TalvoViews/Extensions/ExtensionsModel.h"

#include "TalvoViews/Extensions/ClaudeCLI.h"

#include "TalvoCore/Claude/BridgePaths.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoCore/Text/Unicode.h"
#include "TalvoCore/Workspace/SessionLauncher.h"

#include <QPointer>
#include <QThreadPool>
#include <QTimer>

using TalvoCore::Plugins::PluginCatalog::matching;
using TalvoCore::Plugins::PluginCatalog::searchIndex;

namespace {

constexpr const char* kConfigVariable = "TALVOMAT_CLAUDE_CONFIG";
constexpr int kDetailsAtOnce = 2;

// The part of an id before "@", for messages: "foo@market" gives "foo" and "@a@b" gives "a". An id
// without "@", or made of nothing else, is returned whole.
QString displayName(const std::string& id)
{
    const auto at = id.find('@');
    if (at == 0) {
        // "@x…": the first non-empty piece.
        const auto rest = id.find_first_not_of('@');
        if (rest == std::string::npos)
            return QString::fromStdString(id);
        const auto end = id.find('@', rest);
        return QString::fromStdString(id.substr(rest, end == std::string::npos ? std::string::npos : end - rest));
    }
    return QString::fromStdString(at == std::string::npos ? id : id.substr(0, at));
}

// Looks only in the process's own environment; a variable of that name supplied by
// m_baseEnvironment is not seen here.
std::optional<std::string> processVariable(const char* name)
{
    const auto environment = TalvoCore::Support::currentEnvironment();
    if (auto found = environment.find(name); found != environment.end())
        return found->second;
    return std::nullopt;
}

} // namespace

// The outcome of one listing run, carried to applyListing(). The two vectors run in parallel,
// keys[i] belonging to rows[i]; on a failed run both are empty and `failure` holds the message.
struct ExtensionsModel::Listing {
    std::int64_t generation = 0;
    bool ok = false;
    QString failure;
    std::vector<PluginEntry> rows;
    std::vector<std::string> keys;
};

ExtensionsModel::ExtensionsModel(std::function<Environment()> baseEnvironment, QObject* parent)
    : QObject(parent)
    , m_baseEnvironment(std::move(baseEnvironment))
    , m_pool(new QThreadPool(this))
    , m_flushTimer(new QTimer(this))
{
    m_pool->setMaxThreadCount(2);
    const Environment plain = plainEnvironment();
    // The process's own variable wins over CLAUDE_CONFIG_DIR. cliEnvironment() gives it the same
    // priority, so that the skill store and the `claude` runs look at the same folder.
    std::optional<std::string> configDir = processVariable(kConfigVariable);
    // Claude Code reads an empty CLAUDE_CONFIG_DIR as none, and its home is
    // $HOME, not the passwd entry's.
    if (!configDir)
        if (auto found = plain.find("CLAUDE_CONFIG_DIR"); found != plain.end() && !found->second.empty())
            configDir = found->second;
    m_store = SkillStore::standard(TalvoCore::Support::userHomeFolder(), configDir);
    m_polishPath = QString::fromStdString(TalvoCore::Claude::BridgePaths::supportDirectory()) + QStringLiteral("/opisy-pl.json");
    m_polish = PolishDescriptions::load(m_polishPath.toStdString());

    // Being single-shot, the timer fires once, 400 ms after its latest start, so several starts in
    // quick succession lead to one flush().
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(400);
    connect(m_flushTimer, &QTimer::timeout, this, &ExtensionsModel::flush);
}

ExtensionsModel::~ExtensionsModel()
{
    removePreparedFolders();
    // Preparations still running finish into nothing: their guard is gone.
    m_pool->clear();
    // clear() has dropped the tasks that had not started, so this waits only for those already
    // running.
    m_pool->waitForDone();
}

// Layers the base environment over the process's own, so a name found in both takes the base's
// value. The filter runs last and therefore also sees the variables that the base brought in.
ExtensionsModel::Environment ExtensionsModel::plainEnvironment() const
{
    Environment environment = TalvoCore::Support::currentEnvironment();
    if (m_baseEnvironment)
        for (const auto& [name, value] : m_baseEnvironment())
            environment[name] = value;
    return TalvoCore::Workspace::SessionLauncher::withoutClaudeVariables(std::move(environment));
}

ExtensionsModel::Environment ExtensionsModel::cliEnvironment() const
{
    Environment environment = plainEnvironment();
    // Set after plainEnvironment() has done its filtering, so this value replaces any
    // CLAUDE_CONFIG_DIR left there.
    if (auto config = processVariable(kConfigVariable))
        environment["CLAUDE_CONFIG_DIR"] = *config;
    // No git inside `claude plugin install` may wait for a password.
    environment["GIT_TERMINAL_PROMPT"] = "0";
    return environment;
}

// ---- Fields -----------------------------------------------------------------

void ExtensionsModel::setTab(Tab tab)
{
    // An unchanged value emits nothing, here and in the setters below. A view that writes back the
    // value a signal has just told it therefore ends the exchange instead of looping.
    if (tab == m_tab)
        return;
    m_tab = tab;
    emit tabChanged();
}

void ExtensionsModel::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    // Done before the signal, so a listener of queryChanged already finds the rows that fit the
    // new query.
    rebuildVisible();
    emit queryChanged();
}

void ExtensionsModel::setPluginFilter(PluginFilter filter)
{
    if (filter == m_pluginFilter)
        return;
    m_pluginFilter = filter;
    rebuildVisible();
    emit pluginFilterChanged();
}

void ExtensionsModel::setSelectedPlugin(const std::optional<std::string>& id)
{
    if (id == m_selectedPlugin)
        return;
    m_selectedPlugin = id;
    emit selectedPluginChanged();
}

void ExtensionsModel::setSkills(std::vector<SkillInfo> skills)
{
    if (skills == m_skills)
        return;
    m_skills = std::move(skills);
    emit skillsChanged();
}

void ExtensionsModel::setSelectedSkill(const std::optional<std::string>& name)
{
    if (name == m_selectedSkill)
        return;
    m_selectedSkill = name;
    emit selectedSkillChanged();
}

void ExtensionsModel::setNewMarketplace(const QString& text)
{
    if (text == m_newMarketplace)
        return;
    m_newMarketplace = text;
    emit newMarketplaceChanged();
}

void ExtensionsModel::setSkillSource(const QString& text)
{
    if (text == m_skillSource)
        return;
    m_skillSource = text;
    emit skillSourceChanged();
}

void ExtensionsModel::setMessage(const std::optional<QString>& message)
{
    if (message == m_message)
        return;
    m_message = message;
    emit messageChanged();
}

void ExtensionsModel::setCandidates(std::vector<SkillCandidate> candidates)
{
    if (candidates == m_candidates)
        return;
    m_candidates = std::move(candidates);
    // An empty list means the review is over, so the folders prepared for it go before the
    // listeners are told. A new list that is not empty leaves them in place.
    if (m_candidates.empty())
        removePreparedFolders();
    emit candidatesChanged();
}

void ExtensionsModel::setChosen(std::set<std::string> chosen)
{
    if (chosen == m_chosen)
        return;
    m_chosen = std::move(chosen);
    emit chosenChanged();
}

void ExtensionsModel::toggleChosen(const std::string& path)
{
    auto chosen = m_chosen;
    const auto refused = std::find_if(m_candidates.begin(), m_candidates.end(), [&](const SkillCandidate& candidate) {
        return candidate.path == path && !candidate.refusal.empty();
    });
    // erase() returns 1 for a path that was ticked, which unticks it and skips the rest. Otherwise
    // the path is added, unless its candidate is refused. With {a, b} chosen, toggling a leaves
    // {b}, and toggling it again restores {a, b}.
    if (!chosen.erase(path) && refused == m_candidates.end())
        chosen.insert(path);
    setChosen(std::move(chosen));
}

// The keys form a set and are not counted: switching one on twice and off once leaves it off. Only
// a real change is announced.
void ExtensionsModel::setBusy(const std::string& key, bool on)
{
    const bool changed = on ? m_busy.insert(key).second : m_busy.erase(key) > 0;
    if (!changed)
        return;
    emit busyChanged();
    // Plugin ids share the set with other keys, such as "marketplace" and those starting with
    // "mp:". Only a key that names a listed plugin has a row to repaint.
    if (auto index = pluginIndex(key))
        emit pluginRowChanged(*index);
}

// ---- Messages -----------------------------------------------------------------

QString ExtensionsModel::shortText(const QString& text)
{
    // Trimmed first, so blank lines at the start do not use up the three lines kept. "a", "b",
    // "c", "d" on separate lines become "a b c", which is then cut to 300 characters; a text with
    // nothing in it gives the general failure message.
    const std::string trimmed = TalvoCore::Text::trimWhitespaceAndNewlines(text.toStdString());
    std::string joined;
    int taken = 0;
    for (const std::string& line : TalvoCore::Text::splitLines(trimmed)) {
        if (taken == 3)
            break;
        if (taken++)
            joined += ' ';
        joined += line;
    }
    if (joined.empty())
        return QStringLiteral("nie udało się");
    return QString::fromStdString(TalvoCore::Text::prefixCharacters(joined, 300));
}

QString ExtensionsModel::failureText(const CLIResult& result, bool errorOnly)
{
    // 127 is the status with which env reports that it found no such command. A crashed run is
    // excluded because its status is a signal's number instead.
    if (!result.crashed && result.status == 127)
        return QStringLiteral("Nie znaleziono polecenia claude (zainstaluj Claude Code).");
    // Standard output is the fallback for commands that print their error there. With errorOnly it
    // is never shown; the listing asks for this, since its output is JSON.
    if (errorOnly || !result.err.trimmed().isEmpty())
        return shortText(result.err);
    return shortText(result.out);
}

// Besides answering, a refusal leaves a message for the user. Callers ask before they mark
// anything busy, because after a refusal no run follows whose completion could clear the mark.
bool ExtensionsModel::acceptArgument(const std::string& value)
{
    // Names come from third-party listings; `claude` would read "-x" as an option.
    if (!value.starts_with('-'))
        return true;
    setMessage(QStringLiteral("Pominięto „%1” — nazwa nie może zaczynać się od „-”.").arg(QString::fromStdString(value)));
    return false;
}

// ---- Catalogue ------------------------------------------------------------------

void ExtensionsModel::reloadPlugins()
{
    // Each call takes the next number, and a result is used only while its number is still the
    // latest. If run 2 starts before run 1 has ended, run 1 still finishes, but its result is
    // dropped and the loading flag stays on for run 2.
    const std::int64_t generation = ++m_listingGeneration;
    if (!m_loadingPlugins) {
        m_loadingPlugins = true;
        emit loadingPluginsChanged();
    }
    // The process belongs to the application, not to this model, so its completion can arrive
    // after the model is gone; the guard is then null. The other runs below use the same pattern.
    QPointer<ExtensionsModel> self(this);
    ClaudeCLI::run({"plugin", "list", "--json", "--available"}, cliEnvironment(), std::nullopt,
                   [self, generation](const CLIResult& result) {
                       if (!self || generation != self->m_listingGeneration)
                           return; // a newer listing is running or done
                       if (!result.ok) {
                           // A failure takes the same way through applyListing(), so the loading
                           // flag is cleared in one place.
                           Listing listing;
                           listing.generation = generation;
                           listing.failure = QStringLiteral("Lista wtyczek: ") + failureText(result, true);
                           self->applyListing(std::move(listing));
                           return;
                       }
                       // Megabytes of JSON and a manifest read per plugin: not on the GUI thread.
                       self->m_pool->start([self, generation, out = result.out] {
                           // The worker fills only its own Listing. The model's fields are written
                           // later, in applyListing(), on the GUI thread.
                           Listing listing;
                           listing.generation = generation;
                           listing.ok = true;
                           listing.rows = TalvoCore::Plugins::PluginCatalog::parse(out.toStdString());
                           listing.keys.reserve(listing.rows.size());
                           for (const auto& row : listing.rows)
                               listing.keys.push_back(PolishDescriptions::key(row.pluginID, row.description));
                           QMetaObject::invokeMethod(
                               self.data(),
                               [self, listing = std::move(listing)]() mutable {
                                   if (self)
                                       self->applyListing(std::move(listing));
                               },
                               Qt::QueuedConnection);
                       });
                   });
}

void ExtensionsModel::applyListing(Listing listing)
{
    // Checked a second time because another reload may have begun while the worker was parsing.
    if (listing.generation != m_listingGeneration)
        return;
    m_loadingPlugins = false;
    // A failed listing leaves the earlier rows, index and counts as they were and only sets the
    // message.
    if (listing.ok) {
        m_plugins = std::move(listing.rows);
        m_keys = std::move(listing.keys);
        m_positions.clear();
        m_polishTexts.clear();
        m_installedCount = 0;
        for (std::size_t i = 0; i < m_plugins.size(); ++i) {
            // An id may occur on more than one row, so each id keeps all its positions: one found
            // at rows 0 and 3 maps to {0, 3}.
            m_positions[m_plugins[i].pluginID].push_back(i);
            if (m_plugins[i].installed)
                ++m_installedCount;
            if (auto found = m_polish.items.find(m_keys[i]); found != m_polish.items.end())
                m_polishTexts[m_plugins[i].pluginID] = found->second;
        }
        // Needs the complete m_polishTexts, and must precede rebuildVisible(), which searches this
        // index.
        m_index = searchIndex(m_plugins, m_polishTexts);
        rebuildVisible();
        // m_visible holds indexes and can come out equal although the rows behind them are new.
        // rebuildVisible() then stays silent, and this signal is what tells the views.
        emit pluginsChanged();
    } else {
        setMessage(listing.failure);
    }
    emit loadingPluginsChanged();
    translateVisible();
    // Runs after a failed listing too. Only successful details are stored, so an installed plugin
    // whose details could not be read is asked about again here.
    for (const auto& row : m_plugins)
        if (row.installed && !m_details.contains(row.pluginID))
            loadDetails(row.pluginID);
}

void ExtensionsModel::rebuildVisible()
{
    std::vector<std::size_t> visible;
    const std::string query = m_query.toStdString();
    // The search comes first and the filter thins out its result in the same order: if rows 0, 2
    // and 5 match and only 2 and 5 are installed, the filter for installed plugins leaves 2 and 5.
    for (std::size_t i : matching(m_index, query))
        if (m_pluginFilter == PluginFilter::Wszystkie || m_plugins[i].installed)
            visible.push_back(i);
    if (visible == m_visible)
        return;
    m_visible = std::move(visible);
    emit visiblePluginsChanged();
}

// Brings newly translated plugins into the search index without building it again for the whole
// catalogue. Ids that are not listed, or have no translation yet, are passed over.
void ExtensionsModel::refreshSearchRows(const std::set<std::string>& ids)
{
    bool any = false;
    for (const auto& id : ids) {
        auto found = m_positions.find(id);
        if (found == m_positions.end())
            continue;
        for (std::size_t i : found->second) {
            auto text = pluginPolish(i);
            if (!text)
                continue;
            m_polishTexts[id] = *text;
            // An index made from one row holds one text, which replaces the text at position i.
            // The translation has to be in m_polishTexts by now, since searchIndex() reads it from
            // there.
            m_index.texts[i] = searchIndex({m_plugins[i]}, m_polishTexts).texts.front();
            any = true;
            emit pluginRowChanged(i);
        }
    }
    // New texts matter only to a running search; with a blank query the visible list is left as it
    // is.
    if (any && !m_query.trimmed().isEmpty())
        rebuildVisible();
}

// Returns copies, so the caller may keep them after a later listing has replaced m_plugins.
std::vector<ExtensionsModel::PluginEntry> ExtensionsModel::visiblePlugins() const
{
    std::vector<PluginEntry> rows;
    rows.reserve(m_visible.size());
    for (std::size_t i : m_visible)
        rows.push_back(m_plugins[i]);
    return rows;
}

// When several rows carry the id, the first one stands for it.
std::optional<std::size_t> ExtensionsModel::pluginIndex(const std::string& id) const
{
    auto found = m_positions.find(id);
    if (found == m_positions.end() || found->second.empty())
        return std::nullopt;
    return found->second.front();
}

// Looks up the key that was computed with the listing, so asking about a row computes none. An
// index out of range and a row without a translation both give nullopt.
std::optional<std::string> ExtensionsModel::pluginPolish(std::size_t index) const
{
    if (index >= m_keys.size())
        return std::nullopt;
    auto found = m_polish.items.find(m_keys[index]);
    if (found == m_polish.items.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> ExtensionsModel::pluginPolish(const PluginEntry& entry) const
{
    return m_polish.text(entry.pluginID, entry.description);
}

// Counts all listed rows of the marketplace, installed or not, whatever the query and filter are.
int ExtensionsModel::pluginCount(const std::string& marketplace) const
{
    return int(std::count_if(m_plugins.begin(), m_plugins.end(),
                             [&](const PluginEntry& row) { return row.marketplace == marketplace; }));
}

// ---- Details ---------------------------------------------------------------------

void ExtensionsModel::loadDetails(const std::string& id)
{
    // m_detailsInFlight covers ids that wait as well as ids being read, so a second request for
    // either is dropped. Once a run has ended, the same id may be asked for again.
    if (m_detailsInFlight.contains(id) || !acceptArgument(id))
        return;
    m_detailsInFlight.insert(id);
    m_detailsQueue.push_back(id);
    startDetails();
}

void ExtensionsModel::startDetails()
{
    // Keeps at most two runs going: of five queued ids two start now, and each run that ends calls
    // this method again to start the next. The completions are queued, so none of them can run
    // inside this loop.
    while (m_detailsRunning < kDetailsAtOnce && !m_detailsQueue.empty()) {
        // Has to be a copy, because pop_front() destroys the element.
        const std::string id = m_detailsQueue.front();
        m_detailsQueue.pop_front();
        ++m_detailsRunning;
        QPointer<ExtensionsModel> self(this);
        ClaudeCLI::run({"plugin", "details", id}, cliEnvironment(), std::nullopt, [self, id](const CLIResult& result) {
            if (!self)
                return;
            // The slot and the id are released after a failure as well; otherwise two failed runs
            // would stop the queue for good.
            --self->m_detailsRunning;
            self->m_detailsInFlight.erase(id);
            if (result.ok) {
                self->m_details[id] = PluginDetails::parse(result.out.toStdString());
                emit self->detailsChanged();
            }
            self->startDetails();
        });
    }
}

// ---- Plugin actions ------------------------------------------------------------------

void ExtensionsModel::plugin(const std::string& id, const QString& action)
{
    // Maps an action to its command words and to the word for its success message. The empty
    // string at index 2 is the place for the plugin id, so a new entry has to keep it there:
    // "install" with "x@m" runs "plugin install x@m --scope user".
    static const std::map<QString, std::pair<std::vector<std::string>, QString>> kActions = {
        {QStringLiteral("install"), {{"plugin", "install", "", "--scope", "user"}, QStringLiteral("zainstalowana")}},
        {QStringLiteral("uninstall"), {{"plugin", "uninstall", ""}, QStringLiteral("odinstalowana")}},
        {QStringLiteral("enable"), {{"plugin", "enable", ""}, QStringLiteral("włączona")}},
        {QStringLiteral("disable"), {{"plugin", "disable", ""}, QStringLiteral("wyłączona")}},
        {QStringLiteral("update"), {{"plugin", "update", ""}, QStringLiteral("zaktualizowana")}},
    };
    // An unknown action is ignored without a message, and nothing is marked busy.
    auto found = kActions.find(action);
    if (found == kActions.end() || !acceptArgument(id))
        return;
    std::vector<std::string> words = found->second.first;
    words[2] = id;
    const QString verb = found->second.second;
    setBusy(id, true);
    QPointer<ExtensionsModel> self(this);
    ClaudeCLI::run(words, cliEnvironment(), std::nullopt, [self, id, action, verb](const CLIResult& result) {
        if (!self)
            return;
        // Cleared before the outcome is examined, so a failed action does not leave its row busy.
        self->setBusy(id, false);
        const QString name = displayName(id);
        if (!result.ok) {
            self->setMessage(name + QStringLiteral(": ") + failureText(result));
            return;
        }
        self->setMessage(QStringLiteral("Wtyczka %1 %2. Działa w nowych sesjach Claude (w trwającej: /reload-plugins).")
                             .arg(name, verb));
        // applyListing() skips plugins whose details are already stored, so without this a later
        // installation of the same plugin would show the old ones.
        if (action == QLatin1String("uninstall") && self->m_details.erase(id))
            emit self->detailsChanged();
        // The rows still show the state before the action; the new listing brings what `claude`
        // reports now.
        self->reloadPlugins();
        self->setSkills(self->m_store.list());
        self->translateVisible();
    });
}

// ---- Marketplaces ------------------------------------------------------------------------

void ExtensionsModel::reloadMarketplaces()
{
    QPointer<ExtensionsModel> self(this);
    ClaudeCLI::run({"plugin", "marketplace", "list", "--json"}, cliEnvironment(), std::nullopt,
                   [self](const CLIResult& result) {
                       // This refresh fails quietly: a failed run, output that is not a JSON
                       // array, or a single element that is not an object leaves the previous list
                       // untouched and sets no message.
                       if (!self || !result.ok)
                           return;
                       auto parsed = TalvoCore::Json::parse(result.out.toStdString());
                       if (!parsed || !parsed->is_array())
                           return;
                       std::vector<Marketplace> rows;
                       for (const auto& element : *parsed) {
                           if (!element.is_object())
                               return;
                           Marketplace row;
                           row.name = TalvoCore::Json::string(element, "name").value_or("?");
                           // The first of these keys that holds a string becomes the source, so an
                           // entry with both "repo" and "url" shows its "repo". With none of them
                           // the source stays empty.
                           for (const char* key : {"repo", "url", "path", "source"})
                               if (auto text = TalvoCore::Json::string(element, key)) {
                                   row.source = *text;
                                   break;
                               }
                           rows.push_back(std::move(row));
                       }
                       if (rows == self->m_marketplaces)
                           return;
                       self->m_marketplaces = std::move(rows);
                       emit self->marketplacesChanged();
                   });
}

void ExtensionsModel::addMarketplace()
{
    const std::string source = TalvoCore::Text::trimWhitespaceAndNewlines(m_newMarketplace.toStdString());
    // Blank input is dropped silently, while a source starting with "-" is refused with a message.
    if (source.empty() || !acceptArgument(source))
        return;
    setBusy("marketplace", true);
    QPointer<ExtensionsModel> self(this);
    ClaudeCLI::run({"plugin", "marketplace", "add", source}, cliEnvironment(), std::nullopt,
                   [self](const CLIResult& result) {
                       if (!self)
                           return;
                       self->setBusy("marketplace", false);
                       if (!result.ok) {
                           self->setMessage(QStringLiteral("Marketplace: ") + failureText(result));
                           return;
                       }
                       self->setMessage(QStringLiteral("Dodano marketplace — jego wtyczki są w zakładce Wtyczki."));
                       // Emptied only after success; a source that failed stays in the field to be
                       // corrected.
                       self->setNewMarketplace(QString());
                       self->reloadMarketplaces();
                       self->reloadPlugins();
                   });
}

void ExtensionsModel::marketplace(const std::string& name, const QString& action)
{
    if (!acceptArgument(name))
        return;
    // Any action other than "remove" runs "update".
    const bool remove = action == QLatin1String("remove");
    // The prefix keeps this key apart from the plain "marketplace" that addMarketplace() uses, so
    // each marketplace is busy by itself: "tools" gives "mp:tools".
    const std::string key = "mp:" + name;
    setBusy(key, true);
    QPointer<ExtensionsModel> self(this);
    ClaudeCLI::run({"plugin", "marketplace", remove ? "remove" : "update", name}, cliEnvironment(), std::nullopt,
                   [self, key, name, remove](const CLIResult& result) {
                       if (!self)
                           return;
                       self->setBusy(key, false);
                       const QString shown = QString::fromStdString(name);
                       if (!result.ok)
                           self->setMessage(failureText(result));
                       else if (remove)
                           self->setMessage(QStringLiteral("Usunięto marketplace %1.").arg(shown));
                       else
                           self->setMessage(QStringLiteral("Odświeżono %1.").arg(shown));
                       // Both lists are read again even after a failure, unlike in
                       // addMarketplace(), which returns before its reloads.
                       self->reloadMarketplaces();
                       self->reloadPlugins();
                   });
}
