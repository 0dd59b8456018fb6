#include "TalvoCore/Terminal/TerminalText.h"

#include "TalvoCore/Text/Unicode.h"

#include <algorithm>
#include <memory>
#include <unicode/regex.h>
#include <unicode/uchar.h>

namespace TalvoCore::Terminal::TerminalText {

namespace {

// Replaces every CR LF by `lineEnd` and every lone LF or CR by `loneLineEnd`
// (the character itself when that is 0).
std::string normaliseLineEnds(std::string_view text, char lineEnd, char loneLf, char loneCr)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out.push_back(lineEnd);
            ++i;
        } else if (c == '\n') {
            out.push_back(loneLf);
        } else if (c == '\r') {
            out.push_back(loneCr);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::vector<std::string_view> splitAtLf(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', start)) {
        pieces.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

bool isLetterOrNumber(char32_t c)
{
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool isSafeAscii(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || std::u32string_view(U"/._-+,:@%").find(c) != std::u32string_view::npos;
}

// A character may stay unquoted when it is one of the safe ASCII characters,
// or when it starts with a letter or number and carries nothing but
// non-ASCII extensions (NFD accents, for one). Looking at the first code
// point alone would let a prepended mark smuggle "$" or ";" through.
bool isSafeCharacter(std::string_view cluster)
{
    const std::u32string points = Text::toCodePoints(cluster);
    if (points.size() == 1 && isSafeAscii(points[0]))
        return true;
    if (points.empty() || !isLetterOrNumber(points[0]))
        return false;
    return std::all_of(points.begin() + 1, points.end(), [](char32_t c) {
        return c >= 0x80 && u_charType(static_cast<UChar32>(c)) != U_CONTROL_CHAR;
    });
}

bool hasControlCharacter(std::string_view path)
{
    for (char32_t c : Text::toCodePoints(path))
        if (u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR)
            return true;
    return false;
}

// Bash, zsh and ksh read $'…' with \xHH escapes. Every byte outside
// printable ASCII is written that way, so the control bytes themselves never
// reach the terminal and the path keeps its exact bytes, valid UTF-8 or not.
std::string ansiCQuoted(std::string_view path)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "$'";
    for (unsigned char byte : path) {
        if (byte < 0x20 || byte >= 0x7F) {
            out += "\\x";
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
            continue;
        }
        if (byte == '\\' || byte == '\'')
            out.push_back('\\');
        out.push_back(static_cast<char>(byte));
    }
    out.push_back('\'');
    return out;
}

std::string quotedPath(std::string_view path)
{
    // A name that is not UTF-8 would reach a UTF-8 reader (Claude's prompt)
    // changed; written as escapes, every reader gets its bytes.
    if (hasControlCharacter(path) || !Text::isValidUtf8(path))
        return ansiCQuoted(path);
    const auto clusters = Text::characters(path);
    if (std::all_of(clusters.begin(), clusters.end(), isSafeCharacter))
        return std::string(path);
    std::string out = "'";
    for (char c : path) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

const icu::RegexPattern* urlPattern()
{
    // Compiled on first use in each thread: a pattern may be shared, but the
    // hook must not pay for it at start.
    thread_local std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(u"https?://[^\\s<>\"'`\\])\\u2502]+", 0, status));
        if (U_FAILURE(status))
            compiled.reset();
        return compiled;
    }();
    return pattern.get();
}

} // namespace

std::string pastePayload(std::string_view text, bool bracketed)
{
    std::string lines = normaliseLineEnds(text, '\r', '\r', '\r');
    std::erase(lines, '\x1B');
    if (!bracketed)
        return lines;
    return "\x1B[200~" + lines + "\x1B[201~";
}

std::size_t lineCount(std::string_view text)
{
    if (text.empty())
        return 0;
    const std::string lines = normaliseLineEnds(text, '\n', '\n', '\n');
    std::size_t count = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')) + 1;
    if (lines.back() == '\n')
        --count;
    return std::max<std::size_t>(count, 1);
}

std::string cleanCopied(std::string_view text)
{
    std::string cleaned = normaliseLineEnds(text, '\n', '\n', '\r');
    std::replace(cleaned.begin(), cleaned.end(), '\0', ' ');
    std::vector<std::string_view> lines = splitAtLf(cleaned);
    for (auto& line : lines) {
        std::size_t end = line.find_last_not_of(" \t");
        line = line.substr(0, end == std::string_view::npos ? 0 : end + 1);
    }
    while (lines.size() > 1 && lines.back().empty())
        lines.pop_back();
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out.push_back('\n');
        out.append(lines[i]);
    }
    return out;
}

std::string shellQuoted(const std::vector<std::string>& paths)
{
    std::string out;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0)
            out.push_back(' ');
        out += quotedPath(paths[i]);
    }
    return out;
}

std::vector<std::string> urls(std::string_view text, std::size_t limit)
{
    std::vector<std::string> kept;
    const icu::RegexPattern* pattern = urlPattern();
    if (!pattern || limit == 0 || text.find("://") == std::string_view::npos)
        return kept;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString unicode = Text::toUnicode(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(unicode, status));
    if (U_FAILURE(status))
        return kept;
    std::vector<std::string> matches;
    while (matcher->find()) {
        icu::UnicodeString match = matcher->group(status);
        if (U_FAILURE(status))
            return kept;
        matches.push_back(Text::toUtf8(match));
    }
    for (auto it = matches.rbegin(); it != matches.rend() && kept.size() < limit; ++it) {
        std::string link = std::move(*it);
        while (!link.empty() && std::string_view(".,;:!?").find(link.back()) != std::string_view::npos)
            link.pop_back();
        if (Text::characterCount(link) > 10 && std::find(kept.begin(), kept.end(), link) == kept.end())
            kept.push_back(std::move(link));
    }
    return kept;
}

} // namespace TalvoCore::Terminal::TerminalText
