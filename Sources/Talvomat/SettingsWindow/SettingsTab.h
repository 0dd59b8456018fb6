#pragma once

#include <QString>

#include <array>
#include <optional>

/// The settings window's four tabs, in their order; the raw value is the case name.
enum class SettingsTab { wyglad, terminal, powiadomienia, skroty };

inline constexpr std::array<SettingsTab, 4> kSettingsTabs{SettingsTab::wyglad, SettingsTab::terminal,
                                                          SettingsTab::powiadomienia, SettingsTab::skroty};

inline QString rawValue(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::wyglad: return QStringLiteral("wyglad");
    case SettingsTab::terminal: return QStringLiteral("terminal");
    case SettingsTab::powiadomienia: return QStringLiteral("powiadomienia");
    case SettingsTab::skroty: return QStringLiteral("skroty");
    }
    return {};
}

/// The tab of that exact raw value; anything else gives none.
inline std::optional<SettingsTab> settingsTab(const QString& raw)
{
    for (SettingsTab tab : kSettingsTabs)
        if (rawValue(tab) == raw)
            return tab;
    return std::nullopt;
}
