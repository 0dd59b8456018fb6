#include "Writer/HumanText.h"

#include "Text/Regex.h"
#include "Text/Unicode.h"

#include <array>
#include <unicode/uchar.h>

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

constexpr std::array<Rule, 7> kMarkdownRules{{
    {R"((?m)^#{1,6}[ \t]+)", ""},
    {R"((?<!\*)\*\*(?=[^\s*])([^*\n]+?)(?<=[^\s*])\*\*(?!\*))", "$1"},
    {R"((?<![\w*])\*(?!\s)([^*\n]+?)(?<!\s)\*(?![\w*]))", "$1"},
    {R"(`([^`\n]+)`)", "$1"},
    {R"((?m)^([ \t]*)[*•●▪][ \t]+)", "$1- "},
    {R"((?m)^[ \t]*(---+|\*\*\*+|___+)[ \t]*$)", ""},
    {R"(\[([^\]\n]+)\]\((https?://[^)\s]+)\))", "$1 ($2)"},
}};

const Patterns<2>& dashPatterns()
{
    static const Patterns<2> patterns = compileAll(kDashRules);
    return patterns;
}

const Patterns<7>& markdownPatterns()
{
    static const Patterns<7> patterns = compileAll(kMarkdownRules);
    return patterns;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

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

std::string tidyLines(std::string_view text)
{
    std::vector<std::string> kept;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        std::string line = tidyLine(text.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                                      : end - start));
        if (!(line.empty() && !kept.empty() && kept.back().empty()))
            kept.push_back(std::move(line));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    std::size_t first = 0;
    std::size_t last = kept.size();
    while (first < last && kept[first].empty())
        ++first;
    while (last > first && kept[last - 1].empty())
        --last;
    std::string out;
    for (std::size_t i = first; i < last; ++i) {
        if (i > first)
            out.push_back('\n');
        out += kept[i];
    }
    return out;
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
    return applyRules(kMarkdownRules, markdownPatterns(), std::string(text), count);
}

Cleaned clean(std::string_view text, bool straightQuotes, bool stripMarkdown)
{
    Report report;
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

    return {tidyLines(out), report};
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
