#pragma once

// What the cost rule needs from one transcript line, read without building a
// document: a validating single-pass JSON scanner that keeps the top-level
// "type" and "requestId", and "id", "model" and "usage" of "message".
//
// Its verdict on validity and every value it keeps equal what a full parse
// with nlohmann::json gives: the same grammar, the same string checks (control
// characters, escapes, surrogate pairs, well-formed UTF-8), a number whose
// value overflows a double rejects the line, and a key written twice keeps its
// last value. Assistant lines can carry whole files as tool input, so the
// scanner skips string content 16 bytes at a time.

#include "TalvoCore/Json/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace TalvoCore::Costs {

struct UsageLine {
    std::optional<std::string> type;      ///< top-level "type" when a string
    std::optional<std::string> requestId; ///< top-level "requestId" when a string
    bool messageIsObject = false;
    std::optional<std::string> messageId; ///< "message"."id" when a string
    std::optional<std::string> model;     ///< "message"."model" when a string
    bool usageIsObject = false;           ///< "message"."usage" is an object
    // Counts of the usage object: present when the value is a number that fits
    // int64 after truncation toward zero.
    std::optional<std::int64_t> inputTokens;
    std::optional<std::int64_t> outputTokens;
    std::optional<std::int64_t> cacheReadInputTokens;
    std::optional<std::int64_t> cacheCreationInputTokens;
    bool cacheCreationIsObject = false; ///< "usage"."cache_creation" is an object
    std::optional<std::int64_t> ephemeral1hInputTokens;

    bool operator==(const UsageLine&) const = default;

    /// nullopt when the line is not valid JSON or its top level is not an object.
    static std::optional<UsageLine> parse(std::string_view line);

    /// The same reading over a parsed object: the reference parse() must equal.
    static UsageLine fromDocument(const Json::Value& object);
};

} // namespace TalvoCore::Costs
