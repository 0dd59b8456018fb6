#pragma once

// The built-in price table. A model id is priced by the row with the longest
// prefix it starts with (case-sensitive); among equally long prefixes the
// earlier row wins. Ids no row matches have no price.

#include "TalvoCore/Costs/ModelPrice.h"
#include "TalvoCore/Costs/TokenUsage.h"

#include <optional>
#include <span>
#include <string_view>

namespace TalvoCore::Costs {

struct ModelPriceRow {
    std::string_view prefix;
    ModelPrice price;
};

namespace ModelPricing {

/// The 13 rows in their fixed order.
std::span<const ModelPriceRow> table();

std::optional<ModelPrice> price(std::string_view modelId);

/// US dollars for `usage` of `modelId`; nullopt when the model has no price.
std::optional<double> cost(const TokenUsage& usage, std::string_view modelId);

} // namespace ModelPricing

} // namespace TalvoCore::Costs
