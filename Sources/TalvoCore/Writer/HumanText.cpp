#include "TalvoCore/Writer/HumanText.h"

#include "TalvoCore/Text/Regex.h"
#include "TalvoCore/Text/Unicode.h"

#include <array>
#include <optional>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace TalvoCore::Writer::HumanText {

namespace {

bool isInvisible(char32_t c)
{
    return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5
        || c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) || c == 0x3164
        || (c >= 0xFE00 && c <= 0xFE0E) || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF9 && c <= 0xFFFB)
        || (c >= 0xE0000 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF);
}

bool isUnusualSpace(char32_t c)
{
    return c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

bool hasEmojiPresentation(char32_t c)
{
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION);
}

// Digits and "#" have the Emoji property too, hence the lower bound.
bool isEmojiLike(char32_t c)
{
    return c == 0xFE0F || hasEmojiPresentation(c)
        || (c > 0x2000 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI));
}

bool isTag(char32_t c) { return c >= 0xE0020 && c <= 0xE007F; }

// Whether an invisible code point stays because it belongs to an emoji:
// a joiner between two emoji, or the tag run of a subdivision flag.
bool keepsInvisible(char32_t c, const std::u32string& output, const std::u32string& input, std::size_t index)
{
    if (output.empty())
        return false;
    const char32_t last = output.back();
    if (c == 0x200D)
        return index + 1 < input.size() && isEmojiLike(last) && isEmojiLike(input[index + 1]);
    if (isTag(c))
        return last == 0x1F3F4 || (last >= 0xE0020 && last <= 0xE007E);
    return false;
}

std::u32string characterPass(std::string_view text, Report& report)
{
    const std::u32string input = Text::toCodePoints(text);
    std::u32string output;
    output.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        char32_t c = input[i];
        if (isInvisible(c) && !keepsInvisible(c, output, input, i)) {
            ++report.invisible;
            continue;
        }
        if (isUnusualSpace(c)) {
            c = U' ';
            ++report.spaces;
        }
        output.push_back(c);
    }
    return output;
}

int replaceLiteral(std::string& text, std::string_view from, std::string_view to)
{
    int count = 0;
    std::string out;
    std::size_t start = 0;
    for (std::size_t found = text.find(from); found != std::string::npos; found = text.find(from, start)) {
        out.append(text, start, found - start);
        out.append(to);
        start = found + from.size();
        ++count;
    }
    if (count == 0)
        return 0;
    out.append(text, start);
    text = std::move(out);
    return count;
}

struct Rule {
    const char* pattern;
    const char* replacement;
};

template <std::size_t N>
using Patterns = std::array<std::unique_ptr<icu::RegexPattern>, N>;

// A pattern that does not compile stays null and is skipped.
template <std::size_t N>
Patterns<N> compileAll(const std::array<Rule, N>& rules)
{
    Patterns<N> list;
    for (std::size_t i = 0; i < N; ++i)
        list[i] = Text::compileRegex(rules[i].pattern);
    return list;
}

template <std::size_t N>
std::string applyRules(const std::array<Rule, N>& rules, const Patterns<N>& patterns, std::string text, int& count)
{
    for (std::size_t i = 0; i < N; ++i) {
        auto replaced = Text::replaceAll(patterns[i].get(), text, rules[i].replacement);
        text = std::move(replaced.text);
        count += replaced.count;
    }
    return text;
}

constexpr std::array<Rule, 2> kDashRules{{
    {R"((?m)^([ \t]*)[—–][ \t]*)", "$1- "},
    {R"((\d)[—–−](\d))", "$1-$2"},
}};

// The link rule "[text](http…)" is not among them: as a regular expression it
// backtracks over the rest of the line at every "[" (40,000 of them took 16 s);
// replaceLinks does the same in one pass.
constexpr std::array<Rule, 6> kMarkdownRules{{
    {R"((?m)^#{1,6}[ \t]+)", ""},
    {R"((?<!\*)\*\*(?=[^\s*])([^*\n]+?)(?<=[^\s*])\*\*(?!\*))", "$1"},
    {R"((?<![\w*])\*(?!\s)([^*\n]+?)(?<!\s)\*(?![\w*]))", "$1"},
    {R"(`([^`\n]+)`)", "$1"},
    {R"((?m)^([ \t]*)[*•●▪][ \t]+)", "$1- "},
    {R"((?m)^[ \t]*(---+|\*\*\*+|___+)[ \t]*$)", ""},
}};

