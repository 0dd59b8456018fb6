/*
 * Checks how spooled bridge messages are named on disk: the folder next to the socket, the group
 * taken from a message, and the file name that joins time, process, count and group. Names are
 * fixed-width so that sorting them as text gives the order of their fields. The tests build names
 * from fields, parse them back, and refuse near misses, so a change to the format has to keep both
 * directions in step. Everything here works on strings and leaves the disk alone.
 */
#include "TalvoCore/Claude/BridgeSpool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

using namespace TalvoCore::Claude;
namespace BridgeSpool = TalvoCore::Claude::BridgeSpool;
using BridgeSpool::SpoolName;

namespace {

// Sets no type, so the message keeps its default kind; the tests below expect that kind to be
// grouped by session. nullopt and an empty string can both be passed, as they have to end in the
// same group.
BridgeMessage hookOf(std::optional<std::string> session)
{
    BridgeMessage message;
    message.session = std::move(session);
    message.event = "Stop";
    return message;
}

} // namespace

TEST(BridgeSpool, FolderLiesBesideAnAbsoluteSocket)
{
    // The folder is the whole socket path with ".spool" added, so two sockets in one directory get
    // separate spools.
    EXPECT_EQ(BridgeSpool::folderFor("/run/user/1000/talvomat/bridge.sock"), "/run/user/1000/talvomat/bridge.sock.spool");
    EXPECT_EQ(BridgeSpool::folderFor("/x.sock"), "/x.sock.spool");
    EXPECT_EQ(BridgeSpool::folderFor(""), std::nullopt) << "an empty TALVOMAT_SOCKET has no spool";
    EXPECT_EQ(BridgeSpool::folderFor("bridge.sock"), std::nullopt) << "a relative path would follow the working folder";
    EXPECT_EQ(BridgeSpool::folderFor("./run/bridge.sock"), std::nullopt);
}

TEST(BridgeSpool, GroupsTellSessionsApartAndKeepNamesSafe)
{
    BridgeMessage usage;
    usage.type = BridgeMessage::Kind::Usage;
    usage.session = "ignored";
    const std::string uuid = "5D1F3C2A-8E4B-4F6A-9C7D-0E1F2A3B4C5D";
    struct Case {
        const char* name;
        BridgeMessage message;
        std::string expected; ///< "" when only its shape is checked
    };
    // A session id that could harm a file name, or is too long, is replaced by a hash. The
    // explicit length 4 keeps the NUL inside the string, which would otherwise end at "a".
    const Case cases[] = {
        {"usage has a group of its own, whatever its session", usage, "u"},
        {"a session id stays readable", hookOf(uuid), "s" + uuid},
        {"an empty session", hookOf(""), "s"},
        {"no session at all is the empty session's", hookOf(std::nullopt), "s"},
        {"a slash is never part of a name", hookOf("../../etc/passwd"), ""},
        {"nor a NUL byte or a line feed", hookOf(std::string("a\0b\n", 4)), ""},
        {"an overlong id", hookOf(std::string(65, 'a')), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string group = BridgeSpool::groupOf(c.message);
        if (!c.expected.empty()) {
            EXPECT_EQ(group, c.expected);
            continue;
        }
        // One 'h' and 16 hex digits. It has to be an ASSERT, since front() and begin() + 1 below
        // need a group that isn't empty.
        ASSERT_EQ(group.size(), 17u);
        EXPECT_EQ(group.front(), 'h');
        // Lower case is part of the form: parseFileName refuses the same kind of group in upper
        // case.
        EXPECT_TRUE(std::all_of(group.begin() + 1, group.end(), [](char ch) { return std::isxdigit(ch) && !std::isupper(ch); }));
    }
    // A hashed group must still tell sessions apart and give the same result on each call, or one
    // session's files would scatter over several groups.
    EXPECT_NE(BridgeSpool::groupOf(hookOf("../a")), BridgeSpool::groupOf(hookOf("../b")));
    EXPECT_EQ(BridgeSpool::groupOf(hookOf("../a")), BridgeSpool::groupOf(hookOf("../a")));
}

TEST(BridgeSpool, NamesSortInTheOrderMessagesWereMade)
{
    // Out of order on purpose; the expected order is by time made, then
    // process, then the process's own count, whatever the group.
    const std::vector<SpoolName> names = {
        {20, 7, 0, "sB"},
        {3, 99999, 1, "u"},
        {3, 99999, 0, "sZZ"},
        {3, 100000, 0, "sA"},
        {18'446'744'073'709'551'615ull, 4'294'967'295u, 4'294'967'295u, "s"},
        {0, 0, 0, "h0123456789abcdef"},
    };
    // Names and file names are sorted independently, the one by the fields and the other as text,
    // then compared index by index. Process 99999 against 100000 shows why padding matters: as
    // bare text "99999" would sort after "100000".
    std::vector<std::string> files;
    for (const auto& name : names)
        files.push_back(BridgeSpool::fileName(name));
    std::vector<SpoolName> sortedNames = names;
    std::sort(sortedNames.begin(), sortedNames.end());
    std::sort(files.begin(), files.end());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        auto parsed = BridgeSpool::parseFileName(files[i]);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, sortedNames[i]) << "the text order is the fields' order";
        EXPECT_EQ(BridgeSpool::groupOfFileName(files[i]), sortedNames[i].group);
    }
    // The widths are 20, 10 and 10 digits, enough for the largest 64-bit and 32-bit values, so no
    // number can outgrow its column and upset the order.
    EXPECT_EQ(BridgeSpool::fileName({3, 99999, 1, "u"}), "00000000000000000003-0000099999-0000000001-u");
}

