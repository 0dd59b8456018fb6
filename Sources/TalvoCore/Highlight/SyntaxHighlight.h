#pragma once

// The file preview's highlighter: per-extension rules, the tokenizer that
// finds comments, strings, numbers and keywords, and the probe that decides
// whether file data is text.
//
// The token rules are those of one ICU regular expression (see `pattern`):
// comment, then string, then number, then identifier, tried in that order at
// each position, each search starting where the previous match ended. The
// tokenizer walks the text by hand with exactly those semantics (ICU's "\b",
// "\d", "." and "$" included), because a backtracking engine goes quadratic
// on lines full of escaped quotes behind an unclosed one; this walk is linear.
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace TalvoCore::Highlight::SyntaxHighlight {

struct Language {
    std::vector<std::string> lineComment;                           ///< may be empty
    std::optional<std::pair<std::string, std::string>> blockComment; ///< opening and closing marker
    std::unordered_set<std::string> keywords;                        ///< case-sensitive

    bool operator==(const Language&) const = default;
};

enum class Token { Comment, String, Number, Keyword };

/// A coloured range, in UTF-16 code units of the text.
struct TokenRange {
    std::size_t location = 0;
    std::size_t length = 0;
    Token token = Token::Comment;

    bool operator==(const TokenRange&) const = default;
};

/// The rules for a file extension (without its dot), compared after full
/// Unicode lower-casing; nullopt for an extension outside the table.
std::optional<Language> language(std::string_view extension);

/// The ICU regular expression whose matches the tokens are: groups comment,
/// string, number, identifier (the comment group only when the language has
/// comment markers).
std::string pattern(const Language& language);

/// The tokens of a UTF-16 text, ascending and never overlapping. Callers skip
/// highlighting for texts of 400,000 code units or more.
std::vector<TokenRange> tokens(std::u16string_view text, const Language& language);

/// The text of file data, as UTF-8: nullopt when a zero byte lies among the
/// first 8192 bytes (binary data); else the data itself when it is valid
/// UTF-8 (without a leading byte order mark), else its ISO 8859-1 reading.
std::optional<std::string> previewText(std::string_view data);

} // namespace TalvoCore::Highlight::SyntaxHighlight