const Patterns<2>& dashPatterns()
{
    static const Patterns<2> patterns = compileAll(kDashRules);
    return patterns;
}

const Patterns<6>& markdownPatterns()
{
    static const Patterns<6> patterns = compileAll(kMarkdownRules);
    return patterns;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The end of "(http…)" or "(https…)" starting at `open`: a target of at least
// one character up to the first ")" with no white space, as the pattern
// "\((https?://[^)\s]+)\)" has it; npos when there is none.
std::size_t linkTargetEnd(std::string_view text, std::size_t open)
{
    if (open >= text.size() || text[open] != '(')
        return std::string_view::npos;
    std::string_view rest = text.substr(open + 1);
    std::size_t scheme = rest.starts_with("https://") ? 8 : rest.starts_with("http://") ? 7 : 0;
    if (scheme == 0)
        return std::string_view::npos;
    std::size_t i = open + 1 + scheme;
    const std::size_t first = i;
    while (i < text.size() && text[i] != ')') {
        UChar32 c;
        int32_t next = static_cast<int32_t>(i);
        U8_NEXT_OR_FFFD(reinterpret_cast<const uint8_t*>(text.data()), next, static_cast<int32_t>(text.size()), c);
        if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE))
            return std::string_view::npos;
        i = static_cast<std::size_t>(next);
    }
    if (i == text.size() || i == first)
        return std::string_view::npos;
    return i + 1;
}

// "[text](http…)" becomes "text (http…)", where text holds neither "]" nor a
// line feed: the leftmost match, then on after it, as a regular expression
// replaces. Each "[" looks up the first "]" or line feed after it, found once
// for all of them, so the pass is linear.
std::string replaceLinks(std::string_view text, int& count)
{
    std::string out;
    std::size_t copied = 0;
    std::size_t stop = 0;          // the first "]" or line feed at or after the last look-up
    std::size_t checkedStop = std::string_view::npos;
    std::size_t targetEnd = std::string_view::npos; // linkTargetEnd after checkedStop
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '[')
            continue;
        if (stop <= i) {
            stop = text.find_first_of("]\n", i + 1);
            if (stop == std::string_view::npos)
                break;
        }
        if (text[stop] != ']' || stop == i + 1)
            continue;
        if (checkedStop != stop) {
            checkedStop = stop;
            targetEnd = linkTargetEnd(text, stop + 1);
        }
        if (targetEnd == std::string_view::npos)
            continue;
        out.append(text.substr(copied, i - copied));
        out.append(text.substr(i + 1, stop - i - 1));
        out.append(" (");
        out.append(text.substr(stop + 2, targetEnd - stop - 3));
        out.push_back(')');
        ++count;
        copied = targetEnd;
        i = targetEnd - 1;
    }
    if (copied == 0)
        return std::string(text);
    out.append(text.substr(copied));
    return out;
}

// Trailing blanks go, the indentation stays, inner runs of spaces shrink to one.
std::string tidyLine(std::string_view line)
{
    std::size_t end = line.size();
    while (end > 0 && isBlank(line[end - 1]))
        --end;
    line = line.substr(0, end);
    std::size_t indent = 0;
    while (indent < line.size() && isBlank(line[indent]))
        ++indent;
    std::string out(line.substr(0, indent));
    for (std::size_t i = indent; i < line.size(); ++i) {
        if (line[i] == ' ' && i > indent && out.back() == ' ')
            continue;
        out.push_back(line[i]);
    }
    return out;
}

struct Line {
    std::string text;
    bool code = false; ///< inside a fenced code block (fences included): kept as it is
};

