/*
 * Checks the syntax highlighter and the preview decoder of TalvoCore. Tables of short texts go
 * through spans(), which cuts each token out of the source and labels it with its kind, so
 * expected results read as plain strings. A second check compares the highlighter with ICU:
 * regexTokens() runs the pattern that the highlighter publishes for a language, and on random
 * texts both must give identical ranges. The remaining tests cover very long lines, telling binary
 * from text, and the fallback to Latin-1. Token positions count UTF-16 units throughout, so UTF-8
 * input is converted before it is scanned.
 */
#include "TalvoCore/Highlight/SyntaxHighlight.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Text/Unicode.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <unicode/regex.h>

using namespace TalvoCore;
using Highlight::SyntaxHighlight::Token;
using Highlight::SyntaxHighlight::TokenRange;

namespace {

// Returns a copy of the units, since the ICU string and its buffer end with this function. A
// character beyond U+FFFF, such as an emoji, takes two units.
std::u16string utf16(std::string_view utf8)
{
    icu::UnicodeString unicode = Text::toUnicode(utf8);
    return std::u16string(unicode.getBuffer(), static_cast<std::size_t>(unicode.length()));
}

// Having no default branch lets the compiler warn when a new kind is added. The "?" is reached
// only by a value outside the four kinds.
const char* kindName(Token token)
{
    switch (token) {
    case Token::Comment:
        return "comment";
    case Token::String:
        return "string";
    case Token::Number:
        return "number";
    case Token::Keyword:
        return "keyword";
    }
    return "?";
}

// "kind:text" per token, readable in a failure message.
std::vector<std::string> spans(std::string_view utf8, std::string_view extension)
{
    // An unknown extension is recorded as a failure and gives an empty list, so the missing
    // language is not dereferenced and the remaining cases still run.
    auto language = Highlight::SyntaxHighlight::language(extension);
    EXPECT_TRUE(language.has_value()) << extension;
    if (!language)
        return {};
    const std::u16string text = utf16(utf8);
    std::vector<std::string> out;
    for (const TokenRange& range : Highlight::SyntaxHighlight::tokens(text, *language)) {
        // The range is cut from the UTF-16 text before converting back; using its numbers on the
        // UTF-8 input would be wrong after the first non-ASCII character.
        icu::UnicodeString piece(text.data() + range.location, static_cast<int32_t>(range.length));
        out.push_back(std::string(kindName(range.token)) + ":" + Text::toUtf8(piece));
    }
    return out;
}

// The expected list is complete and in order, so a token too many fails a case just as a missing
// one does.
struct SpanCase {
    const char* name;
    std::string extension;
    std::string text;
    std::vector<std::string> expected;
};

// Taking the array by reference lets the compiler work out N, so a table can grow without a count
// to keep in step.
template <std::size_t N>
void expectSpans(const SpanCase (&cases)[N])
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(spans(c.text, c.extension), c.expected);
    }
}

// The tokens as the ICU regular expression itself finds them, match by match.
std::unique_ptr<icu::RegexPattern> compiledPattern(const Highlight::SyntaxHighlight::Language& language)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        Text::toUnicode(Highlight::SyntaxHighlight::pattern(language)), 0, parseError, status));
    EXPECT_TRUE(U_SUCCESS(status)) << Highlight::SyntaxHighlight::pattern(language);
    // The null result is for the caller to assert on; the failure message with the pattern has
    // already been recorded.
    return U_SUCCESS(status) ? std::move(compiled) : nullptr;
}

// Serves as the reference for the random test. It must treat the groups of the pattern just as the
// highlighter treats its own rules, so a change to the pattern's groups needs a change here.
std::vector<TokenRange> regexTokens(std::u16string_view text, const Highlight::SyntaxHighlight::Language& language,
                                    const icu::RegexPattern& compiled)
{
    UErrorCode status = U_ZERO_ERROR;
    // With false as its first argument this string only refers to the caller's units without
    // copying them, so the text must outlive the matcher.
    const icu::UnicodeString input(false, text.data(), static_cast<int32_t>(text.size()));
    std::unique_ptr<icu::RegexMatcher> matcher(compiled.matcher(input, status));
    const bool hasComments = !language.lineComment.empty() || language.blockComment.has_value();
    // Group numbers shift when a language has no comments. With comments, group 1 is a comment, 2
    // a string and 3 a number; without them, strings are group 1 and numbers group 2.
    const int32_t stringGroup = hasComments ? 2 : 1;
    std::vector<TokenRange> out;
    // An ICU error also ends this loop, because find returns false once the status has failed. The
    // check after the loop keeps such an early end from passing for a complete result.
    while (matcher->find(status)) {
        const auto start = static_cast<std::size_t>(matcher->start(status));
        const auto length = static_cast<std::size_t>(matcher->end(status)) - start;
        // ICU gives -1 as the start of a group that took no part in the match. A match in which
        // none of the groups took part is a word, and it becomes a token only if the keyword set
        // holds exactly that spelling.
        auto took = [&](int32_t group) { return matcher->start(group, status) >= 0; };
        if (hasComments && took(1))
            out.push_back({start, length, Token::Comment});
        else if (took(stringGroup))
            out.push_back({start, length, Token::String});
        else if (took(stringGroup + 1))
            out.push_back({start, length, Token::Number});
        else if (language.keywords.contains(Text::toUtf8(input.tempSubString(static_cast<int32_t>(start),
                                                                             static_cast<int32_t>(length)))))
            out.push_back({start, length, Token::Keyword});
    }
    EXPECT_TRUE(U_SUCCESS(status));
    return out;
}

} // namespace

