#pragma once

#include <QString>

#include <array>

/// The two tabs of the Claude window; the raw value is also the segment's label.
enum class ClaudeTab { czat, pisarz };

inline constexpr std::array<ClaudeTab, 2> kClaudeTabs{ClaudeTab::czat, ClaudeTab::pisarz};

inline QString rawValue(ClaudeTab tab)
{
    return tab == ClaudeTab::czat ? QStringLiteral("Czat") : QStringLiteral("Pisarz");
}
