/*
 * Closes the owned descriptor, either ignoring the outcome or reporting it.
 */
#include "TalvoCore/Support/FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

namespace TalvoCore::Support {

void FileDescriptor::reset(int descriptor) noexcept
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = descriptor;
}

int FileDescriptor::close() noexcept
{
    if (m_descriptor < 0)
        return 0;
    // The member becomes -1 before the call, so the destructor cannot close this number again.
    const int result = ::close(std::exchange(m_descriptor, -1));
    return result == 0 ? 0 : errno;
}

} // namespace TalvoCore::Support
