#pragma once

// The spool folder (see TalvoCore/Claude/BridgeSpool.h), opened so that
// nothing in it can be turned against its user: it is used only when it is a
// directory itself (not a link to one), owned by this process's user, and
// gives no rights to the group or others. Every later operation goes through
// the descriptor opened here (openat, renameat, unlinkat), so swapping the
// path for something else afterwards changes nothing.

#include "TalvoCore/Support/FileDescriptor.h"

#include <string>

namespace TalvoBridge {

class SpoolFolder {
public:
    SpoolFolder() = default;

    /// Opens the folder at `path`; invalid when it is missing or not safe as
    /// described above.
    static SpoolFolder open(const std::string& path);
    /// Creates the folder (mode 0700) when missing, then opens it as open()
    /// does: an existing folder that is not safe stays as it is, unused.
    static SpoolFolder create(const std::string& path);

    bool valid() const { return m_fd.valid(); }
    /// The folder's descriptor; -1 when invalid.
    int fd() const { return m_fd.get(); }
    const std::string& path() const { return m_path; }

private:
    TalvoCore::Support::FileDescriptor m_fd;
    std::string m_path;
};

} // namespace TalvoBridge
