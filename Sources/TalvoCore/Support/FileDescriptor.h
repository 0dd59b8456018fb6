#pragma once

// Ownership of one open file descriptor: closed exactly once, when its owner
// goes out of scope, also on the way out of an exception. Move-only.
//
//     Support::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
//     if (!fd) return std::nullopt;
//     ::read(fd.get(), …);

#include <utility>

namespace TalvoCore::Support {

class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    /// Takes `descriptor` (a negative value owns nothing).
    explicit FileDescriptor(int descriptor) noexcept : m_descriptor(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_descriptor(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const noexcept { return m_descriptor; }
    bool valid() const noexcept { return m_descriptor >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    /// Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(m_descriptor, -1); }
    /// Closes the descriptor held (ignoring close's result) and takes `descriptor`.
    void reset(int descriptor = -1) noexcept;
    /// Closes now and returns 0, or close's errno: a write's last error may
    /// only show here. Not retried on EINTR: on Linux the descriptor is
    /// released even then, and a second close could hit another thread's.
    int close() noexcept;

private:
    int m_descriptor = -1;
};

} // namespace TalvoCore::Support
