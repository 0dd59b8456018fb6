#pragma once

// Tokens one Claude Code conversation has used, per model, read from its
// transcript, and their price at API list prices.
//
// One API reply is written as several transcript lines (one per content block)
// with the same message id; only the first line of a reply counts. Lines are
// tested for the bytes "usage" (with its quotes) before anything is parsed, so
// user messages and tool results cost one memmem each.

#include "TalvoCore/Costs/ReplyKeys.h"
#include "TalvoCore/Costs/TokenUsage.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace TalvoCore::Costs {

struct ConversationCost {
    /// Model id as Claude Code writes it ("nieznany" when a reply names none).
    std::map<std::string, TokenUsage> byModel;

    /// Sum of every model's usage.
    TokenUsage tokens() const;
    /// Price of the priced models; nullopt when no model in the map has a price.
    std::optional<double> usd() const;
    /// True when every model has a price (also for an empty map).
    bool complete() const;

    /// Adds the usages of equal model ids (the store's open-sessions total).
    ConversationCost& operator+=(const ConversationCost& other);
    bool operator==(const ConversationCost&) const = default;

    /// Reads a transcript file; nullopt only when it cannot be opened. A read
    /// error later keeps what was counted so far.
    static std::optional<ConversationCost> read(const std::string& file);

    /// Reads the transcript of `conversation` started in `projectPath`, under
    /// the transcript root (ClaudeHistory::defaultRoot).
    static std::optional<ConversationCost> read(std::string_view conversation, std::string_view projectPath,
                                                const std::string& root);
};

/// Keeps a transcript's cost up to date by reading only what was appended
/// since the last call. Transcripts only grow; a file replaced (other inode),
/// shortened or newly written from the start is read again whole. The result
/// always equals ConversationCost::read of the file at that moment.
/// Not thread-safe: one instance per file, used by one thread at a time.
class ConversationCostTracker {
public:
    std::optional<ConversationCost> update(const std::string& file);
    /// Where the next update of the same file starts reading (0 before the
    /// first): what it reads is the file's size less this.
    std::uint64_t readFrom() const { return m_offset; }

    /// The replies counted so far, and the bytes that remembering them takes.
    std::size_t repliesSeen() const { return m_seen.size(); }
    std::size_t seenBytes() const { return m_seen.bytes(); }

private:
    std::uint64_t m_device = 0;
    std::uint64_t m_inode = 0;
    std::uint64_t m_offset = 0; ///< after the last complete line counted
    ReplyKeys m_seen;
    ConversationCost m_cost;
};

} // namespace TalvoCore::Costs
