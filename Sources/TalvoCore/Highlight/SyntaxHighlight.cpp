/*
 * Holds the highlighting rules per file extension, builds the regular expression that defines the
 * tokens, and turns raw file data into previewable text. An extension is lower-cased and looked up
 * in a table built on first use; the caller gets its own copy of the rules. Those rules feed both
 * pattern() and the tokenizer, which must agree match for match, so a change to one needs the same
 * change in the other.
 */
#include "TalvoCore/Highlight/SyntaxHighlight.h"

#include "TalvoCore/Text/Unicode.h"

#include <map>

namespace TalvoCore::Highlight::SyntaxHighlight {

namespace {

using Keywords = std::unordered_set<std::string>;

// One set serves all the languages of the first table row, so "func" is coloured in a C file too.
Keywords cFamilyKeywords()
{
    return {"if",      "else",      "for",       "while",    "return",     "switch",  "case",     "break",
            "continue", "true",     "false",     "null",     "nil",        "class",   "struct",   "enum",
            "import",  "func",      "let",       "var",      "const",      "function", "new",     "try",
            "catch",   "throw",     "async",     "await",    "public",     "private", "static",   "self",
            "this",    "guard",     "in",        "is",       "as",         "do",      "default",  "extension",
            "protocol", "export",   "from",      "type",     "interface",  "extends", "implements", "final",
            "override", "init",     "deinit",    "some",     "any"};
}

Keywords pythonKeywords()
{
    return {"def",   "class",  "if",     "elif",  "else",   "for",    "while", "return", "import",
            "from",  "as",     "with",   "try",   "except", "finally", "raise", "True",   "False",
            "None",  "and",    "or",     "not",   "in",     "is",     "lambda", "yield", "async",
            "await", "pass",   "break",  "continue", "global", "self"};
}

Keywords shellKeywords()
{
    return {"if", "then", "else", "elif", "fi", "for", "while", "do", "done", "case",
            "esac", "in", "function", "return", "export", "local", "set", "echo", "exit"};
}

// Keyword lookup is case-sensitive, so each word goes in twice: "select" and "SELECT" are
// coloured, "Select" is not.
Keywords sqlKeywords()
{
    Keywords words;
    for (const char* word : {"select", "from", "where", "insert", "into", "values", "update", "set",
                             "delete", "create", "table", "join", "left", "on", "and", "or",
                             "not", "null", "order", "by", "group", "limit", "as"}) {
        std::string upper(word);
        // Works for the letters a to z alone: 's' - 'a' + 'A' gives 'S'. A word with a digit or
        // underscore would come out garbled.
        for (char& c : upper)
            c = static_cast<char>(c - 'a' + 'A');
        words.insert(word);
        words.insert(upper);
    }
    return words;
}

const std::map<std::string, Language, std::less<>>& table()
{
    static const auto languages = [] {
        std::map<std::string, Language, std::less<>> map;
        // emplace keeps an existing entry, so an extension listed in two rows would keep the rules
        // of the first.
        auto add = [&map](std::initializer_list<const char*> extensions, const Language& language) {
            for (const char* extension : extensions)
                map.emplace(extension, language);
        };
        const auto cBlock = std::make_pair(std::string("/*"), std::string("*/"));
        add({"swift", "js", "jsx", "ts", "tsx", "mjs", "c", "h", "m", "cpp", "hpp", "java", "kt", "go", "rs", "cs",
             "php", "dart", "scss", "css"},
            {{"//"}, cBlock, cFamilyKeywords()});
        add({"py"}, {{"#"}, std::nullopt, pythonKeywords()});
        add({"sh", "bash", "zsh", "command"}, {{"#"}, std::nullopt, shellKeywords()});
        add({"json"}, {{}, std::nullopt, {"true", "false", "null"}});
        add({"yml", "yaml", "toml", "ini", "conf", "env"},
            {{"#"}, std::nullopt, {"true", "false", "null", "yes", "no"}});
        add({"sql"}, {{"--"}, cBlock, sqlKeywords()});
        add({"html", "xml", "svg", "plist", "md"}, {{}, std::make_pair(std::string("<!--"), std::string("-->")), {}});
        return map;
    }();
    return languages;
}

std::string literalPattern(std::string_view marker) { return "\\Q" + std::string(marker) + "\\E"; }

} // namespace

std::optional<Language> language(std::string_view extension)
{
    const auto& languages = table();
    auto found = languages.find(Text::lowercased(extension));
    if (found == languages.end())
        return std::nullopt;
    return found->second;
}

// Alternatives are tried left to right, so their order is the token priority. For Python the
// result starts with (\Q#\E[^\n]*)| and the string is group 2; for JSON, which has no comment
// markers, the comment group is left out and the string becomes group 1.
std::string pattern(const Language& language)
{
    std::vector<std::string> comments;
    // The "|$" branch lets an unclosed block comment run to the end of the text instead of failing
    // to match.
    if (language.blockComment)
        comments.push_back(literalPattern(language.blockComment->first) + "[\\s\\S]*?(?:"
                           + literalPattern(language.blockComment->second) + "|$)");
    for (const std::string& marker : language.lineComment)
        comments.push_back(literalPattern(marker) + "[^\\n]*");
    std::string result;
    if (!comments.empty()) {
        result = "(";
        for (std::size_t i = 0; i < comments.size(); ++i)
            result += (i > 0 ? "|" : "") + comments[i];
        result += ")|";
    }
    // Single and double quotes exclude a raw line feed; backquotes do not, so those strings may
    // span lines.
    result += R"(("(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'|`(?:[^`\\]|\\.)*`))";
    result += R"(|(\b\d+(?:\.\d+)?\b))";
    result += R"(|(\b[A-Za-z_][A-Za-z0-9_]*\b))";
    return result;
}

std::optional<std::string> previewText(std::string_view data)
{
    // substr clamps to the data's size, so files shorter than 8192 bytes, empty ones included,
    // need no special case.
    if (data.substr(0, 8192).find('\0') != std::string_view::npos)
        return std::nullopt;
    if (Text::isValidUtf8(data)) {
        // Editors hide the byte order mark; the preview does too.
        if (data.starts_with("\xEF\xBB\xBF"))
            data.remove_prefix(3);
        return std::string(data);
    }
    // Each byte becomes the code point of the same value: 0xE9 turns into U+00E9, two bytes in
    // UTF-8. The extra quarter in the reservation is an estimate; the string grows past it when
    // needed.
    std::string latin1;
    latin1.reserve(data.size() + data.size() / 4);
    for (unsigned char byte : data)
        Text::appendUtf8(latin1, byte);
    return latin1;
}

} // namespace TalvoCore::Highlight::SyntaxHighlight
