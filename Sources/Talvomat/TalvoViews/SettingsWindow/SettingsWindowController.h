#pragma once

// Owns the settings window and its model for the rest of the run; the shell
// creates it the first time the settings are asked for. While it lives it
// keeps the window's palette in step with the theme in force, also while the
// window is hidden. The tabs follow the preferences by themselves.

#include "TalvoServices/SettingsTab.h"

#include <QObject>

#include <optional>

class Notifier;
class Preferences;
class SettingsModel;
class SettingsView;
class ThemeManager;

class SettingsWindowController : public QObject {
    Q_OBJECT
public:
    /// `notifier` sends the test push; not owned.
    SettingsWindowController(ThemeManager& themes, Preferences& preferences, Notifier* notifier, QObject* parent = nullptr);
    ~SettingsWindowController() override;

    /// Selects `tab` when given, shows the window and brings it to the front.
    void show(std::optional<SettingsTab> tab = std::nullopt);

    SettingsModel* model() const { return m_model; }
    SettingsView* window() const { return m_window; }

private:
    void applyTheme();

    ThemeManager& m_themes;
    SettingsModel* m_model;
    SettingsView* m_window;
};
