#pragma once

// The Polish texts of token counts and dollar amounts shown in the sidebar.

#include "TalvoCore/Costs/ConversationCost.h"

#include <cstdint>
#include <optional>
#include <string>

namespace TalvoCore::Costs::CostFormat {

/// "850", "12 tys.", "1,2 mln", "13 mln".
std::string tokens(std::int64_t count);

/// "≈ 1,23 $", or "< 0,01 $" for a positive amount under one cent.
std::string usd(double amount);

/// The chip text "12 tys. tok. · ≈ 0,48 $" ("+" appended when some model has
/// no price); nullopt when the cost has no tokens. (`short` is a C++ keyword.)
std::optional<std::string> shortText(const ConversationCost& cost);

} // namespace TalvoCore::Costs::CostFormat
