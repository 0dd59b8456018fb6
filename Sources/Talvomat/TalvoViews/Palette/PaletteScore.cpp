/*
 * Rates how well one text answers another, first as a contiguous run, then as characters found in
 * order. prepare() folds a text with normalized() and records where characters start when bytes
 * and characters may differ. score() then searches raw bytes and lets PaletteText::position() turn
 * down hits that split a character, so both arguments must have been folded the same way
 * beforehand.
 */
#include "TalvoViews/Palette/PaletteScore.h"

#include "TalvoCore/Text/Unicode.h"

#include <algorithm>

namespace PaletteScore {

namespace {

bool isPlainAscii(std::string_view text)
{
    // CR is left out because CR followed by LF is one grapheme cluster, so bytes and characters
    // would no longer match one to one.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
}

std::string replaceBarredL(std::string text)
{
    // ł has no canonical decomposition, so removing diacritics leaves it in place. The capital
    // needs no case here: normalized() lowercases first.
    static constexpr std::string_view kBarredL = "\xC5\x82"; // ł
    if (text.find(kBarredL) == std::string::npos)
        return text;
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (std::string_view(text).substr(at, kBarredL.size()) == kBarredL) {
            plain += 'l';
            at += kBarredL.size() - 1;
        } else {
            plain += text[at];
        }
    }
    return plain;
}

} // namespace

std::optional<std::size_t> PaletteText::position(std::size_t offset) const
{
    if (starts.empty())
        return offset <= text.size() ? std::optional<std::size_t>(offset) : std::nullopt;
    // The closing entry makes text.size() a valid offset too, which score() needs for a hit that
    // ends the text.
    auto found = std::lower_bound(starts.begin(), starts.end(), offset);
    if (found == starts.end() || *found != offset)
        return std::nullopt;
    return static_cast<std::size_t>(found - starts.begin());
}

std::string_view PaletteText::character(std::size_t at) const
{
    if (starts.empty())
        return std::string_view(text).substr(at, 1);
    return std::string_view(text).substr(starts[at], starts[at + 1] - starts[at]);
}

std::string normalized(std::string_view text)
{
    if (isPlainAscii(text)) {
        std::string lower(text);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return lower;
    }
    return replaceBarredL(TalvoCore::Text::removingDiacritics(TalvoCore::Text::lowercased(text)));
}

PaletteText prepare(std::string_view text)
{
    PaletteText result;
    result.text = normalized(text);
    // Tested after folding: "é" is "e" by now and needs no table.
    if (isPlainAscii(result.text))
        return result;
    const auto characters = TalvoCore::Text::characters(result.text);
    result.starts.reserve(characters.size() + 1);
    for (std::string_view character : characters)
        result.starts.push_back(static_cast<std::uint32_t>(character.data() - result.text.data()));
    result.starts.push_back(static_cast<std::uint32_t>(result.text.size()));
    return result;
}

std::optional<int> score(const PaletteText& query, const PaletteText& text)
{
    // Substring: the leftmost occurrence that begins and ends on character boundaries.
    const std::string_view haystack = text.text;
    // An empty query is found at 0 and scores 1500.
    for (std::size_t at = haystack.find(query.text); at != std::string_view::npos;
         at = haystack.find(query.text, at + 1)) {
        auto start = text.position(at);
        if (!start || !text.position(at + query.text.size()))
            continue;
        const std::size_t p = *start;
        const bool afterSpace = p > 0 && text.character(p - 1) == " ";
        // "kot" in "ma kota" has p = 3 after a space: 1000 − 3 + 500 = 1497.
        return 1000 - static_cast<int>(p) + (p == 0 || afterSpace ? 500 : 0);
    }
    // In order, spaces of the query skipped: each character is searched as
    // bytes and accepted only where a whole character of the text equals it.
    std::size_t byteFrom = 0;
    std::size_t end = 0;
    const std::size_t queryLength = query.characterCount();
    for (std::size_t q = 0; q < queryLength; ++q) {
        const std::string_view wanted = query.character(q);
        if (wanted == " ")
            continue;
        std::optional<std::size_t> found;
        for (std::size_t at = haystack.find(wanted, byteFrom); at != std::string_view::npos;
             at = haystack.find(wanted, at + 1)) {
            auto start = text.position(at);
            if (start && text.position(at + wanted.size())) {
                found = start;
                // The next character is searched after this one, so "aa" needs two of them.
                byteFrom = at + wanted.size();
                break;
            }
        }
        if (!found)
            return std::nullopt;
        end = *found + 1;
    }
    // "mt" in "ma kota" gives end = 6 and 100 − 1 = 99. A far match can fall below zero and still
    // counts; only nullopt means no match.
    return 100 - static_cast<int>(end / 4);
}

std::optional<int> score(std::string_view query, std::string_view text)
{
    return score(prepare(query), prepare(text));
}

} // namespace PaletteScore
