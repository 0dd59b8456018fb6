#include "TalvoCore/Costs/ConversationCost.h"

#include "TalvoCore/Costs/ModelPricing.h"
#include "TalvoCore/Costs/UsageLine.h"
#include "TalvoCore/Transcripts/ByteSearch.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"
#include "TalvoCore/Transcripts/TranscriptLines.h"

#include <algorithm>
#include <cstring>

namespace TalvoCore::Costs {

namespace {

constexpr std::string_view kNeedle = "\"usage\"";

struct CountedLine {
    std::optional<std::string> key; ///< nullopt: a line without ids, which always counts
    std::string model;
    TokenUsage usage;
};

// The line rule for a line that holds the needle: what it adds, before deduplication.
std::optional<CountedLine> countedLine(std::string_view text)
{
    std::optional<UsageLine> line = UsageLine::parse(text);
    if (!line || line->type != "assistant" || !line->messageIsObject || !line->usageIsObject)
        return std::nullopt;
    CountedLine out;
    // A line with neither id stands for a fresh random key: it can never be
    // seen again, so it needs no place in the seen set.
    out.key = line->messageId ? line->messageId : line->requestId;
    out.model = line->model.value_or("nieznany");
    std::int64_t creation = line->cacheCreationInputTokens.value_or(0);
    out.usage.input = line->inputTokens.value_or(0);
    out.usage.output = line->outputTokens.value_or(0);
    out.usage.cacheRead = line->cacheReadInputTokens.value_or(0);
    if (line->cacheCreationIsObject) {
        out.usage.cacheWrite1h = line->ephemeral1hInputTokens.value_or(0);
        std::int64_t rest = 0;
        if (__builtin_sub_overflow(creation, out.usage.cacheWrite1h, &rest))
            rest = out.usage.cacheWrite1h < 0 ? INT64_MAX : 0;
        out.usage.cacheWrite5m = std::max<std::int64_t>(0, rest);
    } else {
        out.usage.cacheWrite5m = creation;
    }
    return out;
}

// Applies one line that holds the needle. `commit` false leaves `seen` alone:
// used for a last line without a line feed, which may still be growing.
void applyLine(std::string_view text, ReplyKeys& seen, ConversationCost& cost, bool commit)
{
    std::optional<CountedLine> line = countedLine(text);
    if (!line)
        return;
    if (line->key) {
        ReplyKeys::Fingerprint key = ReplyKeys::fingerprint(*line->key);
        if (seen.contains(key))
            return;
        if (commit)
            seen.insert(key);
    }
    // The key is recorded before this test: a "<synthetic>" reply also hides
    // a later real line with the same id.
    if (line->model == "<synthetic>")
        return;
    cost.byModel[line->model] += line->usage;
}

// Applies every line of `block` that holds the needle, in order. The needle
// is searched over the whole block; line boundaries are looked up only
// around its occurrences, so the many lines without it cost one scan.
void applyBlock(std::string_view block, ReplyKeys& seen, ConversationCost& cost, bool commit)
{
    std::size_t from = 0;
    while (from < block.size()) {
        const char* hit = Transcripts::findBytes(block.substr(from), kNeedle);
        if (!hit)
            return;
        std::size_t at = static_cast<std::size_t>(hit - block.data());
        const void* before = ::memrchr(block.data() + from, '\n', at - from);
        std::size_t start = before ? static_cast<std::size_t>(static_cast<const char*>(before) - block.data()) + 1 : from;
        std::size_t end = block.find('\n', at);
        if (end == std::string_view::npos)
            end = block.size();
        applyLine(block.substr(start, end - start), seen, cost, commit);
        from = end + 1;
    }
}

} // namespace

TokenUsage ConversationCost::tokens() const
{
    TokenUsage sum;
    for (const auto& [model, usage] : byModel)
        sum += usage;
    return sum;
}

std::optional<double> ConversationCost::usd() const
{
    std::optional<double> sum;
    for (const auto& [model, usage] : byModel) {
        if (std::optional<double> part = ModelPricing::cost(usage, model))
            sum = sum.value_or(0) + *part;
    }
    return sum;
}

bool ConversationCost::complete() const
{
    return std::all_of(byModel.begin(), byModel.end(),
                       [](const auto& entry) { return ModelPricing::price(entry.first).has_value(); });
}

ConversationCost& ConversationCost::operator+=(const ConversationCost& other)
{
    for (const auto& [model, usage] : other.byModel)
        byModel[model] += usage;
    return *this;
}

std::optional<ConversationCost> ConversationCost::read(const std::string& file)
{
    ConversationCostTracker tracker;
    return tracker.update(file);
}

std::optional<ConversationCost> ConversationCost::read(std::string_view conversation, std::string_view projectPath,
                                                       const std::string& root)
{
    std::optional<std::string> file = Transcripts::ClaudeHistory::transcriptFile(conversation, projectPath, root);
    if (!file)
        return std::nullopt;
    return read(*file);
}

std::optional<ConversationCost> ConversationCostTracker::update(const std::string& file)
{
    std::optional<ConversationCost> withLast;
    Transcripts::TranscriptLines reading = Transcripts::TranscriptLines::readBlocks(
        file,
        [&](const Transcripts::TranscriptLines& opened) {
            if (opened.device != m_device || opened.inode != m_inode || opened.size < m_offset) {
                *this = ConversationCostTracker();
                m_device = opened.device;
                m_inode = opened.inode;
            }
            return m_offset;
        },
        [&](std::string_view block, bool complete) {
            if (complete) {
                applyBlock(block, m_seen, m_cost, true);
            } else {
                // A last line without a line feed counts now, but it may be
                // half written: it is read again next time.
                withLast = m_cost;
                applyBlock(block, m_seen, *withLast, false);
            }
            return true;
        });
    if (!reading.opened) {
        *this = ConversationCostTracker();
        return std::nullopt;
    }
    m_offset = reading.completeEnd;
    if (withLast)
        return withLast;
    return m_cost;
}

} // namespace TalvoCore::Costs
