/*
 * Moves files, links and folders to the trash and checks both halves of the result: the entry
 * under `files` and its record under `info`. The tests work on real files in a GitSandbox, whose
 * trash folder must be the one homeTrashFolder reports. The last test leaves the sandbox for
 * /dev/shm, because a second file system is needed there, and so has to clean up after itself.
 */
#include "Git/GitSandbox.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Files/Trash.h"

#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace TalvoCore;
using TalvoTest::GitSandbox;
using TalvoTest::listFolder;
using TalvoTest::readFile;
using TalvoTest::writeFile;

TEST(Trash, MovesIntoTheHomeTrashWithARecord)
{
    GitSandbox box;
    std::string folder = box.folder("work/ł ó");
    writeFile(folder + "/a%b.txt", "keep me\n");
    Files::moveToTrash(folder + "/a%b.txt");

    std::string trash = box.trash();
    EXPECT_EQ(Files::homeTrashFolder(), trash);
    EXPECT_FALSE(Files::info(folder + "/a%b.txt"));
    EXPECT_EQ(readFile(trash + "/files/a%b.txt"), "keep me\n");
    std::string record = readFile(trash + "/info/a%b.txt.trashinfo").value_or("");
    // The record holds the path percent-encoded byte by byte: ł is C5 82 and ó is C3 B3 in UTF-8,
    // the space becomes %20 and the percent sign itself %25. Slashes stay.
    std::string path = box.base() + "/work/%C5%82%20%C3%B3/a%25b.txt";
    // Dots and percent signs of the path are escaped to match literally. The whole record must
    // match, but only the shape of the date is checked, not its value.
    EXPECT_TRUE(std::regex_match(record, std::regex("\\[Trash Info\\]\nPath=" + std::regex_replace(path, std::regex("[.%]"), "\\$&")
                                                    + "\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
        << record;
    struct stat st {};
    ASSERT_EQ(::stat(trash.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Trash, SameNameTwiceKeepsBoth)
{
    GitSandbox box;
    std::string folder = box.folder("twice");
    writeFile(folder + "/x", "first");
    Files::moveToTrash(folder + "/x");
    writeFile(folder + "/x", "second");
    Files::moveToTrash(folder + "/x");
    EXPECT_EQ(listFolder(box.trash() + "/files"), (std::vector<std::string>{"x", "x.2"}));
    // The record takes the same numbered name as its file, which keeps the pair together.
    EXPECT_EQ(listFolder(box.trash() + "/info"), (std::vector<std::string>{"x.2.trashinfo", "x.trashinfo"}));
    EXPECT_EQ(readFile(box.trash() + "/files/x.2"), "second");
}

TEST(Trash, LinksAndFoldersMoveAsThemselves)
{
    GitSandbox box;
    std::string folder = box.folder("things");
    writeFile(folder + "/target", "t");
    ASSERT_EQ(::symlink("target", (folder + "/link").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (folder + "/dangling").c_str()), 0);
    box.folder("things/dir/sub");
    writeFile(folder + "/dir/sub/f", "f");

    for (const char* name : {"link", "dangling", "dir"})
        Files::moveToTrash(folder + "/" + name);
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"target"}));
    EXPECT_EQ(readFile(folder + "/target"), "t");
    // The link's relative target does not resolve from inside the trash, so the lookup must be
    // about the link itself; following it would find nothing.
    auto link = Files::info(box.trash() + "/files/link", false);
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isSymlink);
    EXPECT_EQ(readFile(box.trash() + "/files/dir/sub/f"), "f");
}

TEST(Trash, FailuresThrowAndLeaveNoRecord)
{
    GitSandbox box;
    EXPECT_THROW(Files::moveToTrash(box.base() + "/missing"), Files::FileError);

    // A home trash that cannot be made: the file stays where it was, and no
    // trash appears at the top of its file system either.
    std::string data = box.folder("data");
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    writeFile(data + "/Trash", "not a folder");
    std::string folder = box.folder("stay");
    writeFile(folder + "/f", "f");
    std::string topTrash = "/.Trash-" + std::to_string(::getuid());
    // The machine may already have such a folder, so the test compares before and after instead of
    // requiring that it is absent.
    bool topTrashBefore = Files::exists(topTrash);
    EXPECT_THROW(Files::moveToTrash(folder + "/f"), Files::FileError);
    EXPECT_EQ(readFile(folder + "/f"), "f");
    EXPECT_EQ(Files::exists(topTrash), topTrashBefore);
}

TEST(Trash, AnotherFileSystemUsesItsOwnTopTrash)
{
    GitSandbox box;
    struct stat home {};
    struct stat shm {};
    if (::stat(box.base().c_str(), &home) != 0 || ::stat("/dev/shm", &shm) != 0 || home.st_dev == shm.st_dev
        || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    std::string trash = "/dev/shm/.Trash-" + std::to_string(::getuid());
    // Decides the cleanup: a trash that was there before loses only this test's two files, while a
    // new one is removed whole.
    bool existed = Files::exists(trash);
    std::string dir = "/dev/shm/talvo-trash-test-" + std::to_string(::getpid());
    Files::createDirectories(dir);
    writeFile(dir + "/far.txt", "far");
    std::string name = "far.txt";
    Files::moveToTrash(dir + "/far.txt");

    std::vector<std::string> names = listFolder(trash + "/files");
    // A trash that existed before may hold other entries, so the name is searched for.
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
    EXPECT_EQ(readFile(trash + "/files/" + name), "far");
    EXPECT_TRUE(listFolder(box.trash() + "/files").empty());
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    if (existed) {
        ::unlink((trash + "/files/" + name).c_str());
        ::unlink((trash + "/info/" + name + ".trashinfo").c_str());
    } else {
        std::filesystem::remove_all(trash, ignored);
    }
}
