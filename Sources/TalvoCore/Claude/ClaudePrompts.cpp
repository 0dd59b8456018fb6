#include "TalvoCore/Claude/ClaudePrompts.h"

// A hand-written scanner instead of regular-expression replacements: it runs
// on every output chunk while a session starts, and the two passes below keep
// the order of the replacements and of their alternatives.

namespace TalvoCore::Claude::ClaudePrompts {

namespace {

constexpr char kEsc = '\x1B';
constexpr char kBel = '\x07';
constexpr std::string_view kCursor = "❯";

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiAlnum(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Characters of a control sequence: parameters, intermediates, final.
bool isParameter(char c) { return isAsciiDigit(c) || c == ';' || c == '?' || c == '<' || c == '>' || c == '=' || c == '!'; }
bool isIntermediate(char c) { return c >= 0x20 && c <= 0x2F; }
bool isFinal(char c) { return c >= 0x40 && c <= 0x7E; }

// Pass 1: ESC [ digits (C|G) becomes one space.
std::string cursorMovesToSpaces(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    for (std::size_t esc = text.find(kEsc); esc != std::string_view::npos; esc = text.find(kEsc, i)) {
        out.append(text.substr(i, esc - i));
        i = esc + 1;
        if (esc + 1 < text.size() && text[esc + 1] == '[') {
            std::size_t j = esc + 2;
            while (j < text.size() && isAsciiDigit(text[j]))
                ++j;
            if (j < text.size() && (text[j] == 'C' || text[j] == 'G')) {
                out.push_back(' ');
                i = j + 1;
                continue;
            }
        }
        out.push_back(kEsc);
    }
    out.append(text.substr(i));
    return out;
}

// Length of the escape sequence starting with the ESC at `i`, or 0 when no
// alternative matches there. The alternatives are tried in a fixed order.
std::size_t escapeLength(std::string_view text, std::size_t i)
{
    const std::size_t n = text.size();
    if (i + 1 >= n)
        return 0;
    const char next = text[i + 1];
    if (next == '[') {
        // Parameters and intermediates overlap only in "!", which no final
        // character is, so taking each run greedily finds the match.
        std::size_t j = i + 2;
        while (j < n && isParameter(text[j]))
            ++j;
        while (j < n && isIntermediate(text[j]))
            ++j;
        if (j < n && isFinal(text[j]))
            return j + 1 - i;
    }
    if (next == ']') {
        std::size_t j = i + 2;
        while (j < n && text[j] != kBel && text[j] != kEsc)
            ++j;
        if (j < n && text[j] == kBel)
            return j + 1 - i;
        if (j + 1 < n && text[j] == kEsc && text[j + 1] == '\\')
            return j + 2 - i;
    }
    if ((next == '(' || next == ')') && i + 2 < n && isAsciiAlnum(text[i + 2]))
        return 3;
    if (isAsciiAlnum(next) || next == '=' || next == '>')
        return 2;
    return 0;
}

// Pass 2: delete the sequences of escapeLength, and SO/SI.
std::string deleteEscapes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    for (std::size_t at = text.find_first_of("\x1B\x0E\x0F"); at != std::string_view::npos;
         at = text.find_first_of("\x1B\x0E\x0F", i)) {
        out.append(text.substr(i, at - i));
        i = at + 1;
        if (text[at] != kEsc)
            continue; // SO or SI
        if (std::size_t length = escapeLength(text, at))
            i = at + length;
        else
            out.push_back(kEsc);
    }
    out.append(text.substr(i));
    return out;
}

void skipBlanks(std::string_view& text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\0'))
        text.remove_prefix(1);
}

} // namespace

std::string stripEscapes(std::string_view raw) { return deleteEscapes(cursorMovesToSpaces(raw)); }

std::optional<TrustDialog> trustDialog(std::string_view stream)
{
    // "❯" is one code point that no escape sequence can split: without it
    // the answer is absent, so most output skips the work below.
    if (stream.find(kCursor) == std::string_view::npos)
        return std::nullopt;
    const std::string text = stripEscapes(stream);
    if (text.find("trust this folder") == std::string::npos || text.find("No, exit") == std::string::npos)
        return std::nullopt;
    const std::size_t cursor = text.rfind(kCursor);
    if (cursor == std::string::npos)
        return std::nullopt;
    std::string_view option = std::string_view(text).substr(cursor + kCursor.size());
    skipBlanks(option);
    // Older Claude Code versions number the options ("❯ 1. Yes, I trust …").
    std::size_t digits = 0;
    while (digits < option.size() && isAsciiDigit(option[digits]))
        ++digits;
    if (digits > 0 && digits < option.size() && option[digits] == '.') {
        option.remove_prefix(digits + 1);
        skipBlanks(option);
    }
    if (option.starts_with("No, exit"))
        return TrustDialog::NoSelected;
    if (option.starts_with("Yes, I trust"))
        return TrustDialog::YesSelected;
    return std::nullopt;
}

bool isIdleTitle(std::string_view title)
{
    return title.starts_with("\u2733 ");
}

bool showsTurnInProgress(std::string_view screen)
{
    return screen.find("esc to interrupt") != std::string_view::npos;
}

} // namespace TalvoCore::Claude::ClaudePrompts
