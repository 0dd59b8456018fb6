/*
 * Keeps the chosen theme ids and the themes read from the custom folder, and works out from them
 * the one theme in force. Choosing, pairing, importing and removing all end in save(), which
 * stores the ids and hands the result of resolve() to assignCurrent(); setFollowsSystem() alone
 * leaves that to its caller. Ids are looked up in the loaded list, not on disk, so a change to the
 * folder must be followed by a reload before an id is chosen or resolved.
 */
#include "TalvoServices/ThemeManager.h"

#include "TalvoServices/AppearanceSource.h"
#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoCore/Themes/ThemeImport.h"

#include <QCollator>
#include <QDir>
#include <QMetaObject>

#include <algorithm>

using TalvoCore::Themes::Theme;
namespace BuiltinThemes = TalvoCore::Themes::BuiltinThemes;

ThemeManager::ThemeManager(Preferences& preferences, AppearanceSource* appearance, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_appearance(appearance)
{
    const Preferences::ThemeChoice stored = m_preferences.themeChoice();
    m_followsSystem = stored.followsSystem;
    m_fixedID = stored.fixedID;
    m_darkID = stored.darkID;
    m_lightID = stored.lightID;
    m_current = BuiltinThemes::talvoNoc();
    m_custom = loadCustom();
    // Needs the ids and m_custom in place, since a stored id may name a custom theme. Assigned
    // directly: nobody can be connected yet to hear a signal.
    m_current = resolve();
    if (m_appearance)
        connect(m_appearance, &AppearanceSource::changed, this, [this] {
            // Several appearance changes within one turn share a single queued resolution.
            if (m_resolveScheduled)
                return;
            m_resolveScheduled = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Cleared before resolving, so an appearance change set off by a
                    // currentChanged handler queues a new resolution instead of being dropped.
                    m_resolveScheduled = false;
                    assignCurrent(resolve());
                },
                Qt::QueuedConnection);
        });
}

void ThemeManager::setFollowsSystem(bool follows)
{
    if (follows == m_followsSystem)
        return;
    m_followsSystem = follows;
    emit choiceChanged();
}

std::optional<Theme> ThemeManager::theme(const std::string& id) const
{
    // The built-in wins over a custom theme with the same id.
    if (auto builtin = BuiltinThemes::theme(id))
        return builtin;
    for (const Theme& theme : m_custom)
        if (theme.id == id)
            return theme;
    return std::nullopt;
}

void ThemeManager::choose(const std::string& id)
{
    if (!theme(id))
        return;
    // Picking the theme that is already fixed still counts as a change while following is on,
    // because following ends here. Must be worked out before the two fields are overwritten.
    const bool changed = m_fixedID != id || m_followsSystem;
    m_fixedID = id;
    m_followsSystem = false;
    if (changed)
        emit choiceChanged();
    save();
}

void ThemeManager::setPair(const std::optional<std::string>& dark, const std::optional<std::string>& light)
{
    bool changed = false;
    // Each slot is judged alone: an unknown dark id is skipped while a valid light one in the same
    // call still takes effect.
    if (dark && theme(*dark) && *dark != m_darkID) {
        m_darkID = *dark;
        changed = true;
    }
    if (light && theme(*light) && *light != m_lightID) {
        m_lightID = *light;
        changed = true;
    }
    if (changed)
        emit choiceChanged();
    save();
}

void ThemeManager::removeCustom(const std::string& id)
{
    // The id comes from a file anyone can put into the folder: it must name
    // a file in the folder, never a path out of it.
    if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..")
        return;
    QFile::remove(QString::fromStdString(TalvoCore::Files::joinPath(customDirectory(), id + ".json")));
    assignCustom(loadCustom());
    bool changed = false;
    // One removed id may sit in several slots; all are repaired before choiceChanged goes out
    // once. The fallbacks match those in resolve().
    auto repair = [&](std::string& slot, const std::string& fallback) {
        if (slot == id) {
            slot = fallback;
            changed = true;
        }
    };
    repair(m_fixedID, BuiltinThemes::talvoNoc().id);
    repair(m_darkID, BuiltinThemes::talvoNoc().id);
    repair(m_lightID, BuiltinThemes::talvoDzien().id);
    if (changed)
        emit choiceChanged();
    save();
}

