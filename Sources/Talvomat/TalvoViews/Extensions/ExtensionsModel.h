#pragma once

// The one state object of the "Rozszerzenia Claude" window: the plugin
// catalogue, marketplaces and skills, the running actions, the banner message
// and the queue of Polish translations. GUI thread only; every field has its
// own change signal, emitted only on a real change. Plugins and marketplaces
// change only through `claude plugin …` (ClaudeCLI); skills are folders
// handled by the core's SkillStore.
//
// Commands run in an environment built at each call from the process's own,
// overlaid by the session environment the shell hands in (read through a
// function, so a login-shell PATH that arrived after the window was made is
// used), without the variables that mark a running Claude session. Plugin
// commands also get CLAUDE_CONFIG_DIR from TALVOMAT_CLAUDE_CONFIG when the
// process has it; translation runs do not.
//
// Ordering: only the newest catalogue listing is applied (an older one that
// ends later would put back a plugin just installed); the loading flag stays
// on until the newest ends. Composition ("details") runs go through a small
// queue, two at a time, each plugin once while its run is in flight.
// Translations are gathered for 0.4 s into batches of at most 20, two runs at
// a time; after `claude` turned out to be missing, translation stops for the
// life of the model.

#include "TalvoCore/Plugins/PluginCatalog.h"
#include "TalvoCore/Plugins/PluginDetails.h"
#include "TalvoCore/Plugins/PolishDescriptions.h"
#include "TalvoCore/Skills/SkillStore.h"
#include "TalvoCore/Support/Environment.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QThreadPool;
class QTimer;
struct CLIResult;

class ExtensionsModel : public QObject {
    Q_OBJECT
public:
    using Environment = TalvoCore::Support::Environment;
    using PluginEntry = TalvoCore::Plugins::PluginEntry;
    using PluginDetails = TalvoCore::Plugins::PluginDetails;
    using PolishDescriptions = TalvoCore::Plugins::PolishDescriptions;
    using TranslationItem = TalvoCore::Plugins::PolishDescriptions::Item;
    using SkillInfo = TalvoCore::Skills::SkillInfo;
    using SkillCandidate = TalvoCore::Skills::SkillCandidate;
    using SkillStore = TalvoCore::Skills::SkillStore;

    enum class Tab { Wtyczki, Skille, Marketplace };
    enum class PluginFilter { Wszystkie, Zainstalowane };
    struct Marketplace {
        std::string name;
        std::string source;
        bool operator==(const Marketplace&) const = default;
    };

    /// `baseEnvironment` is asked at every command.
    explicit ExtensionsModel(std::function<Environment()> baseEnvironment, QObject* parent = nullptr);
    ~ExtensionsModel() override;

    // Observed fields.
    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    PluginFilter pluginFilter() const { return m_pluginFilter; }
    void setPluginFilter(PluginFilter filter);
    const std::vector<PluginEntry>& plugins() const { return m_plugins; }
    bool loadingPlugins() const { return m_loadingPlugins; }
    const std::optional<std::string>& selectedPlugin() const { return m_selectedPlugin; }
    void setSelectedPlugin(const std::optional<std::string>& id);
    const std::map<std::string, PluginDetails>& details() const { return m_details; }
    const std::set<std::string>& busy() const { return m_busy; }
    bool isBusy(const std::string& key) const { return m_busy.contains(key); }
    const std::vector<SkillInfo>& skills() const { return m_skills; }
    void setSkills(std::vector<SkillInfo> skills);
    const std::optional<std::string>& selectedSkill() const { return m_selectedSkill; }
    void setSelectedSkill(const std::optional<std::string>& name);
    const std::vector<Marketplace>& marketplaces() const { return m_marketplaces; }
    const QString& newMarketplace() const { return m_newMarketplace; }
    void setNewMarketplace(const QString& text);
    const QString& skillSource() const { return m_skillSource; }
    void setSkillSource(const QString& text);
    const std::optional<QString>& message() const { return m_message; }
    void setMessage(const std::optional<QString>& message);
    const std::vector<SkillCandidate>& candidates() const { return m_candidates; }
    void setCandidates(std::vector<SkillCandidate> candidates);
    const std::set<std::string>& chosen() const { return m_chosen; }
    void setChosen(std::set<std::string> chosen);
    /// Ticks or unticks one candidate (by its path).
    void toggleChosen(const std::string& path);
    const PolishDescriptions& polish() const { return m_polish; }
    const std::set<std::string>& translating() const { return m_translating; }

    // Not observed.
    const SkillStore& store() const { return m_store; }
    /// The environment of `claude plugin …` commands, as of now.
    Environment cliEnvironment() const;
    /// The environment of translation runs, as of now.
    Environment plainEnvironment() const;
    QString polishPath() const { return m_polishPath; }

    // Plugins and marketplaces.
    void reloadPlugins();
    void loadDetails(const std::string& id);
    /// "install", "uninstall", "enable", "disable" or "update"; any other action does nothing.
    void plugin(const std::string& id, const QString& action);
    void reloadMarketplaces();
    void addMarketplace();
    /// "remove" removes, any other action refreshes.
    void marketplace(const std::string& name, const QString& action);

