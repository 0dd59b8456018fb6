#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TalvoCore::Transcripts {

/// One transcript in the conversation search index.
struct IndexedConversation {
    std::string id;   ///< the transcript's name without ".jsonl"
    std::string file; ///< absolute path; a refresh finds the entry again by it
    double modified = 0; ///< seconds since 1970 (the index file stores seconds since 2001)
    std::int64_t size = 0;
    std::optional<std::string> cwd; ///< first working folder recorded, JSON escapes kept
    std::string title;              ///< never empty
    std::vector<std::string> prompts; ///< the user's typed prompts, each ≤ 600 characters

    bool operator==(const IndexedConversation&) const = default;
};

/// One search result. It refers to its entry in the index the search ran
/// over rather than copying it (the prompts of 80 hits are megabytes, and a
/// search runs at every key), and keeps that index alive while it is held.
struct ConversationHit {
    std::shared_ptr<const IndexedConversation> conversation; ///< never null
    std::string snippet; ///< around a query word in the best prompt; empty when no prompt holds one

    const std::string& id() const { return conversation->id; }
    /// Equal entries and snippets, wherever the entries are kept.
    bool operator==(const ConversationHit& other) const
    {
        return snippet == other.snippet
            && (conversation == other.conversation
                || (conversation && other.conversation && *conversation == *other.conversation));
    }
};

/// The folded forms of one entry's title and prompts, made once after a load
/// or refresh so that a search per keystroke only scans bytes. `text` is the
/// folded title and every folded prompt, each followed by a line feed: query
/// words never hold white space, so no match can span two of them.
struct FoldedConversation {
    std::string text;
    std::vector<std::uint32_t> promptStarts; ///< offset of each prompt in `text`

    bool operator==(const FoldedConversation&) const = default;
};

} // namespace TalvoCore::Transcripts