Theme ThemeManager::importTheme(const std::string& path)
{
    // Parsing and validation may throw, so both come before the folder is created or any member
    // changes.
    Theme imported = TalvoCore::Themes::ThemeImport::parse(path);
    imported.validate();
    const std::string folder = customDirectory();
    TalvoCore::Files::createDirectories(folder);

    const std::string base = imported.id;
    // Finds a free id: if "night" belongs to a custom theme of another name, "night-2" is tried,
    // then "night-3". A holder with the same name ends the search too, so importing a theme again
    // replaces its file.
    std::string candidate = base;
    for (int n = 2;; ++n) {
        auto holder = std::find_if(m_custom.begin(), m_custom.end(),
                                   [&candidate](const Theme& theme) { return theme.id == candidate; });
        if (holder == m_custom.end() || holder->name == imported.name)
            break;
        candidate = base + "-" + std::to_string(n);
    }
    // Set before writing, because loadCustom() takes the id from the JSON, not from the file name.
    imported.id = candidate;
    TalvoCore::Files::atomicWrite(TalvoCore::Files::joinPath(folder, candidate + ".json"),
                                  TalvoCore::Json::pretty(imported.toJson()));
    // Must come before the selection below: setPair() and choose() ignore ids that theme() cannot
    // find.
    assignCustom(loadCustom());
    // While following, the import fills only the slot of its own brightness, so a dark theme
    // imported on a light desktop is not shown until the desktop turns dark.
    if (m_followsSystem) {
        if (imported.isDark)
            setPair(candidate, std::nullopt);
        else
            setPair(std::nullopt, candidate);
    } else {
        choose(candidate);
    }
    return imported;
}

void ThemeManager::save()
{
    m_preferences.setThemeChoice({m_followsSystem, m_fixedID, m_darkID, m_lightID});
    assignCurrent(resolve());
}

std::string ThemeManager::customDirectory()
{
    return TalvoCore::Files::joinPath(TalvoCore::Support::homeFolder(), ".config/talvomat/themes");
}

std::vector<Theme> ThemeManager::loadCustom()
{
    std::vector<Theme> themes;
    QDir folder(QString::fromStdString(customDirectory()));
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : names) {
        if (!name.endsWith(QLatin1String(".json"), Qt::CaseSensitive) || name == QLatin1String(".json"))
            continue;
        auto bytes = TalvoCore::Files::readFile(folder.filePath(name).toStdString(), 4u << 20);
        if (!bytes)
            continue;
        // A file that does not decode or validate is skipped alone; the remaining ones still load.
        try {
            Theme theme = Theme::fromJsonText(*bytes);
            theme.validate();
            if (BuiltinThemes::theme(theme.id))
                continue;
            themes.push_back(std::move(theme));
        } catch (const std::exception&) {
            continue;
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that compare equal, such as two differing only in case, keep the order of the folder
    // listing.
    std::stable_sort(themes.begin(), themes.end(), [&collator](const Theme& a, const Theme& b) {
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
    return themes;
}

Theme ThemeManager::resolve() const
{
    if (!m_followsSystem)
        return theme(m_fixedID).value_or(BuiltinThemes::talvoNoc());
    // Without an appearance source, or once it is destroyed and the QPointer is null, the light
    // slot applies.
    const bool dark = m_appearance && m_appearance->prefersDark();
    if (dark)
        return theme(m_darkID).value_or(BuiltinThemes::talvoNoc());
    return theme(m_lightID).value_or(BuiltinThemes::talvoDzien());
}

void ThemeManager::assignCurrent(Theme theme)
{
    if (theme == m_current)
        return;
    m_current = std::move(theme);
    emit currentChanged();
}

void ThemeManager::assignCustom(std::vector<Theme> themes)
{
    if (themes == m_custom)
        return;
    m_custom = std::move(themes);
    emit customChanged();
}
