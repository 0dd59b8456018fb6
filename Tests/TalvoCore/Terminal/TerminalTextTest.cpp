/*
 * Pins down the text helpers around a terminal: what a paste sends, how lines are counted, how
 * copied rows are tidied, how paths are quoted for a shell and how links are picked out of output.
 * Most tests walk a table of input and expected output, with the row's name in the failure trace.
 * The quoting table serves two tests, one comparing the exact spelling and one passing the result
 * through real shells to see whether the path comes back.
 */
#include "TalvoCore/Terminal/TerminalText.h"

#include "TalvoCore/Process/Process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TalvoCore;
using namespace std::string_literals;

// CR LF and a lone LF both become one CR, the byte the Return key sends, and a lone CR stays. ESC
// is removed from the text itself, so "a\x1b[201~" shrinks to the plain characters "a[201~", and
// the only real end marker is the one added after the text.
TEST(TerminalText, PastePayloadTypesReturnAndDropsEscape)
{
    struct Case {
        const char* name;
        std::string text;
        bool bracketed;
        std::string expected;
    };
    const Case cases[] = {
        {"windows line ends and an escape sequence", "a\r\nb\x1b[31mc\r\n", false, "a\rb[31mc\r"},
        {"unix line ends", "one\ntwo\n", false, "one\rtwo\r"},
        {"lone CR stays, CR CR LF gives two", "a\rb\r\r\nc", false, "a\rb\r\rc"},
        {"LF CR gives two returns", "a\n\rb", false, "a\r\rb"},
        {"bracketed", "x\ny", true, "\x1b[200~x\ry\x1b[201~"},
        {"an end marker inside cannot end the paste", "a\x1b[201~rm -rf ~\n", true,
         "\x1b[200~a[201~rm -rf ~\r\x1b[201~"},
        {"empty bracketed", "", true, "\x1b[200~\x1b[201~"},
        {"other controls pass", "a\tb\x03"s, false, "a\tb\x03"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Terminal::TerminalText::pastePayload(c.text, c.bracketed), c.expected);
    }
}

// A break ends a line rather than starting another, so "a\nb\n" has two lines and "\n" has one,
// while text after the last break counts as one more. CR LF is a single break: "a\r\n\r\n" gives
// 2, not 4.
TEST(TerminalText, LineCount)
{
    struct Case {
        const char* text;
        std::size_t lines;
    };
    const Case cases[] = {
        {"", 0}, {"\n", 1}, {"a", 1}, {"a\nb\n", 2}, {"a\rb", 2}, {"a\r\nb\r\n", 2},
        {"\n\n", 2}, {"a\n\nb", 3}, {"\r", 1}, {"a\r\n\r\n", 2},
    };
    for (const auto& c : cases) {
        // Printed through gtest so that line breaks show up as escapes in the trace.
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(Terminal::TerminalText::lineCount(c.text), c.lines);
    }
}

// NUL turns into a space before line ends are trimmed, which is why "ab\0\0\n" ends as "ab" while
// "a\0b" keeps a space inside. Blank lines are dropped at the end only; leading and inner ones
// stay, because they are part of the copied layout.
TEST(TerminalText, CleanCopied)
{
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"three empty lines", "\n\n\n", ""},
        {"letter with trailing blanks and an empty line", "a \t\n\n", "a"},
        {"NUL inside a line", "a\0b"s, "a b"},
        {"trailing NULs vanish as spaces", "ab\0\0\n"s, "ab"},
        {"CR LF becomes LF, lone CR stays", "a\r\nb\rc", "a\nb\rc"},
        {"leading and inner empty lines stay", "\n\na\n\n\nb", "\n\na\n\n\nb"},
        {"only ASCII blanks are trimmed", "a\u00A0\nb\u3000 ", "a\u00A0\nb\u3000"},
        {"first line kept even when blank", "  \t", ""},
        {"terminal rows of a prompt", "$ ls      \r\nREADME.md   src      \r\n$          ", "$ ls\nREADME.md   src\n$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Terminal::TerminalText::cleanCopied(c.text), c.expected);
    }
}

namespace {

struct QuoteCase {
    const char* name;
    std::string path;
    std::string expected;
};

// The rows cover three spellings. A path of letters, digits and the listed punctuation stays bare;
// other printable characters bring single quotes, where an inner quote is written '\'' to close,
// escape and reopen. A control character or invalid UTF-8 switches to $'…', and there non-ASCII
// bytes are spelled in hex too, so ż becomes \xc5\xbc.
const QuoteCase kQuoteCases[] = {
    {"plain", "/home/ola/src/main.cpp", "/home/ola/src/main.cpp"},
    {"nine safe punctuation marks", "a/b.c_d-e+f,g:h@i%j", "a/b.c_d-e+f,g:h@i%j"},
    {"Polish letters", "/home/ola/Źródła/żółw.txt", "/home/ola/Źródła/żółw.txt"},
    {"NFD accent counts as a letter", "/tmp/cafe\u0301.txt", "/tmp/cafe\u0301.txt"},
    {"digits of other scripts", "/tmp/\u0661\u0662", "/tmp/\u0661\u0662"},
    {"space", "/tmp/my file.txt", "'/tmp/my file.txt'"},
    {"single quote", "/tmp/it's", "'/tmp/it'\\''s'"},
    {"double quote", "/tmp/\"q\"", "'/tmp/\"q\"'"},
    {"dollar", "/tmp/$HOME", "'/tmp/$HOME'"},
    {"backslash", "/tmp/a\\b", "'/tmp/a\\b'"},
    {"command substitution", "/tmp/$(reboot)", "'/tmp/$(reboot)'"},
    {"glob and tilde", "~/*.txt", "'~/*.txt'"},
    {"emoji", "/tmp/\U0001F600", "'/tmp/\U0001F600'"},
    {"no-break space is not a letter", "/tmp/a\u00A0b", "'/tmp/a\u00A0b'"},
    {"prepended letter cannot carry a dollar", "/tmp/\u0D4E$HOME", "'/tmp/\u0D4E$HOME'"},
    {"Ctrl-U and carriage return", "/tmp/x\x15rm -rf ~\r", "$'/tmp/x\\x15rm -rf ~\\x0d'"},
    {"line feed with a quote and backslash", "/tmp/a'\n\\b", "$'/tmp/a\\'\\x0a\\\\b'"},
    {"escape with a non-ASCII letter", "/tmp/ż\x1b[2J", "$'/tmp/\\xc5\\xbc\\x1b[2J'"},
    {"C1 control", "/tmp/a\u009bb", "$'/tmp/a\\xc2\\x9bb'"},
    {"bytes that are not UTF-8", "/tmp/bad\xff\xfeutf8.txt", "$'/tmp/bad\\xff\\xfeutf8.txt'"},
    {"empty", "", ""},
};

// The quoted text is pasted into the script of -c, so the shell parses it just as if it had been
// typed. printf %s adds no newline, which lets the output be compared with the path byte for byte.
std::string printedByShell(const std::string& shell, const std::string& quoted)
{
    Process::Options options;
    options.arguments = {shell, "-c", "printf %s " + quoted};
    options.timeout = 120;
    Process::Result result = Process::run(options);
    EXPECT_TRUE(result.succeeded()) << shell << ": " << result.standardError;
    return result.standardOutput;
}

} // namespace

