#pragma once

// The hook's end of the spool (TalvoCore/Claude/BridgeSpool.h): leaves a
// message the socket did not take in time, and tells whether a session's
// earlier messages still wait there, so that its next one queues behind
// them instead of overtaking them through the socket.
//
// Bounded and lock-free like the rest of the hook: one look at the folder,
// one small file written under a temporary name and renamed into place.
// Any failure (a full disk, a folder that is not safe, a spool at its limit)
// loses the message and nothing else; nothing is ever waited for.
//
// A file is only left while somebody listens on the socket: a refused or
// missing socket means no application runs, and a message for nobody would
// only be discarded by the next run. A connection to the socket is held
// while the file is renamed and closed after: a server that cannot watch the
// folder reads it whenever a connection ends.

#include "TalvoBridge/SpoolFolder.h"

#include "TalvoCore/Claude/BridgeSpool.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace TalvoBridge {

class SpoolWriter {
public:
    /// Opens the spool of the socket at `socketPath` when it has a safe one.
    explicit SpoolWriter(const std::string& socketPath);

    /// Whether complete messages of `group` wait in the spool.
    bool holds(std::string_view group);

    /// Leaves `line` in the spool as `name`. False, with nothing left behind,
    /// when there is no safe spool, it holds kMaxFiles files, the line is
    /// longer than a server reads, nobody listens on the socket, or a write
    /// fails.
    bool add(const TalvoCore::Claude::BridgeSpool::SpoolName& name, std::string_view line);

private:
    // Counts the folder's files and looks for final names of `group`.
    void scan(std::string_view group);

    std::string m_socketPath;
    SpoolFolder m_folder;
    bool m_scanned = false;
    bool m_holdsGroup = false;
    std::size_t m_files = 0;
};

} // namespace TalvoBridge
