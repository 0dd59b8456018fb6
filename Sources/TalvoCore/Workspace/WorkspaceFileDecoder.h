#pragma once

// Reads the workspace file keeping whatever of it decodes.
//
// The file is the user's work of many days: one damaged entry (a byte flipped
// on disk, a hand edit, a newer version's session kind) must not cost the
// others. Projects, sessions, layouts and command buttons are decoded one by
// one and an entry that does not decode is left out and named; only bytes
// that are not a JSON object at all give nothing.
//
// Reading costs what the workspace holds, not what the file holds: members
// the format does not define are passed over as the parser reads them,
// without being built, and a value of the wrong shape (an array where a name
// belongs) is not built either. Nesting deeper than a layout may go is cut
// off there, and the layout holding it is left out.
//
// Beside a damaged entry, an entry that a restore could only drop is left
// out and named too: a second project or session with an id already read
// (the first stays), a file's view without its file, a second layout of one
// project, and a pane of a session the file does not hold. A pane of a
// session left out goes with it, without a line of its own.
//
// Bytes that are not UTF-8 are replaced by U+FFFD before parsing, as the
// file's writer does with a name that is not UTF-8: the entry stays, with
// the character in place of the bytes, and the replacement is counted.
//
// A file too large to hold is streamed instead (readKnownMembers): only what
// the format defines is copied out, as text that decode then reads, and the
// members passed over are counted by name and size for the user.

#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Support/Executor.h"
#include "TalvoCore/Workspace/WorkspaceSnapshot.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TalvoCore::Workspace::WorkspaceFileDecoder {

struct Result {
    /// nullopt when the bytes are not JSON, or not an object.
    std::optional<WorkspaceSnapshot> snapshot;
    /// One Polish line per entry left out, in the file's order.
    std::vector<std::string> dropped;
    /// Invalid UTF-8 sequences replaced by U+FFFD.
    std::size_t replacedSequences = 0;

    /// The whole file decoded as written.
    bool isWhole() const { return snapshot && dropped.empty() && replacedSequences == 0; }
};

/// Nesting the reader builds; deeper values read as null. Far above what
/// LayoutNode::kMaxDecodeDepth lets a layout reach, so such a layout is
/// refused by its own check.
inline constexpr std::size_t kMaxBuiltDepth = 4 * LayoutNode::kMaxDecodeDepth + 16;

/// A file as the program writes it, sound throughout, is read in one pass
/// straight into the snapshot (decodeInOnePass); any other entry by entry.
Result decode(std::string_view bytes);

/// A file from this size on has the rest of its sessions' list, and of a
/// long layouts' list, read beside the reading in order.
inline constexpr std::size_t kBesideFrom = std::size_t(1) << 20;
/// The layouts' list from this length on (its bytes, from its member's line
/// to the next member's) has its second half read beside.
inline constexpr std::size_t kLayoutsBesideFrom = std::size_t(256) << 10;

/// Which lists' rest the readings beside read and the reading in order took
/// (tests): each begins where the program writes an element, a guess which,
/// when wrong, costs speed only.
struct ReadBeside {
    bool sessions = false;
    bool layouts = false;
};

/// The snapshot of a sound file in the program's own form, read without
/// building a document: what decodeEntryByEntry gives for it, read whole.
/// nullopt for anything else (a damaged entry, bytes that are not UTF-8, a
/// number or escape the program never writes, a member given twice), which
/// only the entry-by-entry reading can judge and name. A large file's
/// sessions are read on the executor beside the rest.
std::optional<WorkspaceSnapshot> decodeInOnePass(std::string_view bytes,
                                                 Support::Executor& executor = Support::sharedExecutor(),
                                                 ReadBeside* readBeside = nullptr);

/// decode without the one-pass reading: keeps what decodes of any file.
Result decodeEntryByEntry(std::string_view bytes);

/// Members of one name at one place that the streaming reading passed over.
struct SkippedMembers {
    /// "pole „notatki” w sesjach", or "inne pola" for the rest when there
    /// are too many names to count each.
    std::string name;
    std::uint64_t count = 0;
    /// Bytes of the file they took, their names included.
    std::uint64_t bytes = 0;

    auto operator<=>(const SkippedMembers&) const = default;
};

struct Streamed {
    enum class Outcome {
        Read,        ///< `known` holds what the format defines
        NotJson,     ///< the bytes are not one JSON value
        TooMuchKnown, ///< what the format defines passed `maxKnown`
        ReadError,   ///< `read` failed
    };
    Outcome outcome = Outcome::NotJson;
    /// JSON text of the members the format defines (Read): decode gives for
    /// it what it gives for the whole text. At most `maxKnown` bytes.
    std::string known;
    /// Largest first.
    std::vector<SkippedMembers> skipped;
};

/// Fills the buffer it is given with the next bytes; returns how many, 0 at
/// the end, or -1 on an error.
using ReadFunction = std::function<std::ptrdiff_t(char* buffer, std::size_t size)>;

/// Reads JSON text piece by piece, keeping what the format defines and
/// passing over every other member without storing it, whatever its size or
/// depth: memory is `maxKnown` plus a buffer, and one bit per level of a
/// value passed over. The text is checked as JSON throughout. Values of
/// members passed over are not checked for UTF-8, nor numbers for range.
Streamed readKnownMembers(const ReadFunction& read, std::size_t maxKnown);

/// The document with only the members the format defines; nullopt when the
/// bytes are not JSON or not an object. `bytes` must be valid UTF-8 for
/// strings to be accepted (as for any JSON reader).
std::optional<Json::Value> parseKnownMembers(std::string_view bytes);

} // namespace TalvoCore::Workspace::WorkspaceFileDecoder
