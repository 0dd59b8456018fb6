#pragma once

// The one message talvomat-hook sends to the application: one line of compact
// JSON per socket connection. Both programs link this file, so the writer and
// the reader are the same definition.
//
// Wire form: snake-case keys in any order; "v", "type" and "ts" always present;
// absent optionals left out, never null; "/" written as "\/"; exactly one line
// feed at the end. Decoding is strict: any violation drops the whole line.
// The hook event and the notification type are decoded here, once, into
// their enums; a name this application does not know is kept as it came,
// so a message read and written again is the same line.

#include "TalvoCore/Claude/HookEvent.h"
#include "TalvoCore/Claude/NotificationType.h"
#include "TalvoCore/Claude/UsageWindow.h"
#include "TalvoCore/Json/Json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace TalvoCore::Claude {

struct BridgeMessage {
    enum class Kind {
        Hook,  ///< "hook": a Claude Code hook event
        Usage, ///< "usage": usage-limit windows from the status line
    };
    static constexpr std::array<Kind, 2> kAllKinds = {Kind::Hook, Kind::Usage};

    /// Format version; every message built here is version 1.
    std::int64_t v = 1;
    Kind type = Kind::Hook;
    /// The application's pane-session UUID text (its TALVOMAT_SESSION).
    std::optional<std::string> session;
    /// Claude Code's hook event, e.g. "PreToolUse".
    std::optional<HookEventName> event;
    /// Claude Code's own session id, also its transcript's id.
    std::optional<std::string> claudeSession;
    /// Where Claude Code writes the conversation's transcript, as it says.
    /// Added after version 1 went out: a receiver that does not know the key
    /// ignores it, and a sender that does not know it leaves it out.
    std::optional<std::string> transcriptPath;
    std::optional<std::string> tool;
    /// One-line summary of the tool's input.
    std::optional<std::string> detail;
    std::optional<std::string> message;
    /// e.g. "permission_prompt", "idle_prompt".
    std::optional<NotificationTypeName> notificationType;
    /// Why a session started, e.g. "startup", "compact".
    std::optional<std::string> source;
    std::optional<UsageWindow> fiveHour;
    std::optional<UsageWindow> sevenDay;
    /// When the hook built the message, seconds since 1970.
    double ts = 0;
    /// When the hook made the message on the machine's monotonic clock
    /// (CLOCK_MONOTONIC, nanoseconds): one clock for every process, never
    /// stepped, so it orders a session's messages where "ts" cannot (a wall
    /// clock set back, two hooks within one moment), whichever way each came.
    /// Written only by talvomat-hook and never required: a message without
    /// it keeps its place. On the wire "made", a non-negative integer.
    std::optional<std::uint64_t> made;

    bool operator==(const BridgeMessage&) const = default;

    /// The bytes for the wire: compact JSON and one line feed. Never fails: a
    /// message holding a non-finite number (not representable in JSON) gives
    /// "\n" alone, which a receiver skips as an empty line.
    std::string encodedLine() const;

    /// The JSON object of the wire form (with plain "/").
    Json::Value toJson() const;

    /// Strict decoding of one line (a trailing line feed is tolerated);
    /// nullopt when any rule is broken. Nothing is repaired. The common form
    /// first, else any form.
    static std::optional<BridgeMessage> decode(std::string_view line);

    /// The form the hook writes, read without building a JSON document (the
    /// application reads one per hook run): an object with no white space,
    /// keys of lower-case letters and "_", each once; values that are texts
    /// of printable ASCII (escapes "\/", "\"" and "\\" only), numbers
    /// without sign or exponent ("made": digits alone), or, for the two
    /// windows, objects of the same kind with numbers and null. nullopt for any other line, valid or not:
    /// what it decodes, decodeAnyForm decodes the same.
    static std::optional<BridgeMessage> decodeCommonForm(std::string_view line);
    /// Decoding through a JSON document: any valid JSON.
    static std::optional<BridgeMessage> decodeAnyForm(std::string_view line);

    /// Strict decoding of a parsed value. Throws Json::DecodeError.
    static BridgeMessage fromJson(const Json::Value& value);

    /// "hook" / "usage".
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view raw);
};

} // namespace TalvoCore::Claude