    /// Positions in plugins() of the rows the list shows (filter and query),
    /// kept between keystrokes.
    const std::vector<std::size_t>& visibleIndices() const { return m_visible; }
    std::vector<PluginEntry> visiblePlugins() const;
    /// Polish text by plugin id, for the plugins that have one.
    const std::map<std::string, std::string>& polishTexts() const { return m_polishTexts; }
    int installedCount() const { return m_installedCount; }
    /// Catalogue entries of one marketplace.
    int pluginCount(const std::string& marketplace) const;
    std::optional<std::size_t> pluginIndex(const std::string& id) const;
    /// The cached Polish text of plugins()[index].
    std::optional<std::string> pluginPolish(std::size_t index) const;
    std::optional<std::string> pluginPolish(const PluginEntry& entry) const;

    /// Command output for a message: trimmed, its first three non-empty lines
    /// joined with spaces, at most 300 characters; "nie udało się" when empty.
    static QString shortText(const QString& text);

    // Skills.
    void setSkill(const SkillInfo& skill, bool enabled);
    void removeSkill(const SkillInfo& skill);
    std::vector<SkillInfo> visibleSkills() const;
    std::optional<std::string> skillPolish(const std::string& name, const std::string& description) const;
    /// Finds the skills in a GitHub repository, a folder or a ZIP file in the
    /// background and offers them in `candidates`.
    void prepare(const QString& source);
    /// Installs the chosen candidates on the background pool and ends the
    /// review; busy with kInstallingSkills until the result (the message, the
    /// new list) is here. Ignored while an install runs.
    void installChosen();
    static constexpr const char* kInstallingSkills = "skill-instalacja";

    // Translations.
    void enqueue(const TranslationItem& item);
    void want(const SkillCandidate& candidate);
    void want(const SkillInfo& skill);
    void translateVisible();
    int runningTranslations() const { return m_running; }
    std::size_t pendingTranslations() const { return m_pending.size(); }
    /// How often translateVisible() ran (the views' tests count it).
    int translateVisibleCount() const { return m_translateVisibleCount; }

    /// The trash used for skills (tests record); empty: the freedesktop trash.
    TalvoCore::Skills::TrashFunction moveToTrash;

signals:
    void tabChanged();
    void queryChanged();
    void pluginFilterChanged();
    void pluginsChanged();
    void loadingPluginsChanged();
    void selectedPluginChanged();
    void detailsChanged();
    void busyChanged();
    void skillsChanged();
    void selectedSkillChanged();
    void marketplacesChanged();
    void newMarketplaceChanged();
    void skillSourceChanged();
    void messageChanged();
    void candidatesChanged();
    void chosenChanged();
    void polishChanged();
    void translatingChanged();
    /// visibleIndices() changed (catalogue, filter, query or a new Polish text).
    void visiblePluginsChanged();
    /// The row of `index` in plugins() shows something new (busy, Polish text).
    void pluginRowChanged(std::size_t index);

private:
    struct Listing;
    void applyListing(Listing listing);
    void rebuildVisible();
    void refreshSearchRows(const std::set<std::string>& ids);
    void setBusy(const std::string& key, bool on);
    void setTranslating(const std::vector<TranslationItem>& batch, bool on);
    void startDetails();
    void flush();
    void translate(std::vector<TranslationItem> batch);
    /// short() of err, else out; the install hint when `claude` is missing.
    static QString failureText(const CLIResult& result, bool errorOnly = false);
    /// False (with a message) for a value `claude` would read as an option.
    bool acceptArgument(const std::string& value);
    void removePreparedFolders();
    void afterSkillChange();

    std::function<Environment()> m_baseEnvironment;
    SkillStore m_store;
    QString m_polishPath;
    QThreadPool* m_pool;

    Tab m_tab = Tab::Wtyczki;
    QString m_query;
    PluginFilter m_pluginFilter = PluginFilter::Wszystkie;
    std::vector<PluginEntry> m_plugins;
    bool m_loadingPlugins = false;
    std::optional<std::string> m_selectedPlugin;
    std::map<std::string, PluginDetails> m_details;
    std::set<std::string> m_busy;
    std::vector<SkillInfo> m_skills;
    std::optional<std::string> m_selectedSkill;
    std::vector<Marketplace> m_marketplaces;
    QString m_newMarketplace;
    QString m_skillSource;
    std::optional<QString> m_message;
    std::vector<SkillCandidate> m_candidates;
    std::set<std::string> m_chosen;
    PolishDescriptions m_polish;
    std::set<std::string> m_translating;

    // Kept with the catalogue, so a keystroke only searches.
    std::vector<std::string> m_keys;
    TalvoCore::Plugins::PluginCatalog::SearchIndex m_index;
    std::map<std::string, std::vector<std::size_t>> m_positions;
    std::map<std::string, std::string> m_polishTexts;
    std::vector<std::size_t> m_visible;
    int m_installedCount = 0;

    std::int64_t m_listingGeneration = 0;
    std::deque<std::string> m_detailsQueue;
    std::set<std::string> m_detailsInFlight;
    int m_detailsRunning = 0;

    std::vector<TranslationItem> m_pending;
    QTimer* m_flushTimer;
    int m_running = 0;
    bool m_translationOff = false;
    int m_translateVisibleCount = 0;

    std::vector<std::string> m_preparedFolders;
};