// Runs of blank lines outside code shrink to one; blank lines at either end go.
std::string joinTidied(const std::vector<Line>& lines)
{
    std::vector<Line> kept;
    for (const Line& line : lines) {
        if (line.code) {
            kept.push_back(line);
            continue;
        }
        std::string tidied = tidyLine(line.text);
        if (!(tidied.empty() && !kept.empty() && !kept.back().code && kept.back().text.empty()))
            kept.push_back({std::move(tidied), false});
    }
    std::size_t first = 0;
    std::size_t last = kept.size();
    while (first < last && kept[first].text.empty())
        ++first;
    while (last > first && kept[last - 1].text.empty())
        --last;
    std::string out;
    for (std::size_t i = first; i < last; ++i) {
        if (i > first)
            out.push_back('\n');
        out += kept[i].text;
    }
    return out;
}

// The fence a line opens or closes: three or more "`" or "~" after at most
// three spaces; nullopt for any other line. An opening backtick fence holds no
// further backtick.
struct Fence {
    char mark;
    std::size_t length;
    bool closesOnly; ///< nothing but blanks follows, so it may close a block
};

std::optional<Fence> fenceOf(std::string_view line)
{
    std::size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ')
        ++indent;
    if (indent > 3 || indent == line.size() || (line[indent] != '`' && line[indent] != '~'))
        return std::nullopt;
    const char mark = line[indent];
    std::size_t end = indent;
    while (end < line.size() && line[end] == mark)
        ++end;
    if (end - indent < 3)
        return std::nullopt;
    const std::string_view rest = line.substr(end);
    if (mark == '`' && rest.find('`') != std::string_view::npos)
        return std::nullopt;
    const bool blank = rest.find_first_not_of(" \t") == std::string_view::npos;
    return Fence{mark, end - indent, blank};
}

// The lines of `text` (a carriage return before a line feed dropped), with
// those of fenced code blocks marked: a block runs from its opening fence to
// a closing one of the same mark at least as long, or to the end.
std::vector<Line> splitLines(std::string_view text)
{
    std::vector<Line> lines;
    std::optional<Fence> open;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        const std::optional<Fence> fence = fenceOf(line);
        bool code = open.has_value();
        if (open) {
            if (fence && fence->mark == open->mark && fence->length >= open->length && fence->closesOnly)
                open.reset();
        } else if (fence) {
            open = fence;
            code = true;
        }
        lines.push_back({std::string(line), code});
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

std::string caseFolded(std::string_view text)
{
    icu::UnicodeString unicode = Text::toUnicode(text);
    unicode.foldCase();
    return Text::toUtf8(unicode);
}

// Case and diacritics ignored; unlike search, "ł" keeps its own letter.
std::string phraseFolded(std::string_view text) { return caseFolded(Text::removingDiacritics(text)); }

bool containsIgnoringCase(std::string_view haystack, std::string_view needle)
{
    return caseFolded(haystack).find(caseFolded(needle)) != std::string::npos;
}

} // namespace

bool Report::isEmpty() const { return invisible + spaces + dashes + quotes + markdown == 0; }

std::string Report::summary() const
{
    const std::array<std::pair<const char*, int>, 5> parts{{
        {"niewidoczne znaki: ", invisible},
        {"nietypowe spacje: ", spaces},
        {"długie myślniki: ", dashes},
        {"cudzysłowy i wielokropki: ", quotes},
        {"formatowanie markdown: ", markdown},
    }};
    std::string joined;
    for (const auto& [label, count] : parts) {
        if (count < 1)
            continue;
        if (!joined.empty())
            joined += ", ";
        joined += label;
        joined += std::to_string(count);
    }
    return joined.empty() ? "Tekst był czysty" : "Usunięto — " + joined;
}

std::string removeMarkdown(std::string_view text, int& count)
{
    return replaceLinks(applyRules(kMarkdownRules, markdownPatterns(), std::string(text), count), count);
}

