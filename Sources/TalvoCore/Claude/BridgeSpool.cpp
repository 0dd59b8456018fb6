/*
 * Makes and reads the names of spool files, each holding a message's moment, process id, counter
 * and group, joined by "-". The numbers are padded to fixed widths, so sorting names as text sorts
 * them by moment, then process, then counter. Writing and parsing share the same width constants
 * and group rules, which must change together. Nothing here touches the disk.
 */
#include "TalvoCore/Claude/BridgeSpool.h"

#include <algorithm>
#include <charconv>
#include <ctime>

namespace TalvoCore::Claude::BridgeSpool {

namespace {

// Twenty digits hold any 64-bit value (the largest is 18446744073709551615); ten hold any 32-bit
// one (4294967295).
constexpr std::size_t kMadeDigits = 20;
constexpr std::size_t kPidDigits = 10;
constexpr std::size_t kCounterDigits = 10;
// Where the group starts: three numbers, each followed by "-".
constexpr std::size_t kGroupStart = kMadeDigits + kPidDigits + kCounterDigits + 3;
constexpr std::size_t kMaxPlainSession = 64;
constexpr std::size_t kHashDigits = 16;
constexpr std::string_view kTemporarySuffix = ".tmp";

bool isPlainSessionCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool isPlainSession(std::string_view session)
{
    // An empty session passes too, so groupOf gives the bare group "s" for a missing session as
    // well as an empty one, and isGroup accepts it.
    return session.size() <= kMaxPlainSession && std::all_of(session.begin(), session.end(), isPlainSessionCharacter);
}

bool isLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// FNV-1a: the group only needs to tell sessions apart, not to resist anyone.
std::uint64_t hashOf(std::string_view text)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : text) {
        // Without the cast, a byte above 0x7F could be sign-extended where char is signed and
        // change the upper bits of the hash.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

void appendPadded(std::string& out, std::uint64_t value, std::size_t width)
{
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error;
    const auto length = static_cast<std::size_t>(end - digits);
    // 42 at width 10 becomes eight zeros and "42". The min keeps the unsigned subtraction from
    // wrapping when the number is longer than the width.
    out.append(width - std::min(width, length), '0');
    out.append(digits, length);
}

template <typename Number>
bool readNumber(std::string_view text, std::size_t width, Number& out)
{
    // from_chars alone would stop quietly at the first non-digit, so every character is checked
    // first. Twenty digits can still exceed 64 bits, which the error test below catches.
    if (text.size() != width || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

bool isGroup(std::string_view group)
{
    if (group == kUsageGroup)
        return true;
    if (group.empty())
        return false;
    // Must follow the empty test: substr(1) throws on an empty view.
    std::string_view rest = group.substr(1);
    if (group.front() == 's')
        return isPlainSession(rest);
    if (group.front() == 'h')
        return rest.size() == kHashDigits && std::all_of(rest.begin(), rest.end(), isLowerHex);
    return false;
}

} // namespace

std::uint64_t madeNow()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying, so the product is computed in 64 bits: 5 s and 7 ns give
    // 5000000007. On Linux this clock starts again at boot, so values from different boots don't
    // compare.
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

std::optional<std::string> folderFor(std::string_view socketPath)
{
    if (socketPath.empty() || socketPath.front() != '/')
        return std::nullopt;
    return std::string(socketPath) + ".spool";
}

std::string groupOf(const BridgeMessage& message)
{
    if (message.type == BridgeMessage::Kind::Usage)
        return std::string(kUsageGroup);
    const std::string_view session = message.session ? std::string_view(*message.session) : std::string_view();
    // The prefixes keep the two forms apart: a plain session that happens to be 16 hex digits
    // can't be taken for a hash. Any other character, such as "/" or ".", leads to the hash and
    // never reaches the file name.
    if (isPlainSession(session))
        return "s" + std::string(session);
    std::string group = "h";
    const std::uint64_t hash = hashOf(session);
    // Takes four bits at a time from the top, keeping leading zeros, so the result has exactly the
    // 16 digits isGroup asks for.
    for (int shift = 60; shift >= 0; shift -= 4)
        group.push_back("0123456789abcdef"[(hash >> shift) & 0xF]);
    return group;
}

std::string fileName(const SpoolName& name)
{
    std::string out;
    out.reserve(kGroupStart + name.group.size());
    appendPadded(out, name.made, kMadeDigits);
    out.push_back('-');
    appendPadded(out, name.pid, kPidDigits);
    out.push_back('-');
    appendPadded(out, name.counter, kCounterDigits);
    out.push_back('-');
    out.append(name.group);
    return out;
}

std::string temporaryName(const SpoolName& name)
{
    // The leading dot makes parseFileName refuse the name, so an unfinished file isn't mistaken
    // for a finished one.
    return "." + fileName(name) + std::string(kTemporarySuffix);
}

std::optional<SpoolName> parseFileName(std::string_view name)
{
    // The dashes stand at 20, 31 and 42 and the group starts at 43, so the shortest name has 44
    // characters. The size test comes first because it keeps these indexes in range.
    if (name.size() <= kGroupStart || name[kMadeDigits] != '-' || name[kMadeDigits + 1 + kPidDigits] != '-'
        || name[kGroupStart - 1] != '-')
        return std::nullopt;
    SpoolName parsed;
    if (!readNumber(name.substr(0, kMadeDigits), kMadeDigits, parsed.made)
        || !readNumber(name.substr(kMadeDigits + 1, kPidDigits), kPidDigits, parsed.pid)
        || !readNumber(name.substr(kMadeDigits + kPidDigits + 2, kCounterDigits), kCounterDigits, parsed.counter))
        return std::nullopt;
    const std::string_view group = name.substr(kGroupStart);
    if (!isGroup(group))
        return std::nullopt;
    parsed.group = std::string(group);
    return parsed;
}

bool isTemporaryName(std::string_view name)
{
    // The size test keeps the subtraction below from wrapping: ".tmp" alone passes both the dot
    // and the suffix test.
    return name.size() > 1 + kTemporarySuffix.size() && name.front() == '.' && name.ends_with(kTemporarySuffix)
        && parseFileName(name.substr(1, name.size() - 1 - kTemporarySuffix.size()));
}

bool isOwnName(std::string_view name)
{
    return parseFileName(name) || isTemporaryName(name);
}

std::string_view groupOfFileName(std::string_view name)
{
    // Checks only the length and the dot, not the digits or the group, so it suits names
    // parseFileName has accepted. The result points into the caller's text.
    if (name.size() <= kGroupStart || name.front() == '.')
        return {};
    return name.substr(kGroupStart);
}

} // namespace TalvoCore::Claude::BridgeSpool
