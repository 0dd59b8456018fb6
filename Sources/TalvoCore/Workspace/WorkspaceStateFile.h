#pragma once

// The workspace file ("state.json" in the support folder): pretty JSON with
// sorted keys, replaced atomically.
//
// A file that is not read whole is never lost, and never stops the saving:
// loading moves it aside under a time-stamped name (with a counter when that
// name is taken), keeps every entry that decodes (WorkspaceFileDecoder) and
// writes those back at once, and says what happened (Damage) for the user to
// be told. That covers a file that is damaged, holds entries a restore would
// drop (a second entry with one id, a pane of a session it does not hold),
// is larger than kMaxFileSize, is not a regular file at all (a FIFO, a
// device, a folder: judged without waiting on them) or is not readable.
// Saving moves aside likewise a file it cannot read back whole; one that
// could not be moved aside stays for the user to inspect, and saving then
// refuses to replace it.
//
// A file larger than kMaxFileSize, up to kMaxReadSize, is streamed: what the
// program knows of it is kept when that fits in kMaxFileSize, and the
// members passed over are named. Such a file is always moved aside, since
// what it held beyond that is not written back.

#include "TalvoCore/Support/UserError.h"
#include "TalvoCore/Workspace/WorkspaceSnapshot.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace TalvoCore::Workspace {

/// A save refused to replace an existing file it cannot decode.
class WorkspaceFileError : public Support::UserError {
public:
    explicit WorkspaceFileError(const std::string& message) : Support::UserError(message) {}
};

namespace WorkspaceStateFile {

/// Files up to this size are read whole; of a larger file, at most this
/// much is kept. Four times the file that 20,000 Claude sessions with long
/// titles in deeply split layouts write (16.9 MB): a file the program wrote
/// itself must read back whole, or every start would set it aside again.
inline constexpr std::uint64_t kMaxFileSize = 64u << 20;

/// Files larger than this are not read at all. Streaming one costs time in
/// proportion (about half a second per 100 MiB) and memory that does not
/// grow with it.
inline constexpr std::uint64_t kMaxReadSize = 256u << 20;

/// What loading or saving found wrong with the file, for the user.
struct Damage {
    enum class Kind {
        NotAFile,    ///< a FIFO, device, socket or folder stood at the path
        TooLarge,    ///< over kMaxReadSize, or what the program knows of it over kMaxFileSize
        Unreadable,  ///< could not be opened
        Undecodable, ///< nothing of it decodes
        Partial,     ///< some entries (or bytes) were left out
        Oversized,   ///< over kMaxFileSize, streamed: members the program does not know were passed over
        SetAsideOnSave, ///< found unreadable when saving, and saved after moving it aside
    };
    Kind kind = Kind::Undecodable;
    std::string file;
    /// Where the file is now; nullopt when it could not be moved aside (it
    /// then stays, and is not replaced).
    std::optional<std::string> copy;
    /// The file's size in bytes, when it was looked at (TooLarge, Oversized).
    std::uint64_t size = 0;
    /// One Polish line per name of member passed over, largest first, with
    /// its count and size (Oversized).
    std::vector<std::string> skipped;
    /// One Polish line per entry left out (Partial, Oversized).
    std::vector<std::string> dropped;
    /// Invalid UTF-8 sequences replaced by U+FFFD (Partial, Oversized).
    std::size_t replacedSequences = 0;
};

/// What a save left at the path (device, inode, size, change times), so that
/// the next save can tell the file is still the one it wrote.
struct Stamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;
    std::int64_t modified = 0; ///< nanoseconds
    std::int64_t changed = 0;  ///< nanoseconds

    /// The file at `path` now; one that never matches when there is none.
    static Stamp of(const std::string& path);
    bool operator==(const Stamp&) const = default;
};