TEST(SyntaxHighlight, LanguageTableIsKeyedByLowerCasedExtension)
{
    EXPECT_EQ(Highlight::SyntaxHighlight::language("SWIFT"), Highlight::SyntaxHighlight::language("swift"));
    EXPECT_EQ(Highlight::SyntaxHighlight::language("Py"), Highlight::SyntaxHighlight::language("py"));
    EXPECT_EQ(Highlight::SyntaxHighlight::language("yml"), Highlight::SyntaxHighlight::language("yaml"));
    EXPECT_EQ(Highlight::SyntaxHighlight::language("command"), Highlight::SyntaxHighlight::language("sh"));
    // Near misses: the lookup must not accept a prefix, a longer relative, a leading dot or a
    // surrounding space.
    for (const char* missing : {"", "txt", "jso", "jsonc", "pyw", ".py", " py", "swif"}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(Highlight::SyntaxHighlight::language(missing), std::nullopt);
    }
    auto c = Highlight::SyntaxHighlight::language("rs");
    ASSERT_TRUE(c);
    // The sizes pin down the keyword tables, so a word lost or added by accident is noticed.
    EXPECT_EQ(c->keywords.size(), 53u);
    EXPECT_EQ(c->lineComment, std::vector<std::string>{"//"});
    EXPECT_EQ(c->blockComment, std::make_pair(std::string("/*"), std::string("*/")));
    EXPECT_EQ(Highlight::SyntaxHighlight::language("py")->keywords.size(), 33u);
    EXPECT_EQ(Highlight::SyntaxHighlight::language("zsh")->keywords.size(), 19u);
    EXPECT_EQ(Highlight::SyntaxHighlight::language("sql")->keywords.size(), 46u);
    EXPECT_TRUE(Highlight::SyntaxHighlight::language("md")->keywords.empty());
}

TEST(SyntaxHighlight, SpansOfEachLanguageGroup)
{
    // Words that give no token matter as much as the listed ones. The apostrophe in "it's" opens
    // no string inside a comment, 0x1F is no number because its digit touches a letter, "word" in
    // JSON and "if" in HTML are no keywords there, and SQL takes "where" and "SELECT" but not
    // "Select".
    const SpanCase cases[] = {
        {"C family", "swift",
         "// it's a note\nlet url = \"http://x\" /* a\n b */ if x1 return 3.14\n",
         {"comment:// it's a note", "keyword:let", "string:\"http://x\"", "comment:/* a\n b */", "keyword:if",
          "keyword:return", "number:3.14"}},
        {"Python", "py", "def f(x): return True # true\nprint('a\\'b', 0x1F, 10)",
         {"keyword:def", "keyword:return", "keyword:True", "comment:# true", "string:'a\\'b'", "number:10"}},
        {"shell", "sh", "if [ -f \"$1\" ]; then echo `date\n+%s` # koniec\nfi",
         {"keyword:if", "string:\"$1\"", "keyword:then", "keyword:echo", "string:`date\n+%s`",
          "comment:# koniec", "keyword:fi"}},
        {"JSON", "json", "{\"a\": 1.5, \"b\": [true, null, false], \"c\": word}",
         {"string:\"a\"", "number:1.5", "string:\"b\"", "keyword:true", "keyword:null", "keyword:false",
          "string:\"c\""}},
        {"YAML", "yaml", "on: yes # comment\nport: 8080\nname: 'x'",
         {"keyword:yes", "comment:# comment", "number:8080", "string:'x'"}},
        {"SQL", "sql", "SELECT a FROM t -- x\n/* y */ where Select = 'z' LIMIT 5",
         {"keyword:SELECT", "keyword:FROM", "comment:-- x", "comment:/* y */", "keyword:where", "string:'z'",
          "keyword:LIMIT", "number:5"}},
        {"markup", "html", "<!-- note -->\n<a href=\"x\" width=10>if</a>",
         {"comment:<!-- note -->", "string:\"x\"", "number:10"}},
    };
    expectSpans(cases);
}

