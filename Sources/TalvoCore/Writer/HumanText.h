#pragma once

// Removes the typographic and formatting traces that give machine writing
// away (invisible characters, unusual spaces, long dashes, typographic
// ellipses and quotes, markdown, stray blanks), counts what went by kind, and
// lists the stock phrases of chat assistants that a text contains so the user
// can rewrite them. Pure functions; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace TalvoCore::Writer::HumanText {

struct Report {
    int invisible = 0; ///< invisible characters removed
    int spaces = 0;    ///< unusual spaces turned into ordinary ones
    int dashes = 0;    ///< dash replacements
    int quotes = 0;    ///< ellipses and typographic quotes replaced
    int markdown = 0;  ///< markdown matches removed or rewritten

    bool isEmpty() const;
    /// One line of Polish: "Tekst był czysty", or "Usunięto — " and the counts.
    std::string summary() const;

    bool operator==(const Report&) const = default;
};

struct Cleaned {
    std::string text;
    Report report;

    bool operator==(const Cleaned&) const = default;
};

/// Cleans `text` (UTF-8; invalid bytes become U+FFFD). The result has no
/// final line feed and no blank lines at either end.
Cleaned clean(std::string_view text, bool straightQuotes, bool stripMarkdown);

/// The 41 stock phrases, in the order `aiTells` tries them.
const std::vector<std::string>& aiPhrases();

/// The stock phrases found (case and diacritics ignored; a longer phrase
/// stands for the shorter ones it contains), then "długi myślnik —" when the
/// text holds an em dash and "emoji" when it holds an emoji.
std::vector<std::string> aiTells(std::string_view text);

/// The markdown step of `clean`: headings, bold and italic asterisks, inline
/// code, bullets, horizontal rules and http links. Adds the matches to `count`.
std::string removeMarkdown(std::string_view text, int& count);

} // namespace TalvoCore::Writer::HumanText
