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
// Bytes that are not UTF-8 are replaced by U+FFFD before parsing, as the
// file's writer does with a name that is not UTF-8: the entry stays, with
// the character in place of the bytes, and the replacement is counted.

#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Workspace/WorkspaceSnapshot.h"

#include <cstddef>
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

/// The snapshot of a sound file in the program's own form, read without
/// building a document: what decodeEntryByEntry gives for it, read whole.
/// nullopt for anything else (a damaged entry, bytes that are not UTF-8, a
/// number or escape the program never writes, a member given twice), which
/// only the entry-by-entry reading can judge and name.
std::optional<WorkspaceSnapshot> decodeInOnePass(std::string_view bytes);

/// decode without the one-pass reading: keeps what decodes of any file.
Result decodeEntryByEntry(std::string_view bytes);

/// The document with only the members the format defines; nullopt when the
/// bytes are not JSON or not an object. `bytes` must be valid UTF-8 for
/// strings to be accepted (as for any JSON reader).
std::optional<Json::Value> parseKnownMembers(std::string_view bytes);

} // namespace TalvoCore::Workspace::WorkspaceFileDecoder
