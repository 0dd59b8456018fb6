// The skill side of ExtensionsModel: switching, trashing, searching, and the
// two-step adding (prepare a source in the background, install the ticked).

#include "TalvoViews/Extensions/ExtensionsModel.h"

#include "TalvoServices/BackgroundPool.h"
#include "TalvoCore/Skills/SkillError.h"
#include "TalvoCore/Skills/SkillSource.h"
#include "TalvoCore/Skills/Unzip.h"
#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Text/Unicode.h"

#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>

#include <filesystem>
#include <memory>
#include <utility>
#include <variant>

namespace {

using Skills = std::vector<TalvoCore::Skills::SkillCandidate>;

// Removes a folder by the bytes of its path: QDir would read the names inside
// as text, and one that is not UTF-8 would come back as another name and stay.
void removeFolder(const std::string& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

/// A temporary folder that is removed with its last owner unless handed over:
/// a result that never reaches the model (the model gone, its queued call
/// dropped) takes its folder with it.
class TemporaryFolder {
public:
    explicit TemporaryFolder(std::string path) : m_path(std::move(path)) {}
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder()
    {
        if (!m_path.empty())
            removeFolder(m_path);
    }
    const std::string& path() const { return m_path; }
    std::string release() { return std::exchange(m_path, std::string()); }

private:
    std::string m_path;
};

/// The candidates, or the error's sentence; with the temporary folder made.
struct Prepared {
    std::variant<Skills, QString> outcome;
    std::shared_ptr<TemporaryFolder> folder;
};

Prepared prepareSource(const TalvoCore::Skills::SkillStore& store, const std::string& source, const QString& home,
                       const QString& temporary)
{
    using namespace TalvoCore::Skills;
    Prepared prepared;
    prepared.folder = std::make_shared<TemporaryFolder>((temporary + QStringLiteral("/talvo-skill-")).toStdString()
                                                        + TalvoCore::Support::Uuid::random().text());
    try {
        const SkillSource classified = classifySource(source, home.toStdString());
        std::string folder;
        if (const auto* zip = std::get_if<ZipSource>(&classified)) {
            Unzip::extract(zip->path, prepared.folder->path());
            folder = prepared.folder->path();
        } else if (const auto* local = std::get_if<FolderSource>(&classified)) {
            folder = local->path;
        } else {
            folder = std::get<GitHubSource>(classified).fetch(prepared.folder->path());
        }
        Skills found = store.candidates(folder);
        if (found.empty())
            throw SkillError::noSkill();
        prepared.outcome = std::move(found);
    } catch (const std::exception& error) {
        prepared.outcome = QString::fromUtf8(error.what());
    }
    return prepared;
}

} // namespace

void ExtensionsModel::afterSkillChange()
{
    setSkills(m_store.list());
    translateVisible();
}

void ExtensionsModel::setSkill(const SkillInfo& skill, bool enabled)
{
    try {
        m_store.setEnabled(skill.name, enabled);
        setMessage(QStringLiteral("Skill %1 %2 — od nowej sesji Claude.")
                       .arg(QString::fromStdString(skill.name),
                            enabled ? QStringLiteral("włączony") : QStringLiteral("wyłączony")));
    } catch (const std::exception& error) {
        setMessage(QString::fromUtf8(error.what()));
    }
    afterSkillChange();
}

void ExtensionsModel::removeSkill(const SkillInfo& skill)
{
    try {
        m_store.remove(skill.name, moveToTrash);
        setMessage(QStringLiteral("Skill %1 w Koszu (da się odzyskać).").arg(QString::fromStdString(skill.name)));
    } catch (const std::exception& error) {
        setMessage(QString::fromUtf8(error.what()));
    }
    afterSkillChange();
}

std::optional<std::string> ExtensionsModel::skillPolish(const std::string& name, const std::string& description) const
{
    return m_polish.text("skill:" + name, description);
}

std::vector<ExtensionsModel::SkillInfo> ExtensionsModel::visibleSkills() const
{
    using namespace TalvoCore::Text;
    const std::string folded = searchFold(m_query.toStdString());
    std::vector<std::string> words;
    for (const QString& word : QString::fromStdString(folded).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        words.push_back(word.toStdString());
    if (words.empty())
        return m_skills;
    std::vector<SkillInfo> rows;
    for (const auto& skill : m_skills) {
        const std::string text = searchFold(skill.name + " " + skill.description + " "
                                            + skillPolish(skill.name, skill.description).value_or(""));
        if (std::all_of(words.begin(), words.end(), [&](const std::string& w) { return text.find(w) != std::string::npos; }))
            rows.push_back(skill);
    }
    return rows;
}

void ExtensionsModel::prepare(const QString& source)
{
    const std::string trimmed = TalvoCore::Text::trimWhitespaceAndNewlines(source.toStdString());
    if (trimmed.empty())
        return;
    setBusy("skill-źródło", true);
    setMessage(std::nullopt);
    QPointer<ExtensionsModel> self(this);
    m_pool->start([self, store = m_store, trimmed, home = QDir::homePath(), temporary = QDir::tempPath()] {
        Prepared prepared = prepareSource(store, trimmed, home, temporary);
        QMetaObject::invokeMethod(
            self.data(),
            [self, prepared = std::move(prepared)]() mutable {
                if (!self)
                    return;
                self->setBusy("skill-źródło", false);
                if (auto* error = std::get_if<QString>(&prepared.outcome)) {
                    self->setMessage(*error);
                    return;
                }
                self->m_preparedFolders.push_back(prepared.folder->release());
                auto found = std::get<Skills>(std::move(prepared.outcome));
                std::set<std::string> chosen;
                for (const auto& candidate : found)
                    if (candidate.warnings.empty() && candidate.refusal.empty())
                        chosen.insert(candidate.path);
                self->setCandidates(std::move(found));
                self->setChosen(std::move(chosen));
            },
            Qt::QueuedConnection);
    });
}

void ExtensionsModel::installChosen()
{
    if (isBusy(kInstallingSkills))
        return;
    Skills chosen;
    for (const auto& candidate : m_candidates)
        if (m_chosen.contains(candidate.path))
            chosen.push_back(candidate);
    // The chosen copies lie in the review's clones and unpacked archives:
    // those go only once the install is over, whether it ran or not.
    std::vector<std::shared_ptr<TemporaryFolder>> folders;
    for (auto& folder : std::exchange(m_preparedFolders, {}))
        folders.push_back(std::make_shared<TemporaryFolder>(std::move(folder)));
    setCandidates({});
    setChosen({});
    setBusy(kInstallingSkills, true);
    // Copying up to kMaxInstallBytes per skill takes its time: the window
    // stays responsive and shows the spinner meanwhile.
    QPointer<ExtensionsModel> self(this);
    backgroundPool().start([self, store = m_store, chosen = std::move(chosen), trash = moveToTrash,
                            folders = std::move(folders)] {
        QStringList installed;
        QStringList failures;
        for (const auto& candidate : chosen) {
            const QString name = QString::fromStdString(candidate.name);
            try {
                store.install(candidate, trash);
                installed << name;
            } catch (const std::exception& error) {
                failures << name + QStringLiteral(": ") + QString::fromUtf8(error.what());
            }
        }
        QString text;
        if (!installed.isEmpty())
            text = QStringLiteral("Zainstalowano: ") + installed.join(QStringLiteral(", "))
                   + QStringLiteral(" — działa od nowej sesji Claude. ");
        text += failures.join(QStringLiteral("; "));
        deliverToGui(self, [text](ExtensionsModel* model) {
            model->setBusy(kInstallingSkills, false);
            model->setMessage(text);
            model->afterSkillChange();
        });
    });
}

void ExtensionsModel::removePreparedFolders()
{
    // Clones and unpacked archives of earlier reviews; a folder source chosen
    // on disk is the user's own and is never listed here.
    for (const auto& folder : m_preparedFolders)
        removeFolder(folder);
    m_preparedFolders.clear();
}
