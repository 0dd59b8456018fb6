#pragma once

// The bridge server's end of the spool (TalvoCore/Claude/BridgeSpool.h):
// takes the messages hooks left there, oldest first, and keeps the folder
// within its limits. Runs on the server's thread only.
//
// Nothing in the folder is trusted beyond what the socket would be: a file
// is read only when it has a final name, is a regular file of this user
// (opened without following a link and without waiting, so a FIFO cannot
// hold the thread) and is no larger than a connection may send; its bytes
// are decoded as a connection's are. Every file with a final name is removed
// once looked at, read or not, so nothing is read twice, except one that
// does not end with a line feed yet while it is younger than
// kStaleTemporarySeconds: a hook's file always does, so that one is still
// being written in place (a restore or sync tool) and is read at a later
// look. Temporary names are left to their hooks, and removed once older than
// kStaleTemporarySeconds. Names that are neither are not this program's and
// stay untouched.
//
// A message takes the moment its file's name says it was made when its line
// does not say (BridgeMessage::made): the server orders a session's messages
// by it.

#include "TalvoBridge/SpoolFolder.h"
#include "TalvoBridge/SpoolTrim.h"

#include "TalvoCore/Claude/BridgeMessage.h"
#include "TalvoCore/Claude/BridgeSpool.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace TalvoBridge {

class SpoolReader {
public:

    struct Drained {
        /// In the order the messages were made.
        std::vector<TalvoCore::Claude::BridgeMessage> messages;
        /// Messages dropped unread to bring the folder within its limits.
        std::size_t trimmed = 0;
        /// This program's files taken out of the folder, and those left in
        /// it for a later look (temporary files, files still being written).
        std::size_t taken = 0;
        std::size_t left = 0;
    };

    SpoolReader() = default;
    explicit SpoolReader(SpoolFolder folder, SpoolLimits limits = {});

    bool valid() const { return m_folder.valid(); }
    const SpoolFolder& folder() const { return m_folder; }

    /// Takes every message out of the folder. Past either limit it first
    /// drops what gives way by SpoolTrim's rule. `now` (seconds since 1970)
    /// dates the temporary files.
    Drained drain(double now);

private:
    struct File {
        std::string name;
        TalvoCore::Claude::BridgeSpool::SpoolName spoolName;
        std::uint64_t size = 0;
    };

    // The final names in order, those that cannot be read removed; stale
    // temporary files swept, the others counted in `temporaries`.
    std::vector<File> list(double now, std::size_t& temporaries);
    // Drops files as drain() says; returns how many.
    std::size_t trim(std::vector<File>& files);
    enum class Taken {
        Read,    ///< `bytes` holds the file's; it is removed
        Skipped, ///< it may not be read; it is removed
        Later,   ///< still being written; left in place
    };
    Taken take(const File& file, double now, std::string& bytes);
    void remove(const std::string& name);

    SpoolFolder m_folder;
    SpoolLimits m_limits;
    // Files read that could not be removed: never read again.
    std::set<std::string> m_unremovable;
};

} // namespace TalvoBridge