TEST(SyntaxHighlight, EdgeCasesOfTheTokenRules)
{
    // In "1.5.3" the number takes one fraction only: 1.5 is found, the second dot is skipped and 3
    // starts a new number. An open comment keeps the line breaks inside it but leaves out the last
    // one, and CR LF counts as a single break. In "𝐀1 1" the letter is a surrogate pair, so the
    // boundary test must look at the whole character; half a pair would not look like a letter and
    // the first 1 would wrongly count.
    const SpanCase cases[] = {
        {"lower-case true is no Python keyword", "py", "true True", {"keyword:True"}},
        {"capitalised SQL word is no keyword", "sql", "select Select SELECT", {"keyword:select", "keyword:SELECT"}},
        {"unclosed block comment runs to the end but the final line break", "c", "x /* a\nb\n",
         {"comment:/* a\nb"}},
        {"unclosed block comment before a final CR LF", "c", "/* a\r\n", {"comment:/* a"}},
        {"unclosed string gives no token, scanning goes on", "js", "\"abc\nreturn", {"keyword:return"}},
        {"escaped quote stays inside the string", "js", "\"a\\\"b\" 1", {"string:\"a\\\"b\"", "number:1"}},
        {"digits glued to letters give nothing", "c", "1e10 0xFF 12abc a1", {}},
        {"number with fraction, then lone dot part", "c", "1.5.3", {"number:1.5", "number:3"}},
        {"Unicode digits are digits", "c", "٣٤ x", {"number:٣٤"}},
        {"letter with a diacritic glues a word", "c", "ifą if", {"keyword:if"}},
        {"combining mark is no boundary", "c", "if\u0301 1\u0301", {}},
        {"comment marker inside a string belongs to it", "c", "'//' // \"x\"", {"string:'//'",
                                                                               "comment:// \"x\""}},
        {"backslash before a line break ends nothing", "c", "'a\\\nb'", {}},
        {"astral letters around a number", "c", "𝐀1 1", {"number:1"}},
    };
    expectSpans(cases);
}

TEST(SyntaxHighlight, WalkMatchesTheRegularExpressionOnRandomTexts)
{
    // Pieces chosen to meet every rule: markers, quotes, escapes, each kind of
    // line break, digits of other scripts, marks and format characters at
    // word boundaries, surrogate pairs.
    const std::vector<std::string> pieces{
        "/", "*", "//", "/*", "*/", "#", "-", "--", "<!--", "-->", "<", "!", "\"", "'", "`", "\\", "\\\\", "\n",
        "\r", "\r\n", "\v", "\f", "\u0085", "\u2028", " ", "\t", "a", "Z", "_", "if", "true", "True", "select",
        "SELECT", "x1", "1", "23", ".", "٣", "ą", "\u0301", "\u200D", "\u200C", "\u200B", "\u00AD", "😀", "𝟙",
        "‿", "\u00A0", "é", "ß", "\u0E31", "a\u0301"};
    // A fixed seed repeats the same texts on each run with the same standard library, so a
    // mismatch can be reproduced.
    std::mt19937 random(20261214);
    const char* extensions[] = {"c", "py", "sh", "json", "yaml", "sql", "md"};
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 30);
    // Starts at 1, so this source does not put a zero character into the text.
    std::uniform_int_distribution<UChar32> anyCodePoint(1, 0x10FFFF);
    for (const char* extension : extensions) {
        const auto language = Highlight::SyntaxHighlight::language(extension);
        ASSERT_TRUE(language);
        // Compiled once per language and reused for all of its 1500 rounds; only the matcher is
        // made anew for each text.
        const auto compiled = compiledPattern(*language);
        ASSERT_TRUE(compiled);
        for (int round = 0; round < 1500; ++round) {
            std::string text;
            // Between 0 and 30 pieces are joined, so the empty text is tried as well.
            for (int n = length(random); n > 0; --n) {
                if (random() % 16 == 0) {
                    UChar32 c = anyCodePoint(random);
                    // Surrogates are not characters of their own and have no valid UTF-8 form, so
                    // a plain x takes their place.
                    Text::appendUtf8(text, (c >= 0xD800 && c <= 0xDFFF) ? U'x' : static_cast<char32_t>(c));
                } else {
                    text += pieces[pick(random)];
                }
            }
            const std::u16string units = utf16(text);
            // Stops at the first difference and prints the extension and the text, which is all
            // that is needed to turn it into a table case.
            ASSERT_EQ(Highlight::SyntaxHighlight::tokens(units, *language), regexTokens(units, *language, *compiled))
                << extension << " text: " << text;
        }
    }
}