struct Loaded {
    /// Absent when there is none, and when it was taken from the read ahead
    /// (takeWholeSnapshot).
    std::optional<WorkspaceSnapshot> snapshot;
    /// What the file holds after loading (so unchanged work is not written
    /// again); nullopt when it holds nothing of use.
    std::optional<std::string> bytes;
    std::optional<Damage> damage;
    /// The snapshot is the one a read ahead decoded (the file had not changed).
    bool fromReadAhead = false;
    /// The file as it was when `bytes` were what it held (read whole, or
    /// written back): a save given it need not read that file back.
    Stamp stamp;
};

/// The file's text in pieces, joined only as it is written: the text of a
/// large workspace is never copied into one block to be saved or compared.
struct Encoded {
    std::vector<std::shared_ptr<const std::string>> pieces;
    std::size_t size = 0;

    static Encoded of(std::string bytes);
    void append(std::shared_ptr<const std::string> piece);
    /// The same bytes, however either is cut into pieces.
    bool sameBytes(const Encoded& other) const;
    std::string joined() const;
};


/// Reads the file; see the top of this header. Never throws; a missing file
/// gives nothing and creates nothing.
Loaded read(const std::string& path, double now);

/// The file as read finds it, read and decoded without changing anything, so
/// that a start can do it on another thread while the rest starts up.
struct ReadAhead;

/// Reads and decodes the file (never throws, changes nothing); safe on any
/// thread. Nothing when the path holds no regular file.
std::shared_ptr<ReadAhead> readAhead(const std::string& path);

/// The snapshot a read ahead decoded, if any.
const WorkspaceSnapshot* snapshotOf(const ReadAhead& ahead);

/// The snapshot a read ahead decoded from a sound file, moved out of it, so
/// that the store's records can be made of it without a copy; read with this
/// read ahead then gives no snapshot. Nothing from a damaged file, whose
/// snapshot read still writes back in the file's place.
std::optional<WorkspaceSnapshot> takeWholeSnapshot(ReadAhead& ahead);

/// read, using `ahead` when it was taken of `path` and the file is still the
/// one it read (the same inode, size and change times); else the file is read
/// as read does.
Loaded read(const std::string& path, double now, std::shared_ptr<ReadAhead> ahead);

/// Removes the temporary files that saves into `path` left behind when the
/// program died during one (Files::removeLeftoverTemporaries): for the start,
/// before anything is read or saved. Returns the names removed.
std::vector<std::string> removeLeftovers(const std::string& path);

/// read's snapshot.
std::optional<WorkspaceSnapshot> load(const std::string& path, double now);

/// Creates the folder (0700) when needed and replaces the file atomically: a
/// crash at any moment leaves the old file or the new one. An existing file
/// that does not read back whole is moved aside first, and that is returned
/// (kind SetAsideOnSave), named for `now` (the current time when absent).
/// Throws Files::FileError, or WorkspaceFileError when such a file could not
/// be moved aside.
std::optional<Damage> save(const WorkspaceSnapshot& snapshot, const std::string& path,
                           std::optional<double> now = std::nullopt);
/// save for a text encoded already (WorkspaceFileParts). With `written`, an
/// existing file that is still the one the last save with it wrote is
/// replaced without being read back first, and `written` then names the new
/// file.
std::optional<Damage> save(const Encoded& text, const std::string& path, std::optional<double> now, Stamp* written);

/// The title and the Polish text that tell the user of `damage`.
inline constexpr const char* kDamageTitle = "Plik stanu obszaru roboczego był uszkodzony";
std::string damageMessage(const Damage& damage);

/// The pretty JSON that save writes.
std::string encoded(const WorkspaceSnapshot& snapshot);

/// "state.broken-yyyy-MM-dd-HHmmss.json" for `now` in the process's time
/// zone; attempt 2 and later add "-2", "-3", … before ".json".
std::string brokenFileName(double now, int attempt = 1);

} // namespace WorkspaceStateFile

} // namespace TalvoCore::Workspace
