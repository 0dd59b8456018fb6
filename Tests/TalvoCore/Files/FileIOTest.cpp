/*
 * Runs whole-file writes, moves, bounded reads, line reading and path splitting against real files
 * and folders. Each test that touches the disk makes its own TempFolder, so short names such as
 * "a" or "lines" cannot meet between tests. The table of line cases goes through linesOf, which
 * gathers what forEachLine hands to its callback; the path table needs no disk.
 */
#include "TalvoCore/Files/FileIO.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace TalvoCore;
using TalvoTest::TempFolder;

namespace {

std::vector<std::string> linesOf(const std::string& path, std::size_t chunk)
{
    std::vector<std::string> lines;
    Files::forEachLine(path, [&](std::string_view line) {
        // The view is copied into a string here, so the result does not depend on how long the
        // reader keeps its buffer.
        lines.emplace_back(line);
        return true;
    }, chunk);
    return lines;
}

} // namespace

TEST(FileIO, AtomicWriteReplacesAndLeavesNoTemporaryFile)
{
    TempFolder folder;
    std::string target = folder / "state.json";
    Files::atomicWrite(target, "old");
    Files::atomicWrite(target, "new contents");
    EXPECT_EQ(Files::readFile(target, 1024), "new contents");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The umask can only be read by setting it, so it is set to 0 and put back at once. With a
    // umask of 022 the expected mode is 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << "not mkstemp's 0600";
    // `ls -A` counts dot files too, so a leftover temporary file with a hidden name would also
    // make the count 2.
    EXPECT_EQ(std::system(("test $(ls -A '" + folder.path() + "' | wc -l) -eq 1").c_str()), 0);
}

TEST(FileIO, AtomicWriteIntoMissingFolderThrowsWithTheSystemText)
{
    TempFolder folder;
    try {
        Files::atomicWrite(folder / "missing/x.json", "x");
        FAIL() << "expected an error";
    } catch (const Files::FileError& error) {
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_NE(std::string(error.what()).find("missing/x.json"), std::string::npos);
    }
}

TEST(FileIO, MoveNeverReplacesAnExistingFile)
{
    TempFolder folder;
    Files::atomicWrite(folder / "a", "A");
    Files::atomicWrite(folder / "b", "B");
    EXPECT_THROW(Files::moveNoReplace(folder / "a", folder / "b"), Files::FileError);
    EXPECT_EQ(Files::readFile(folder / "b", 10), "B");
    EXPECT_EQ(Files::readFile(folder / "a", 10), "A");
    Files::moveNoReplace(folder / "a", folder / "c");
    EXPECT_FALSE(Files::exists(folder / "a"));
    EXPECT_EQ(Files::readFile(folder / "c", 10), "A");
}

TEST(FileIO, ReadFileIsBoundedAndRefusesNonRegularFiles)
{
    TempFolder folder;
    Files::atomicWrite(folder / "big", std::string(100, 'x'));
    // The limit is inclusive: 100 bytes fit a limit of 100, while 99 gives no value instead of a
    // shortened text.
    EXPECT_EQ(Files::readFile(folder / "big", 99), std::nullopt);
    EXPECT_EQ(Files::readFile(folder / "big", 100)->size(), 100u);
    // Nothing writes to this FIFO, so a plain blocking open for reading would wait forever.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(Files::readFile(folder / "fifo", 100), std::nullopt) << "a FIFO must not hang the reader";
    EXPECT_EQ(Files::readFile(folder.path(), 100), std::nullopt);
    EXPECT_EQ(Files::readTail(folder / "big", 7), std::string(7, 'x'));
}

TEST(FileIO, LineReaderHandlesChunkEdgesLongLinesAndNoFinalNewline)
{
    TempFolder folder;
    struct Case {
        const char* name;
        std::string contents;
        std::size_t chunk;
        std::vector<std::string> expected;
    };
    // With a chunk of 8, "1234567\n" fills the first read exactly, and no empty line may appear at
    // the seam. The 30 letters span three full chunks and six bytes of a fourth, so pieces must be
    // joined. A closing line feed starts no further line.
    const Case cases[] = {
        {"empty file", "", 8, {}},
        {"final line without line feed counts", "a\nb", 8, {"a", "b"}},
        {"empty lines are kept", "\n\nx\n", 8, {"", "", "x"}},
        {"line longer than the chunk", std::string(30, 'y') + "\nz\n", 8, {std::string(30, 'y'), "z"}},
        {"line feed exactly at chunk edge", "1234567\nabcdefg\n", 8, {"1234567", "abcdefg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Files::atomicWrite(folder / "lines", c.contents);
        EXPECT_EQ(linesOf(folder / "lines", c.chunk), c.expected);
    }
    EXPECT_FALSE(Files::forEachLine(folder / "absent", [](std::string_view) { return true; }));
}

TEST(FileIO, LineReaderStopsWhenAskedAndOnReadError)
{
    TempFolder folder;
    Files::atomicWrite(folder / "lines", "1\n2\n3\n");
    int seen = 0;
    Files::forEachLine(folder / "lines", [&](std::string_view) { return ++seen < 2; });
    EXPECT_EQ(seen, 2);
    // A descriptor that fails to read (a folder) ends reading without lines.
    int fd = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
    seen = 0;
    // This callback never asks to stop, so a count of 0 can only mean that no line was delivered.
    Files::forEachLineInDescriptor(fd, [&](std::string_view) { return ++seen > 0; });
    ::close(fd);
    EXPECT_EQ(seen, 0);
}

TEST(FileIO, PathComponents)
{
    struct Case {
        const char* path;
        const char* last;
        const char* parent;
    };
    const Case cases[] = {
        {"/a/b", "b", "/a"}, {"/a/b/", "b", "/a"}, {"a//b", "b", "a"}, {"/", "/", "/"},
        {"", "", ""},        {"b", "b", ""},       {"/a", "a", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Files::lastPathComponent(c.path), c.last);
        EXPECT_EQ(Files::parentPath(c.path), c.parent);
    }
    EXPECT_EQ(Files::joinPath("/a/", "/b"), "/a/b");
}