namespace {

// Every rule of clean but the line tidying, on text outside code blocks.
std::string cleanProse(std::string_view text, bool straightQuotes, bool stripMarkdown, Report& report)
{
    std::string out = Text::fromCodePoints(characterPass(text, report));
    replaceLiteral(out, "\r\n", "\n");

    out = applyRules(kDashRules, dashPatterns(), std::move(out), report.dashes);
    report.dashes += replaceLiteral(out, " — ", " - ");
    report.dashes += replaceLiteral(out, " – ", " - ");
    report.dashes += replaceLiteral(out, "—", " - ");
    report.dashes += replaceLiteral(out, "–", "-");
    report.dashes += replaceLiteral(out, "−", "-");

    report.quotes += replaceLiteral(out, "…", "...");
    if (straightQuotes) {
        for (const char* quote : {"„", "”", "“", "«", "»"})
            report.quotes += replaceLiteral(out, quote, "\"");
        for (const char* apostrophe : {"‘", "’", "‚"})
            report.quotes += replaceLiteral(out, apostrophe, "'");
    }

    if (stripMarkdown)
        out = removeMarkdown(out, report.markdown);
    return out;
}

} // namespace

Cleaned clean(std::string_view text, bool straightQuotes, bool stripMarkdown)
{
    Report report;
    // Code in fenced blocks is left exactly as it is: "# install deps" is a
    // comment there, not a heading, and its spaces and dashes mean something.
    std::vector<Line> lines;
    std::string prose;
    bool hasProse = false;
    auto flushProse = [&] {
        if (!hasProse)
            return;
        const std::string cleaned = cleanProse(prose, straightQuotes, stripMarkdown, report);
        for (Line& line : splitLines(cleaned))
            lines.push_back({std::move(line.text), false});
        prose.clear();
        hasProse = false;
    };
    for (Line& line : splitLines(text)) {
        if (line.code) {
            flushProse();
            lines.push_back(std::move(line));
            continue;
        }
        if (hasProse)
            prose.push_back('\n');
        prose += line.text;
        hasProse = true;
    }
    flushProse();
    return {joinTidied(lines), report};
}

const std::vector<std::string>& aiPhrases()
{
    static const std::vector<std::string> phrases{
        "Oczywiście!",
        "Świetne pytanie",
        "Doskonałe pytanie",
        "Dziękuję za pytanie",
        "Dziękujemy za pytanie",
        "Z przyjemnością",
        "Chętnie pomogę",
        "Chętnie pomożemy",
        "Mam nadzieję, że to pomoże",
        "Mam nadzieję, że pomogłem",
        "Mam nadzieję, że te informacje",
        "Nie wahaj się",
        "Nie wahaj się skontaktować",
        "W razie jakichkolwiek pytań",
        "W razie dodatkowych pytań",
        "Jeśli masz jakiekolwiek pytania",
        "Jeśli mają Państwo jakiekolwiek pytania",
        "Rozumiem Twoją frustrację",
        "Rozumiemy Pana frustrację",
        "Rozumiemy Pani frustrację",
        "Rozumiemy Państwa frustrację",
        "Bardzo przepraszamy za wszelkie niedogodności",
        "Przepraszamy za wszelkie niedogodności",
        "za wszelkie niedogodności",
        "Warto zauważyć",
        "Warto podkreślić",
        "Warto wspomnieć",
        "Podsumowując",
        "Kluczowe jest",
        "Kluczowe znaczenie",
        "W dzisiejszym",
        "dynamicznym świecie",
        "Jako model językowy",
        "jako AI",
        "jako sztuczna inteligencja",
        "Certainly!",
        "Great question",
        "I hope this helps",
        "Feel free to",
        "As an AI",
        "delve",
    };
    return phrases;
}

std::vector<std::string> aiTells(std::string_view text)
{
    const std::string folded = phraseFolded(text);
    std::vector<std::string> found;
    for (const std::string& phrase : aiPhrases()) {
        if (folded.find(phraseFolded(phrase)) == std::string::npos)
            continue;
        std::erase_if(found, [&](const std::string& entry) { return containsIgnoringCase(phrase, entry); });
        bool covered = false;
        for (const std::string& entry : found)
            covered = covered || containsIgnoringCase(entry, phrase);
        if (!covered)
            found.push_back(phrase);
    }
    if (text.find("—") != std::string_view::npos)
        found.emplace_back("długi myślnik —");
    for (char32_t c : Text::toCodePoints(text)) {
        if (hasEmojiPresentation(c)) {
            found.emplace_back("emoji");
            break;
        }
    }
    return found;
}

} // namespace TalvoCore::Writer::HumanText
