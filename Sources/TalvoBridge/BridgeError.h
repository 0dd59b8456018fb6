#pragma once

// Why the bridge server could not start. what() is the sentence the
// application writes to the system log after "Talvomat: most nie wystartował: ".

#include "TalvoCore/Support/UserError.h"

#include <stdexcept>
#include <string>

namespace TalvoBridge {

class BridgeError : public TalvoCore::Support::UserError {
public:
    enum class Kind {
        Socket,      ///< socket() failed; code is its errno
        Bind,        ///< bind() or the chmod after it failed; code is its errno
        Listen,      ///< listen() failed; code is its errno
        PathTooLong, ///< the path does not fit a socket address
        InvalidPath, ///< the path is empty or holds a NUL byte
        NotASocket,  ///< something other than a socket stands at the path; left alone
        InUse,       ///< another server answers on the socket at the path
        /// The socket's folder (`path`) is another user's, or others may write
        /// in it: whoever may could put their own socket in the bridge's place.
        UnsafeFolder,
    };

    /// `path`: the folder an UnsafeFolder error is about.
    explicit BridgeError(Kind kind, int code = 0, const std::string& path = {});

    Kind kind() const { return m_kind; }
    int code() const { return m_code; }

    bool operator==(const BridgeError& other) const { return m_kind == other.m_kind && m_code == other.m_code; }

private:
    Kind m_kind;
    int m_code;
};

} // namespace TalvoBridge