TEST(TerminalText, ShellQuotedWritesPathsSafely)
{
    for (const auto& c : kQuoteCases) {
        SCOPED_TRACE(c.name);
        const std::string quoted = Terminal::TerminalText::shellQuoted({c.path});
        EXPECT_EQ(quoted, c.expected);
        // The text is typed into a terminal, where a raw control byte would act as a key press; a
        // carriage return must therefore appear as the four characters \x0d. The loop variable is
        // unsigned because a signed char would make the bytes of ż negative and fail the check.
        for (unsigned char byte : quoted)
            EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "control byte " << int(byte) << " typed";
    }
    EXPECT_EQ(Terminal::TerminalText::shellQuoted({"/a", "/b c", "/d"}), "/a '/b c' /d");
    EXPECT_EQ(Terminal::TerminalText::shellQuoted({}), "");
}

// What the shell makes of the typed text must be the path itself.
TEST(TerminalText, ShellQuotedPathsReachTheShellUnchanged)
{
    for (const std::string shell : {"bash", "zsh", "dash"}) {
        // A shell that is not on PATH is passed over, so the test also runs on machines with only
        // some of the three.
        if (!Process::findExecutable(shell, TalvoCore::Support::currentEnvironment()["PATH"]))
            continue;
        for (const auto& c : kQuoteCases) {
            if (c.path.empty() || (shell == "dash" && c.expected.starts_with("$'")))
                continue; // dash has no $'…'
            SCOPED_TRACE(shell + ": " + c.name);
            EXPECT_EQ(printedByShell(shell, Terminal::TerminalText::shellQuoted({c.path})), c.path);
        }
    }
}

TEST(TerminalText, UrlsNewestFirstTrimmedAndUnique)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"same link twice", "see https://example.com/a and https://example.com/a", 10, {"https://example.com/a"}},
        {"trailing punctuation and parenthesis",
         "(docs: https://docs.anthropic.com/claude-code). Also http://localhost:8080/x?!", 10,
         {"http://localhost:8080/x", "https://docs.anthropic.com/claude-code"}},
        {"ten characters or fewer are dropped", "http://ab https://abc http://abc", 10, {"https://abc"}},
        {"box-drawing frame and quotes end a link",
         "│ https://github.com/anthropics/claude-code│\n\"https://pl.wikipedia.org/wiki/Łódź\"", 10,
         {"https://pl.wikipedia.org/wiki/Łódź", "https://github.com/anthropics/claude-code"}},
        {"markdown link and backticks", "[x](https://a.example/b) `https://c.example/d`", 10,
         {"https://c.example/d", "https://a.example/b"}},
        {"angle brackets and bracket", "<https://e.example/f> [https://g.example/h]", 10,
         {"https://g.example/h", "https://e.example/f"}},
        {"scheme must be lower case", "HTTPS://example.com/x Https://example.com/y", 10, {}},
        {"other schemes ignored", "ftp://example.com/file file:///etc/passwd", 10, {}},
        {"inner punctuation kept", "https://a.pl/x.y,z;w end.", 10, {"https://a.pl/x.y,z;w"}},
        {"git output line", "remote: Create a pull request:\nremote:   https://github.com/o/r/pull/new/feat\n", 10,
         {"https://github.com/o/r/pull/new/feat"}},
        {"limit one", "https://one.example https://two.example", 1, {"https://two.example"}},
        {"no link", "nothing here: //x", 10, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Terminal::TerminalText::urls(c.text, c.limit), c.expected);
    }
}

TEST(TerminalText, UrlsKeepsTheLastTenOfTwelve)
{
    std::string text;
    for (int i = 1; i <= 12; ++i)
        text += "link " + std::to_string(i) + ": https://example.com/" + std::to_string(i) + "\n";
    // The limit counts from the newest link, so links 12 down to 3 remain and the two oldest, 1
    // and 2, fall away.
    const auto links = Terminal::TerminalText::urls(text, 10);
    ASSERT_EQ(links.size(), 10u);
    EXPECT_EQ(links.front(), "https://example.com/12");
    EXPECT_EQ(links.back(), "https://example.com/3");
}
