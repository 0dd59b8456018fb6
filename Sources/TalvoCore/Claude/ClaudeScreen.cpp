#include "TalvoCore/Claude/ClaudeScreen.h"

#include <string_view>

namespace TalvoCore::Claude::ClaudeScreen {

namespace {

constexpr std::string_view kRule = "\u2500";
constexpr std::string_view kPromptMark = "\u276F";
constexpr std::string_view kNoBreakSpace = "\u00A0";
constexpr std::string_view kInterruption = "What should Claude do instead?";
/// A rule shorter than this is a line of the conversation's own.
constexpr std::size_t kShortestRule = 8;
/// Leading blanks of a right-aligned status row.
constexpr std::size_t kRightAligned = 8;
/// Rows of the conversation's last block that are read (a wrapped line takes two or three).
constexpr std::size_t kLastBlockRows = 4;

/// Removes blanks (spaces and no-break spaces) at the front.
std::string_view trimFront(std::string_view text)
{
    for (;;) {
        if (text.starts_with(' '))
            text.remove_prefix(1);
        else if (text.starts_with(kNoBreakSpace))
            text.remove_prefix(kNoBreakSpace.size());
        else
            return text;
    }
}

/// Removes blanks at the end.
std::string_view trimBack(std::string_view text)
{
    for (;;) {
        if (text.ends_with(' '))
            text.remove_suffix(1);
        else if (text.ends_with(kNoBreakSpace))
            text.remove_suffix(kNoBreakSpace.size());
        else
            return text;
    }
}

std::string_view trimmed(std::string_view text) { return trimBack(trimFront(text)); }

bool isBlank(std::string_view row) { return trimmed(row).empty(); }

bool isRule(std::string_view row)
{
    row = trimmed(row);
    std::size_t count = 0;
    while (row.starts_with(kRule)) {
        row.remove_prefix(kRule.size());
        ++count;
    }
    return row.empty() && count >= kShortestRule;
}

/// The text after "❯ " of a prompt row; absent for any other row.
std::optional<std::string_view> promptText(std::string_view row)
{
    if (!row.starts_with(kPromptMark))
        return std::nullopt;
    row.remove_prefix(kPromptMark.size());
    if (row.starts_with(' '))
        row.remove_prefix(1);
    else if (row.starts_with(kNoBreakSpace))
        row.remove_prefix(kNoBreakSpace.size());
    else if (!row.empty())
        return std::nullopt;
    return trimBack(row);
}

} // namespace

PromptArea promptArea(const std::vector<std::string>& rows)
{
    PromptArea area;
    // The two lowest rules, the box's bottom and top.
    std::optional<std::size_t> bottom;
    std::optional<std::size_t> top;
    for (std::size_t row = rows.size(); row-- > 0;) {
        if (!isRule(rows[row]))
            continue;
        if (!bottom) {
            bottom = row;
        } else {
            top = row;
            break;
        }
    }
    if (!top || *top + 1 >= *bottom)
        return area;
    const auto input = promptText(rows[*top + 1]);
    if (!input)
        return area;
    area.found = true;
    area.input = std::string(*input);

    for (std::size_t row = *top; row-- > 0;)
        if (const auto prompt = promptText(rows[row])) {
            area.lastPrompt = std::string(*prompt);
            break;
        }

    // The last block above the box: blank rows and at most one right-aligned
    // status row skipped, then the rows up to the next blank one.
    std::size_t row = *top;
    bool statusSkipped = false;
    std::vector<std::string_view> block;
    while (row-- > 0) {
        const std::string_view text = rows[row];
        if (isBlank(text)) {
            if (!block.empty())
                break;
            continue;
        }
        if (block.empty() && !statusSkipped && text.size() - trimFront(text).size() >= kRightAligned) {
            statusSkipped = true;
            continue;
        }
        block.push_back(trimmed(text));
        if (block.size() == kLastBlockRows)
            break;
    }
    for (auto line = block.rbegin(); line != block.rend(); ++line) {
        if (!area.lastLines.empty())
            area.lastLines += ' ';
        area.lastLines += *line;
    }
    return area;
}

bool showsInterruption(const PromptArea& now, const std::optional<PromptArea>& during)
{
    if (!now.found)
        return false;
    if (now.lastLines.ends_with(kInterruption) && now.lastLines.find("Interrupted") != std::string::npos)
        return true;
    return during && during->found && !during->lastPrompt.empty() && now.input == during->lastPrompt
           && now.lastPrompt != during->lastPrompt && during->input != now.input;
}

} // namespace TalvoCore::Claude::ClaudeScreen
