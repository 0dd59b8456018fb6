#include "TalvoCore/Transcripts/ConversationIndex.h"

#include "TalvoCore/Text/Unicode.h"
#include "TalvoCore/Text/VisibleText.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unicode/uchar.h>

namespace TalvoCore::Transcripts::ConversationIndex {

namespace {

// Below U+0370 (ASCII, Latin-1, Latin Extended A and B, IPA, spacing
// modifiers and the combining diacritics) folding works character by
// character: no such character composes with its neighbours once the marks
// are gone, and case folding is context-free. So a text made only of them
// folds as the concatenation of each character's folded form, which is
// computed once by the full ICU fold.
constexpr char32_t kTableEnd = 0x370;

const std::array<std::string, kTableEnd>& foldTable()
{
    static const std::array<std::string, kTableEnd> table = [] {
        std::array<std::string, kTableEnd> t;
        for (char32_t c = 0; c < kTableEnd; ++c) {
            std::string one;
            Text::appendUtf8(one, c);
            t[c] = Text::searchFold(one);
        }
        return t;
    }();
    return table;
}

// Folds through the table; false when a character lies outside it.
bool foldByTable(std::string_view text, std::string& out)
{
    const auto& table = foldTable();
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : static_cast<char>(byte));
            ++i;
            continue;
        }
        // Two-byte sequences C2 80 .. CD AF cover U+0080 .. U+036F.
        if (byte < 0xC2 || byte > 0xCD || i + 1 >= text.size())
            return false;
        unsigned char next = static_cast<unsigned char>(text[i + 1]);
        if ((next & 0xC0) != 0x80)
            return false;
        char32_t c = (static_cast<char32_t>(byte & 0x1F) << 6) | (next & 0x3F);
        if (c >= kTableEnd)
            return false;
        out += table[c];
        i += 2;
    }
    return true;
}

// Character (grapheme cluster) counts and cuts for snippets, one per hit on
// every keystroke. Below U+0300 no code point joins its neighbour into one
// character except CR before LF (no Extend, SpacingMark, Prepend, ZWJ, Hangul
// or regional indicator lies there), so such text is counted by code points;
// anything else goes through ICU.
class Characters {
public:
    explicit Characters(std::string_view text)
        : m_valid(Text::isValidUtf8(text) ? std::string(text) : Text::decodeUtf8Lossy(text))
    {
        m_simple = m_valid.find("\r\n") == std::string::npos
            && std::all_of(m_valid.begin(), m_valid.end(), [](char c) {
                   auto byte = static_cast<unsigned char>(c);
                   return byte < 0x80 || (byte >= 0x80 && byte <= 0xBF) || (byte >= 0xC2 && byte <= 0xCB);
               });
    }

