#pragma once

// Tells the bridge server's thread when a hook renamed a message into the
// spool folder: a descriptor that becomes readable, polled in the same loop
// as the socket, so an idle application sleeps until a message comes either
// way. inotify on Linux; elsewhere, and whenever it cannot be set up, there
// is no watch and the server looks into the folder after every connection.
// A second, unpolled watch notes anything made or written there, so that a
// connection's end costs a look into the folder only when something came.

#include "TalvoBridge/SpoolFolder.h"

#include "TalvoCore/Support/FileDescriptor.h"

namespace TalvoBridge {

class SpoolWatch {
public:
    SpoolWatch() = default;

    /// Watches `folder` (the very directory it opened: a folder put in its
    /// place at the same path is not watched). Invalid when it cannot.
    static SpoolWatch start(const SpoolFolder& folder);

    bool valid() const { return m_fd.valid(); }
    /// The descriptor to poll for reading; -1 when invalid.
    int fd() const { return m_fd.get(); }

    /// Takes the reports that came, without waiting. True when a file
    /// arrived, or reports were lost and one may have. When the folder is
    /// gone the watch ends (invalid from then on) and this is true once more.
    bool takeEvents();

    /// Takes what the unpolled watch noted, without waiting: true when a
    /// file was made, written, renamed in or attributed anew since the last
    /// call, when notes were lost, or when there is no such watch (then
    /// nothing can be ruled out).
    bool takeChanges();

private:
    TalvoCore::Support::FileDescriptor m_fd;
    TalvoCore::Support::FileDescriptor m_changes;
};

} // namespace TalvoBridge
