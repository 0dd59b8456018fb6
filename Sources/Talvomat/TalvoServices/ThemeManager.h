#pragma once

// The theme in force. The user's choice is one fixed theme, or a dark/light
// pair that follows the desktop's appearance; it is kept in the preferences
// ("themeFollowsSystem", "themeFixed", "themeDark", "themeLight"). The user's
// own themes are JSON files named <id>.json in ~/.config/talvomat/themes,
// read at start, after an import and after a removal only.
//
// Each observable field has its signal, emitted only when the value really
// changes (themes compare field by field), so a re-resolution that gives the
// same theme wakes no view. An appearance change is applied one event-loop
// turn later. GUI thread only.

#include "TalvoCore/Themes/Theme.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <string>
#include <vector>

class AppearanceSource;
class Preferences;

class ThemeManager : public QObject {
    Q_OBJECT
public:
    /// The choice is read from `preferences` and saved there. `appearance` is
    /// not owned; it must outlive the manager or be a child of it.
    ThemeManager(Preferences& preferences, AppearanceSource* appearance, QObject* parent = nullptr);

    const TalvoCore::Themes::Theme& current() const { return m_current; }
    bool followsSystem() const { return m_followsSystem; }
    const std::string& fixedID() const { return m_fixedID; }
    const std::string& darkID() const { return m_darkID; }
    const std::string& lightID() const { return m_lightID; }
    const std::vector<TalvoCore::Themes::Theme>& custom() const { return m_custom; }

    /// Switching following on or off; save() writes it.
    void setFollowsSystem(bool follows);

    /// Built-in themes first, in their order, then the custom ones.
    std::optional<TalvoCore::Themes::Theme> theme(const std::string& id) const;
    /// Makes a known theme the fixed one and stops following; unknown ids change nothing.
    void choose(const std::string& id);
    /// Sets the known ones of the given slots, then saves in every case.
    void setPair(const std::optional<std::string>& dark, const std::optional<std::string>& light);
    /// Deletes <id>.json (a failure is ignored), reloads, repairs ids pointing at it, saves.
    void removeCustom(const std::string& id);
    /// Parses, validates and stores a theme file, then selects it. Throws the
    /// importer's, validation and file errors; nothing changes before the file is written.
    TalvoCore::Themes::Theme importTheme(const std::string& path);
    /// Writes the four keys and resolves again.
    void save();

    /// "<home>/.config/talvomat/themes", home from the passwd entry.
    static std::string customDirectory();
    /// The custom folder's themes: ".json" files (case-sensitive) that decode
    /// and validate, built-in ids skipped, sorted by name (localized,
    /// case-insensitive, stable).
    static std::vector<TalvoCore::Themes::Theme> loadCustom();

signals:
    void currentChanged();
    void choiceChanged();
    void customChanged();

private:
    TalvoCore::Themes::Theme resolve() const;
    void assignCurrent(TalvoCore::Themes::Theme theme);
    void assignCustom(std::vector<TalvoCore::Themes::Theme> themes);

    Preferences& m_preferences;
    QPointer<AppearanceSource> m_appearance;
    TalvoCore::Themes::Theme m_current;
    bool m_followsSystem = true;
    std::string m_fixedID;
    std::string m_darkID;
    std::string m_lightID;
    std::vector<TalvoCore::Themes::Theme> m_custom;
    bool m_resolveScheduled = false;
};
