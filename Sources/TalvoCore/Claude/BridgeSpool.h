#pragma once

// The spool: a folder beside the bridge socket where talvomat-hook leaves a
// message it could not hand over within its send time-out, so that a busy
// application receives it a moment later instead of never.
//
// The folder is the socket's path with ".spool" appended. It holds one
// message a file, in exactly the one-line form it has on the socket. A file
// is written under a temporary name and renamed to its final name once
// complete, so the reader never sees half a message. Final names sort in the
// order the messages were made:
//
//     <made: 20 digits>-<pid: 10 digits>-<counter: 10 digits>-<group>
//
// `made` is the monotonic clock in nanoseconds (shared by every process of
// the machine, and never stepped back), `counter` counts the messages one
// process spooled. The group says whose message it is: "u" for usage
// windows, "s" and the session id when it is a plain id, else "h" and 16
// hexadecimal digits of the id's hash. A temporary name is "." followed by
// the final name and ".tmp".
//
// Only text work here, and the clock the names sort by: the files
// themselves are written by the hook and read by the bridge server
// (TalvoBridge).

#include "TalvoCore/Claude/BridgeMessage.h"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace TalvoCore::Claude::BridgeSpool {

/// The reader trims the folder past either limit; the hook adds nothing that
/// would take it past either. Only names of this form count: whatever else
/// lies in the folder is not this program's, and is left alone.
inline constexpr std::size_t kMaxFiles = 10'000;
inline constexpr std::uint64_t kMaxBytes = 64ull << 20;
/// A temporary file this old was left by a hook that was killed (Claude Code
/// ends a hook after 5 seconds): the reader removes it.
inline constexpr double kStaleTemporarySeconds = 60;

/// Now on the clock a message's `made` is read from: CLOCK_MONOTONIC in
/// nanoseconds (BridgeMessage::made and the names' first field).
std::uint64_t madeNow();

/// The group of usage messages, which carry no session.
inline constexpr std::string_view kUsageGroup = "u";

/// The spool folder of the socket at `socketPath`: the path with ".spool"
/// appended. nullopt when the path is empty or not absolute.
std::optional<std::string> folderFor(std::string_view socketPath);

/// The group a message is spooled under (see above). A hook message
/// without a session is in the group of the empty session.
std::string groupOf(const BridgeMessage& message);

struct SpoolName {
    std::uint64_t made = 0; ///< monotonic nanoseconds when the message was made
    std::uint32_t pid = 0;
    std::uint32_t counter = 0;
    std::string group;

    auto operator<=>(const SpoolName&) const = default;
};

/// The final name; names compare as their fields do.
std::string fileName(const SpoolName& name);
/// The name a file is written under before it is renamed to fileName.
std::string temporaryName(const SpoolName& name);

/// The fields of a final name written by fileName; nullopt for any other
/// text (temporary names included). What parses, fileName writes back
/// unchanged.
std::optional<SpoolName> parseFileName(std::string_view name);
/// Whether `name` is the temporary name of a final name (temporaryName's
/// form): other names starting with "." are not this program's.
bool isTemporaryName(std::string_view name);
/// Whether `name` is this program's: a final or a temporary name.
bool isOwnName(std::string_view name);
/// The group of a final name, without reading the rest: the text after the
/// third "-" when the name is long enough; "" otherwise. The hook's quick
/// look at a folder.
std::string_view groupOfFileName(std::string_view name);

} // namespace TalvoCore::Claude::BridgeSpool