TEST(BridgeSpool, OnlyFinalNamesOfThisFormParse)
{
    const SpoolName name {1234, 42, 0, "s5D1F3C2A-8E4B"};
    const std::string good = BridgeSpool::fileName(name);
    const std::string temporary = BridgeSpool::temporaryName(name);
    // The leading dot and the ".tmp" ending mark a file still being written. Both are needed, with
    // a valid final name between them: ".x.tmp" and a dotted name without ".tmp" are refused
    // below.
    EXPECT_EQ(temporary, "." + good + ".tmp");
    EXPECT_TRUE(BridgeSpool::isTemporaryName(temporary));
    EXPECT_FALSE(BridgeSpool::isTemporaryName(good));
    EXPECT_TRUE(BridgeSpool::isOwnName(temporary));
    EXPECT_TRUE(BridgeSpool::isOwnName(good));
    // A sync tool's or an editor's hidden files are not the hook's unfinished
    // work: nothing sweeps them, and they count toward no limit.
    const std::vector<std::string> others = {".stfolder", ".DS_Store", "." + good, "." + good + ".swp",
                                             ".x.tmp",    ".tmp",      "notatki.txt"};
    for (const std::string& other : others) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(BridgeSpool::isTemporaryName(other));
        EXPECT_FALSE(BridgeSpool::isOwnName(other));
    }
    EXPECT_EQ(BridgeSpool::groupOfFileName(temporary), "") << "a temporary file holds nothing yet";
    // Most entries damage one part of the good name. Time fills positions 0 to 19, the process 21
    // to 30 and the count 32 to 41, with dashes at 20, 31 and 42. find("-s") finds the dash at 42,
    // so substr up to one past it keeps the numbers and the last dash, ready for another group.
    const struct {
        const char* name;
        std::string text;
    } refused[] = {
        {"a temporary name", temporary},
        {"no group", good.substr(0, good.find("-s") + 1)},
        {"an unknown group kind", good.substr(0, good.find("-s") + 1) + "x1"},
        {"a usage group with more", good.substr(0, good.find("-s") + 1) + "ux"},
        {"a hash group of the wrong length", good.substr(0, good.find("-s") + 1) + "habc"},
        {"an upper-case hash", good.substr(0, good.find("-s") + 1) + "h0123456789ABCDEF"},
        {"a session with a dot", good + ".json"},
        {"a time too short", good.substr(1)},
        {"a time past 64 bits", "99999999999999999999" + good.substr(20)},
        {"a pid past 32 bits", good.substr(0, 21) + "9999999999" + good.substr(31)},
        {"a sign in a number", "+" + good.substr(1)},
        {"another separator", good.substr(0, 20) + "_" + good.substr(21)},
        {"an empty name", ""},
        {"a dot", "."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BridgeSpool::parseFileName(c.text), std::nullopt) << c.text;
    }
    // The group itself contains a dash, so the parser must take everything after the third dash as
    // the group instead of splitting further.
    EXPECT_EQ(BridgeSpool::parseFileName(good), name);
}