    std::size_t count() const
    {
        if (!m_simple)
            return Text::characterCount(m_valid);
        return static_cast<std::size_t>(std::count_if(m_valid.begin(), m_valid.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
    }

    /// The first `n` characters.
    std::string prefix(std::size_t n) const
    {
        if (!m_simple)
            return Text::prefixCharacters(m_valid, n);
        std::size_t i = 0;
        for (std::size_t seen = 0; i < m_valid.size(); ++i) {
            if ((static_cast<unsigned char>(m_valid[i]) & 0xC0) != 0x80 && seen++ == n)
                break;
        }
        return m_valid.substr(0, i);
    }

private:
    std::string m_valid;
    bool m_simple = false;
};

std::vector<std::string> queryWords(std::string_view query)
{
    std::vector<std::string> words;
    std::string current;
    for (char32_t c : Text::toCodePoints(fold(query))) {
        if (u_isUWhiteSpace(static_cast<UChar32>(c))) {
            if (!current.empty())
                words.push_back(std::move(current));
            current.clear();
        } else {
            Text::appendUtf8(current, c);
        }
    }
    if (!current.empty())
        words.push_back(std::move(current));
    std::erase_if(words, [](const std::string& word) { return Text::characterCount(word) < 2; });
    return words;
}

bool holds(std::string_view text, std::string_view word)
{
    return ::memmem(text.data(), text.size(), word.data(), word.size()) != nullptr;
}

FoldedConversation foldEntry(const IndexedConversation& entry)
{
    FoldedConversation folded;
    folded.text = fold(entry.title);
    folded.text.push_back('\n');
    folded.promptStarts.reserve(entry.prompts.size());
    for (const std::string& prompt : entry.prompts) {
        folded.promptStarts.push_back(static_cast<std::uint32_t>(folded.text.size()));
        folded.text += fold(prompt);
        folded.text.push_back('\n');
    }
    return folded;
}

std::string_view foldedPrompt(const FoldedConversation& folded, std::size_t index)
{
    std::size_t start = folded.promptStarts[index];
    std::size_t end = index + 1 < folded.promptStarts.size() ? folded.promptStarts[index + 1] : folded.text.size();
    return std::string_view(folded.text).substr(start, end - start - 1); // without its line feed
}

std::string snippetFor(const IndexedConversation& entry, const FoldedConversation& folded,
                       const std::vector<std::string>& words)
{
    std::size_t best = 0;
    std::size_t bestScore = 0;
    for (std::size_t i = 0; i < entry.prompts.size(); ++i) {
        std::string_view prompt = foldedPrompt(folded, i);
        std::size_t score = 0;
        for (const std::string& word : words)
            score += holds(prompt, word) ? 1 : 0;
        if (score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    if (bestScore == 0)
        return {};
    std::string_view prompt = foldedPrompt(folded, best);
    for (const std::string& word : words) {
        if (holds(prompt, word))
            return Text::visibleText(snippetAround(entry.prompts[best], prompt, word));
    }
    return {};
}

} // namespace

std::string fold(std::string_view text)
{
    std::string out;
    if (foldByTable(text, out))
        return out;
    return Text::searchFold(text);
}

std::vector<FoldedConversation> foldAll(const std::vector<IndexedConversation>& entries, Support::Executor& executor)
{
    std::vector<FoldedConversation> folded(entries.size());
    // In blocks of 8 entries: one entry is too little work to hand over, and
    // with larger blocks the last ones keep a few cores busy while the others
    // wait (an entry holds up to 24,000 characters of prompts).
    constexpr std::size_t kBlock = 8;
    executor.forEach((entries.size() + kBlock - 1) / kBlock, [&](std::size_t block) {
        const std::size_t end = std::min(entries.size(), (block + 1) * kBlock);
        for (std::size_t i = block * kBlock; i < end; ++i)
            folded[i] = foldEntry(entries[i]);
    });
    return folded;
}

std::vector<ConversationHit> search(const std::vector<IndexedConversation>& entries, std::string_view query,
                                    std::size_t limit)
{
    std::vector<std::string> words = queryWords(query);
    std::vector<ConversationHit> hits;
    if (words.empty())
        return hits;
    for (const IndexedConversation& entry : entries) {
        if (hits.size() >= limit)
            break;
        FoldedConversation folded = foldEntry(entry);
        bool matches = std::all_of(words.begin(), words.end(),
                                   [&](const std::string& word) { return holds(folded.text, word); });
        if (matches)
            hits.push_back({std::make_shared<const IndexedConversation>(entry), snippetFor(entry, folded, words)});
    }
    return hits;
}

std::vector<ConversationHit> search(const std::vector<IndexedConversation>& entries,
                                    const std::vector<FoldedConversation>& folded, std::string_view query,
                                    std::size_t limit, const std::shared_ptr<const void>& owner)
{
    std::vector<std::string> words = queryWords(query);
    std::vector<ConversationHit> hits;
    if (words.empty())
        return hits;
    std::size_t count = std::min(entries.size(), folded.size());
    for (std::size_t i = 0; i < count && hits.size() < limit; ++i) {
        bool matches = std::all_of(words.begin(), words.end(),
                                   [&](const std::string& word) { return holds(folded[i].text, word); });
        if (!matches)
            continue;
        std::shared_ptr<const IndexedConversation> entry =
            owner ? std::shared_ptr<const IndexedConversation>(owner, &entries[i])
                  : std::make_shared<const IndexedConversation>(entries[i]);
        hits.push_back({std::move(entry), snippetFor(entries[i], folded[i], words)});
    }
    return hits;
}

std::string snippetAround(std::string_view text, std::string_view folded, std::string_view word)
{
    constexpr std::size_t kBefore = 50;
    constexpr std::size_t kWidth = 140;
    std::string display(text);
    std::replace(display.begin(), display.end(), '\n', ' ');
    Characters characters(display);
    std::size_t found = folded.find(word);
    if (found == std::string_view::npos)
        return std::string(characters.prefix(kWidth));
    std::size_t position = Characters(folded.substr(0, found)).count();
    std::size_t start = position > kBefore ? position - kBefore : 0;
    std::size_t length = characters.count();
    if (start >= length)
        return std::string(characters.prefix(kWidth));
    std::size_t end = std::min(start + kWidth, length);
    std::string snippet;
    if (start > 0)
        snippet = "…";
    std::size_t from = characters.prefix(start).size();
    snippet += characters.prefix(end).substr(from);
    if (start + kWidth < length)
        snippet += "…";
    return snippet;
}

} // namespace TalvoCore::Transcripts::ConversationIndex
