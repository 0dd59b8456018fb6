#pragma once

#include <QString>

#include <array>

/// The two tabs of the Claude window; the raw value is also the segment's label.
enum class ClaudeTab { Czat, Pisarz };

inline constexpr std::array<ClaudeTab, 2> kClaudeTabs{ClaudeTab::Czat, ClaudeTab::Pisarz};

inline QString rawValue(ClaudeTab tab)
{
    return tab == ClaudeTab::Czat ? QStringLiteral("Czat") : QStringLiteral("Pisarz");
}
