/*
 * Plays the hook's part on a spool folder and reads back what lies there. leaveInSpool writes a
 * file and renames it into place, unsafeSpools lists ways to make a folder that must be refused,
 * and messagesIn decodes the files that namesIn lists. Failed set-up steps are reported as test
 * failures through ASSERT.
 */
#include "SpoolFiles.h"

#include "TalvoBridge/BridgeLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace TalvoTest {

namespace BridgeSpool = TalvoCore::Claude::BridgeSpool;

void leaveInSpool(const std::string& folder, const BridgeSpool::SpoolName& name, const std::string& bytes)
{
    const std::string temporary = folder + "/" + BridgeSpool::temporaryName(name);
    // The stream is a temporary, destroyed at the end of this statement; that flushes and closes
    // the file before the rename, so the final name never shows half the bytes.
    std::ofstream(temporary, std::ios::binary) << bytes;
    ASSERT_EQ(std::rename(temporary.c_str(), (folder + "/" + BridgeSpool::fileName(name)).c_str()), 0);
}

void leaveInSpool(const std::string& folder, std::uint64_t made, const TalvoCore::Claude::BridgeMessage& message)
{
    // The two middle fields are fixed, so messages of one group need different values of made;
    // otherwise their names are equal and the later file replaces the earlier.
    leaveInSpool(folder, {made, 1, 0, BridgeSpool::groupOf(message)}, message.encodedLine());
}

const std::vector<UnsafeSpool>& unsafeSpools()
{
    static const std::vector<UnsafeSpool> spools = {
        {"a link to a private folder",
         [](const std::string& spool, const std::string& elsewhere) {
             ASSERT_EQ(::symlink(elsewhere.c_str(), spool.c_str()), 0);
         }},
        {"open to its group",
         [](const std::string& spool, const std::string&) {
             ASSERT_EQ(::mkdir(spool.c_str(), 0700), 0);
             // A separate chmod is needed because mkdir applies the umask: with 022, asking mkdir
             // for 0770 would give 0750.
             ASSERT_EQ(::chmod(spool.c_str(), 0770), 0);
         }},
        {"readable by others",
         [](const std::string& spool, const std::string&) {
             ASSERT_EQ(::mkdir(spool.c_str(), 0700), 0);
             ASSERT_EQ(::chmod(spool.c_str(), 0704), 0);
         }},
        {"another user's",
         [](const std::string& spool, const std::string&) {
             ASSERT_EQ(::mkdir(spool.c_str(), 0700), 0);
             // The mode stays 0700, so ownership is the one thing wrong here. The change of owner
             // needs root, hence the flag set after this function.
             ASSERT_EQ(::chown(spool.c_str(), 65534, 65534), 0);
         },
         true},
        {"a file, not a folder",
         [](const std::string& spool, const std::string&) {
             // If open fails, close gets -1 and fails as well, so one check covers both calls.
             ASSERT_EQ(::close(::open(spool.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)), 0);
         }},
    };
    return spools;
}

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, the same as an empty folder.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    // readdir promises no order; sorting makes comparisons repeatable and sets the order in which
    // messagesIn returns messages.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<TalvoCore::Claude::BridgeMessage> messagesIn(const std::string& folder)
{
    std::vector<TalvoCore::Claude::BridgeMessage> messages;
    for (const std::string& name : namesIn(folder)) {
        if (!BridgeSpool::parseFileName(name))
            continue;
        std::ifstream in(folder + "/" + name, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        // One file may hold several lines, and each decoded message is added in the order of its
        // line.
        for (auto& message : TalvoBridge::decodeLines(bytes.str()))
            messages.push_back(std::move(message));
    }
    return messages;
}

} // namespace TalvoTest
