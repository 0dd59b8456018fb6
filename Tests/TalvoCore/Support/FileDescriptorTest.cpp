/*
 * Follows real descriptors on /dev/null through moves, release, reset, close and assignment, and
 * asks the kernel after each hand-over whether the number is still open.
 */
#include "TalvoCore/Support/FileDescriptor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using TalvoCore::Support::FileDescriptor;

namespace {

// F_GETFD changes nothing and fails on a closed number, but a number reused by a later open would
// count as open too.
bool isOpen(int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1; }

} // namespace

TEST(FileDescriptor, ClosesOnceWhenItsOwnerEnds)
{
    int raw = -1;
    {
        FileDescriptor fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        raw = fd.get();
        EXPECT_TRUE(isOpen(raw));
        FileDescriptor moved = std::move(fd);
        EXPECT_FALSE(fd);
        EXPECT_EQ(moved.get(), raw);
    }
    EXPECT_FALSE(isOpen(raw));
}

TEST(FileDescriptor, ReleaseResetAndClose)
{
    FileDescriptor fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int raw = fd.release();
    EXPECT_FALSE(fd);
    EXPECT_TRUE(isOpen(raw));
    fd.reset(raw);
    EXPECT_EQ(fd.close(), 0);
    EXPECT_FALSE(isOpen(raw));
    EXPECT_EQ(fd.close(), 0) << "closing nothing is not an error";

    FileDescriptor assigned;
    assigned = FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int first = assigned.get();
    // The second file is opened before the assignment closes the first, so the two numbers differ
    // and `first` must then test as closed.
    assigned = FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(isOpen(first) && first != assigned.get()) << "assignment closes the old descriptor";
}
