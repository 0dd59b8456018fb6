#pragma once

// The hook's end of the spool (TalvoCore/Claude/BridgeSpool.h): leaves a
// message the socket did not take in time, and tells whether a session's
// earlier messages still wait there, so that its next one queues behind
// them instead of overtaking them through the socket.
//
// Bounded and lock-free like the rest of the hook: a look at the folder, one
// small file written under a temporary name and renamed into place. Any
// failure (a full disk, a folder that is not safe, a spool at its limit)
// refuses the message and leaves nothing behind; nothing is ever waited for.
//
// The limits count this program's names only (BridgeSpool::isOwnName), in
// files and in bytes: a message that would take the folder past either is
// refused, so the disk the spool takes is bounded while no application
// reads it; asked to make room, the writer first removes what the server's
// trimming would (SpoolTrim.h): never a session's newest message, nor the
// one it adds. Whatever else lies in the folder is somebody else's.
//
// A file is only left while somebody of this user listens on the socket: a
// refused or missing socket means no application runs, and a message for
// nobody would only be discarded by the next run. A connection to the socket
// is held while the file is renamed and closed after: the server reads the
// spool whenever a connection ends.

#include "TalvoBridge/SpoolFolder.h"
#include "TalvoBridge/SpoolTrim.h"

#include "TalvoCore/Claude/BridgeSpool.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace TalvoBridge {

class SpoolWriter {
public:
    /// Opens the spool of the socket at `socketPath` when it has a safe one.
    /// `listenerUser`: whose listener counts as somebody listening (see
    /// BridgeClient::deliverLine).
    explicit SpoolWriter(const std::string& socketPath, uid_t listenerUser = ::geteuid());

    /// Whether complete messages of `group` wait in the spool: a look at the
    /// names alone.
    bool holds(std::string_view group);

    /// Leaves `line` in the spool as `name`. False, with nothing left behind,
    /// when there is no safe spool, it holds kMaxFiles of this program's
    /// files or the line would take them past kMaxBytes, the line is longer
    /// than a server reads, nobody of this user listens on the socket, or a
    /// write fails. `makeRoom`: past a limit, the messages that give way by
    /// SpoolTrim's rule are removed first, when that is enough.
    bool add(const TalvoCore::Claude::BridgeSpool::SpoolName& name, std::string_view line, bool makeRoom = false);

    /// This program's files in the spool: the final names oldest first with
    /// their groups and bytes, and the files still being written (temporary
    /// names) with theirs; nullopt when the folder cannot be read.
    struct Contents {
        std::vector<std::string> names;
        std::vector<SpoolEntry> entries;
        std::size_t pendingFiles = 0;
        std::uint64_t pendingBytes = 0;
    };
    std::optional<Contents> contents() const;

private:
    std::string m_socketPath;
    uid_t m_listenerUser;
    SpoolFolder m_folder;
};

} // namespace TalvoBridge