TEST(SyntaxHighlight, LongSingleLinesStayCorrect)
{
    const auto c = *Highlight::SyntaxHighlight::language("js");
    // An unclosed quote followed by escaped quotes: every later quote is escaped.
    std::u16string escaped = u"\"";
    // The text holds 100,001 quotes and none of them closes a string. A scanner that ran to the
    // end again from each quote would need time growing with the square of the length.
    for (int i = 0; i < 100000; ++i)
        escaped += u"\\\"";
    escaped += u" return";
    // The keyword is the last six units: 1 + 200,000 + 7 makes 200,008, so it starts at 200,002.
    EXPECT_EQ(Highlight::SyntaxHighlight::tokens(escaped, c), (std::vector<TokenRange>{{escaped.size() - 6, 6, Token::Keyword}}));

    // One line of 300,000 code units of ordinary code.
    std::u16string line;
    while (line.size() < 300000)
        line += u"if (a == 'x') { return 42; } ";
    const auto found = Highlight::SyntaxHighlight::tokens(line, c);
    // The repeated piece is 29 units long and gives four tokens: if, 'x', return and 42. It takes
    // 10,345 copies to pass 300,000 units, which makes 41,380 tokens, the last of them a number.
    EXPECT_EQ(found.size(), 4 * (line.size() / 29));
    EXPECT_EQ(found.back().token, Token::Number);

    // A backtick that never closes swallows nothing and leaves the rest to the rules.
    std::u16string markdown = u"`";
    for (int i = 0; i < 50000; ++i)
        markdown += u"\\` <!-- c --> ";
    const auto md = Highlight::SyntaxHighlight::tokens(markdown, *Highlight::SyntaxHighlight::language("md"));
    EXPECT_EQ(md.size(), 50000u);
    // Position 0 is the open backtick, 1 and 2 the escaped one and 3 a space, so the first comment
    // starts at 4. Its text "<!-- c -->" is ten units long.
    EXPECT_EQ(md.front(), (TokenRange{4, 10, Token::Comment}));
}

TEST(SyntaxHighlight, PreviewTextTellsBinaryFromText)
{
    std::string bytes(9000, 'a');
    bytes[100] = '\0';
    EXPECT_EQ(Highlight::SyntaxHighlight::previewText(bytes), std::nullopt);
    bytes[100] = 'a';
    // Only the first 8192 bytes are searched for a zero, so index 8191 is the last one that counts
    // and 8192 the first that does not.
    bytes[8192] = '\0';
    EXPECT_EQ(Highlight::SyntaxHighlight::previewText(bytes), bytes) << "a zero byte after the probed bytes is text";
    bytes[8191] = '\0';
    EXPECT_EQ(Highlight::SyntaxHighlight::previewText(bytes), std::nullopt);

    // An empty file is empty text, which is not the same result as the nullopt for binary data.
    EXPECT_EQ(Highlight::SyntaxHighlight::previewText(""), std::string());

    auto elf = Files::readFile("/bin/true", 16u << 20);
    ASSERT_TRUE(elf);
    // The header of an ELF file contains zero bytes near its start, well within the probed part.
    EXPECT_EQ(Highlight::SyntaxHighlight::previewText(*elf), std::nullopt) << "a real executable";

    // Multi-byte characters across the end of the probed bytes are still UTF-8.
    for (std::size_t offset = 8188; offset <= 8193; ++offset) {
        SCOPED_TRACE(offset);
        std::string text(offset, 'x');
        text += "😀żółw";
        EXPECT_EQ(Highlight::SyntaxHighlight::previewText(text), text);
    }
}

TEST(SyntaxHighlight, PreviewTextFallsBackToLatin1ForInvalidUtf8)
{
    struct Case {
        const char* name;
        std::string data;
        std::string expected;
    };
    // One invalid sequence sends the whole text to Latin-1, where each byte becomes the character
    // with the same number: F3 gives ó and B3 gives ³. The middle cases are sequences a lenient
    // decoder would accept: C0 AF would read as a slash, ED A0 80 as the surrogate U+D800 and F4
    // 90 80 80 as U+110000. When adding a case, remember that a \x escape in C++ swallows all hex
    // digits after it; "\xBFtekst" works only because t is not one.
    const Case cases[] = {
        {"Latin-1 letters", "za\xBF\xF3\xB3\xE6", "za¿ó³æ"},
        {"overlong slash", "a\xC0\xAF", "aÀ¯"},
        {"encoded surrogate", "\xED\xA0\x80", "í\u00A0\u0080"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "ô\u0090\u0080\u0080"},
        {"cut multi-byte character at the end", "ok\xC5", "okÅ"},
        {"byte order mark dropped from UTF-8", "\xEF\xBB\xBFtekst", "tekst"},
        {"valid UTF-8 unchanged", "żółw 😀", "żółw 😀"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Highlight::SyntaxHighlight::previewText(c.data), c.expected);
    }
}
