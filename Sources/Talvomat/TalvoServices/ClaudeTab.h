#pragma once

#include <QString>

#include <array>

/// The two tabs of the Claude window. The raw value ("Czat", "Pisarz") is the
/// segment's label and the form the preferences keep it in.
enum class ClaudeTab { Chat, Writer };

inline constexpr std::array<ClaudeTab, 2> kClaudeTabs{ClaudeTab::Chat, ClaudeTab::Writer};

inline QString rawValue(ClaudeTab tab)
{
    return tab == ClaudeTab::Chat ? QStringLiteral("Czat") : QStringLiteral("Pisarz");
}
