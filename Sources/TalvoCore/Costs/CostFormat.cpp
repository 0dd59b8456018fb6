/*
 * Builds short Polish display text for token counts and dollar amounts. shortText() joins the two
 * simpler formatters into one chip. Where decimals are kept, the number is formatted first and its
 * point becomes a comma last.
 */
#include "TalvoCore/Costs/CostFormat.h"

#include "TalvoCore/Text/NumberText.h"

#include <algorithm>
#include <cmath>

namespace TalvoCore::Costs::CostFormat {

namespace {

std::string withDecimalComma(std::string text)
{
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

} // namespace

std::string tokens(std::int64_t count)
{
    if (count <= 999)
        return Text::integerText(count);
    if (count <= 999'999)
        return Text::integerText(std::llround(static_cast<double>(count) / 1000.0)) + " tys.";
    double millions = static_cast<double>(count) / 1'000'000.0;
    // One decimal is kept below ten million and none from there on: 1,234,567 gives "1,2 mln" and
    // 12,600,000 gives "13 mln".
    std::string number = millions < 10 ? Text::fixed(millions, 1) : Text::integerText(std::llround(millions));
    return withDecimalComma(number) + " mln";
}

std::string usd(double amount)
{
    // Zero is not positive, so it takes the rounded form below.
    if (amount > 0 && amount < 0.01)
        return "< 0,01 $";
    return "≈ " + withDecimalComma(Text::fixed(amount, 2)) + " $";
}

std::optional<std::string> shortText(const ConversationCost& cost)
{
    std::int64_t total = cost.tokens().total();
    if (total < 1)
        return std::nullopt;
    std::string text = tokens(total) + " tok.";
    if (std::optional<double> amount = cost.usd()) {
        text += " · " + usd(*amount);
        if (!cost.complete())
            text += "+";
    }
    return text;
}

} // namespace TalvoCore::Costs::CostFormat
