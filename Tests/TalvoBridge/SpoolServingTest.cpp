// The bridge server's side of the spool: what it reads, in which order, what
// it never opens, and what it drops.

#include "TalvoBridge/BridgeServer.h"

#include "TalvoBridge/BridgeClient.h"
#include "TalvoBridge/HookDelivery.h"
#include "Support/ReceivedMessages.h"
#include "Support/SpoolFiles.h"
#include "Support/TempFolder.h"

#include "TalvoCore/Claude/BridgeSpool.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace TalvoBridge;
using namespace TalvoTest;
namespace BridgeSpool = TalvoCore::Claude::BridgeSpool;

namespace {

BridgeMessage madeAt(const std::string& session, const std::string& event, double ts)
{
    BridgeMessage message = hookMessage(session, event);
    message.ts = ts;
    return message;
}

// Writes `bytes` under a final name straight into the folder, as a restore
// or sync tool would: no temporary name, no rename the watch reports.
void writeInPlace(const std::string& folder, const BridgeSpool::SpoolName& name, const std::string& bytes)
{
    std::ofstream(folder + "/" + BridgeSpool::fileName(name), std::ios::binary) << bytes;
}

// Holds the server's thread in its hand-over while held, so it accepts and
// reads nothing: the application stopped, or too busy to take a hook's line.
class Stall {
public:
    BridgeServer::Post around(BridgeServer::Post post)
    {
        return [this, post = std::move(post)](std::vector<BridgeServer::Task> tasks) {
            post(std::move(tasks));
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_held; });
        };
    }
    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
};

BridgeMessage usageAt(double ts)
{
    BridgeMessage message;
    message.type = BridgeMessage::Kind::Usage;
    message.event = "usage@" + std::to_string(static_cast<int>(ts));
    message.ts = ts;
    return message;
}

} // namespace

class SpoolServingTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::string path = folder.file("support/bridge.sock");
    std::string spool = path + ".spool";
    ReceivedMessages received;
    LogLines logged;
    BridgeServer server {path, received.post(), received.receiver()};

    SpoolServingTest() { server.setLog(logged.log()); }

    /// The spool made as the application makes it, before the server starts.
    void makeSpool()
    {
        ASSERT_EQ(::mkdir(folder.file("support").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(spool.c_str(), 0700), 0);
    }

    std::vector<BridgeMessage> arrived()
    {
        EXPECT_TRUE(sendSentinel(path));
        return received.until("Koniec");
    }
};

TEST_F(SpoolServingTest, SpoolIsMadePrivateBesideTheSocket)
{
    server.start();
    EXPECT_TRUE(S_ISDIR(modeOf(spool)));
    EXPECT_EQ(modeOf(spool) & 0777, 0700u);
    EXPECT_TRUE(server.readsSpool());
    EXPECT_TRUE(server.watchesSpool());
    EXPECT_TRUE(logged.lines().empty());
}

// What a run leaves for the next, or hooks spooled before the socket was
// there: read first, oldest first, and taken out of the folder. Temporary
// files are a hook's unfinished work; names of other forms are not ours.
TEST_F(SpoolServingTest, WaitingMessagesArriveFirstInTheOrderTheyWereMade)
{
    makeSpool();
    leaveInSpool(spool, 30, madeAt("b", "Trzecia", 3));
    leaveInSpool(spool, 10, madeAt("a", "Pierwsza", 1));
    leaveInSpool(spool, 20, usageAt(2));
    const BridgeSpool::SpoolName unfinished {40, 2, 0, "sa"};
    folder.write("support/bridge.sock.spool/" + BridgeSpool::temporaryName(unfinished), "{\"v\":1", 0600);
    const BridgeSpool::SpoolName killed {5, 3, 0, "sa"};
    const std::string stale = folder.write("support/bridge.sock.spool/" + BridgeSpool::temporaryName(killed),
                                           madeAt("a", "Porzucona", 0.5).encodedLine(), 0600);
    const struct timespec twoMinutesAgo[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), twoMinutesAgo, AT_SYMLINK_NOFOLLOW), 0);
    folder.write("support/bridge.sock.spool/notatki.txt", madeAt("a", "Obca", 9).encodedLine(), 0600);

    server.start();
    ASSERT_TRUE(received.waitForQueued(3)) << "what waited is handed over without any connection";
    EXPECT_TRUE(sendRaw(path, hookMessage("c", "Gniazdo").encodedLine()));
    EXPECT_EQ(eventsOf(arrived()), (std::vector<std::string> {"Pierwsza", "usage@2", "Trzecia", "Gniazdo"}));
    EXPECT_EQ(namesIn(spool), (std::vector<std::string> {BridgeSpool::temporaryName(unfinished), "notatki.txt"}))
        << "read files are removed, a stale temporary file swept, the rest left alone";
    EXPECT_EQ(server.messagesFromSpool(), 3u);
}

// While the application idles, a spooled message wakes the server by itself:
// no connection comes that could make it look.
TEST_F(SpoolServingTest, AFileRenamedIntoTheWatchedSpoolIsReadAtOnce)
{
    server.start();
    ASSERT_TRUE(server.watchesSpool());
    leaveInSpool(spool, 1, hookMessage("a", "Obudzona"));
    ASSERT_TRUE(received.waitForQueued(1)) << "the spooled message never came";
    received.runQueued();
    EXPECT_EQ(eventsOf(received.delivered()), std::vector<std::string> {"Obudzona"});
    EXPECT_TRUE(namesIn(spool).empty());
}

// Without a watch, every connection that ends makes the server look, and
// the spool's messages go before that connection's.
TEST_F(SpoolServingTest, AnUnwatchedSpoolIsReadWhenAConnectionEnds)
{
    server.setSpoolWatched(false);
    server.start();
    ASSERT_TRUE(server.readsSpool());
    ASSERT_FALSE(server.watchesSpool());
    leaveInSpool(spool, 1, hookMessage("a", "Czekała"));
    leaveInSpool(spool, 2, hookMessage("a", "Też czekała"));
    EXPECT_TRUE(sendRaw(path, hookMessage("b", "Gniazdo").encodedLine()));
    EXPECT_EQ(eventsOf(arrived()), (std::vector<std::string> {"Czekała", "Też czekała", "Gniazdo"}));
    leaveInSpool(spool, 3, hookMessage("b", "Później"));
    EXPECT_EQ(eventsOf(arrived()), std::vector<std::string> {"Później"});
}

// Session ids survive a restart: an earlier run's messages must not change
// or notify the restored sessions. They are dropped, counted in the log, and
// the spool is left empty. What comes through the socket is this run's,
// whatever time it carries.
TEST_F(SpoolServingTest, MessagesMadeBeforeTheStartAreDiscardedAndCounted)
{
    makeSpool();
    const double start = 1'765'000'000;
    leaveInSpool(spool, 1, madeAt("a", "Stop", start - 3600));
    leaveInSpool(spool, 2, madeAt("a", "PermissionRequest", start - 1));
    leaveInSpool(spool, 3, usageAt(start - 5));
    leaveInSpool(spool, 4, madeAt("a", "Nowa", start + 1));
    server.discardMessagesMadeBefore(start);
    server.start();
    EXPECT_EQ(eventsOf(arrived()), std::vector<std::string> {"Nowa"});
    EXPECT_TRUE(namesIn(spool).empty());
    leaveInSpool(spool, 5, madeAt("a", "Spóźniona", start - 0.5));
    EXPECT_TRUE(sendRaw(path, madeAt("a", "Przez gniazdo", 1).encodedLine()));
    EXPECT_EQ(eventsOf(arrived()), std::vector<std::string> {"Przez gniazdo"});
    EXPECT_EQ(logged.lines(), (std::vector<std::string> {"odrzucono wiadomości haków sprzed uruchomienia: 3",
                                                         "odrzucono wiadomości haków sprzed uruchomienia: 1"}));
}

// Anyone who could make the folder a link, give it to another user or open
// it to a group could feed the application messages or make it follow a
// link: such a folder is not read at all, and the socket still serves.
TEST_F(SpoolServingTest, AnUnsafeSpoolFolderIsIgnored)
{
    int index = 0;
    for (const auto& c : unsafeSpools()) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        const std::string root = folder.file("case" + std::to_string(index++));
        const std::string socket = root + "/bridge.sock";
        const std::string elsewhere = root + "/gdzie-indziej";
        ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
        leaveInSpool(elsewhere, 1, hookMessage("a", "Podrzucona"));
        c.make(socket + ".spool", elsewhere);
        if (S_ISDIR(modeOf(socket + ".spool")))
            leaveInSpool(socket + ".spool", 1, hookMessage("a", "Podrzucona"));
        const auto before = namesIn(socket + ".spool");

        LogLines lines;
        BridgeServer unsafe(socket, received.post(), received.receiver());
        unsafe.setLog(lines.log());
        unsafe.start();
        EXPECT_FALSE(unsafe.readsSpool());
        EXPECT_TRUE(sendSentinel(socket));
        EXPECT_TRUE(received.until("Koniec").empty()) << "nothing planted may arrive";
        unsafe.stop();
        EXPECT_EQ(namesIn(elsewhere).size(), 1u) << "the link's target is untouched";
        EXPECT_EQ(namesIn(socket + ".spool"), before) << "nothing in the folder is touched";
        EXPECT_EQ(lines.lines(), std::vector<std::string> {
                                     "zapas wiadomości mostu pominięty, bo nie jest prywatnym katalogiem użytkownika: "
                                     + socket + ".spool"});
    }
}

// In a safe folder, a name of the right form may still stand for a link, a
// FIFO (whose opening for reading would wait for a writer), a folder,
// another user's file, an oversized or broken one: none is read or
// followed, nothing waits, the good file next to them still arrives, and
// each is taken out of the way except the folder.
TEST_F(SpoolServingTest, OnlyRegularFilesOfTheUserAreRead)
{
    makeSpool();
    const auto nameOf = [](std::uint64_t made) { return BridgeSpool::fileName({made, 1, 0, "sa"}); };
    const std::string outside = folder.write("outside.json", hookMessage("a", "Przez dowiązanie").encodedLine(), 0600);
    ASSERT_EQ(::symlink(outside.c_str(), (spool + "/" + nameOf(1)).c_str()), 0);
    ASSERT_EQ(::mkfifo((spool + "/" + nameOf(2)).c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((spool + "/" + nameOf(3)).c_str(), 0700), 0);
    folder.write("support/bridge.sock.spool/" + nameOf(4),
                 hookMessage("a", std::string(BridgeServer::kMaxConnectionBytes, 'x')).encodedLine(), 0600);
    const std::string broken = folder.write("support/bridge.sock.spool/" + nameOf(5), "{\"v\":1,\"type\":\"hook\"", 0600);
    // Past the time a file may take to be written in place.
    const struct timespec twoMinutesAgo[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, broken.c_str(), twoMinutesAgo, AT_SYMLINK_NOFOLLOW), 0);
    leaveInSpool(spool, 6, hookMessage("a", "Dobra"));
    if (::geteuid() == 0) {
        const std::string foreign =
            folder.write("support/bridge.sock.spool/" + nameOf(7), hookMessage("a", "Cudza").encodedLine(), 0600);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }

    server.start();
    EXPECT_EQ(eventsOf(arrived()), std::vector<std::string> {"Dobra"});
    EXPECT_EQ(namesIn(spool), std::vector<std::string> {nameOf(3)});
    EXPECT_EQ(readText(outside), hookMessage("a", "Przez dowiązanie").encodedLine()) << "the link was not followed";
}

// Past its limits the spool loses its oldest usage windows first (only the
// newest counts), then the oldest messages of whichever session holds most,
// and says so once; the other sessions keep theirs.
TEST_F(SpoolServingTest, AnOverfullSpoolIsTrimmed)
{
    const std::string big(4000, 'x');
    struct Case {
        const char* name;
        SpoolLimits limits;
        std::vector<std::pair<std::uint64_t, BridgeMessage>> files;
        std::vector<std::string> kept;
        std::string log;
    };
    auto detailed = [](BridgeMessage message, const std::string& detail) {
        message.detail = detail;
        return message;
    };
    const Case cases[] = {
        {"too many files: the usage windows, then the largest session by count",
         {5, 1u << 30},
         {{1, madeAt("a", "A1", 1)}, {2, usageAt(2)}, {3, madeAt("a", "A2", 3)}, {4, madeAt("b", "B1", 4)},
          {5, madeAt("a", "A3", 5)}, {6, usageAt(6)}, {7, madeAt("a", "A4", 7)}, {8, madeAt("b", "B2", 8)},
          {9, usageAt(9)}},
         {"A3", "A4", "B2", "B1", "usage@9"},
         "zapas wiadomości mostu był przepełniony, odrzucono najstarsze: 4"},
        {"too many bytes: the largest session by bytes",
         {100, 9000},
         {{1, madeAt("a", "A1", 1)}, {2, detailed(madeAt("b", "B1", 2), big)}, {3, madeAt("a", "A2", 3)},
          {4, detailed(madeAt("b", "B2", 4), big)}, {5, madeAt("a", "A3", 5)}, {6, detailed(madeAt("b", "B3", 6), big)}},
         {"A1", "A2", "B2", "A3", "B3"},
         "zapas wiadomości mostu był przepełniony, odrzucono najstarsze: 1"},
        {"within its limits nothing is lost", {3, 1u << 30},
         {{1, usageAt(1)}, {2, usageAt(2)}, {3, madeAt("a", "A1", 3)}},
         {"usage@1", "usage@2", "A1"},
         ""},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string socket = folder.file("t" + std::to_string(index++) + "/bridge.sock");
        ASSERT_EQ(::mkdir(folder.file("t" + std::to_string(index - 1)).c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((socket + ".spool").c_str(), 0700), 0);
        for (const auto& [made, message] : c.files)
            leaveInSpool(socket + ".spool", made, message);
        LogLines lines;
        BridgeServer trimmed(socket, received.post(), received.receiver());
        trimmed.setLog(lines.log());
        trimmed.setSpoolLimits(c.limits);
        trimmed.start();
        EXPECT_TRUE(sendSentinel(socket));
        auto events = eventsOf(received.until("Koniec"));
        std::sort(events.begin(), events.end());
        auto kept = c.kept;
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(events, kept);
        EXPECT_EQ(lines.lines(), c.log.empty() ? std::vector<std::string> {} : std::vector<std::string> {c.log});
    }
}

// A file written in place is read without any report: when a connection
// ends, and, while the last look found files, a second after it. One that
// does not end with a line feed yet is still being written: it is left for
// a later look instead of being read half and removed.
TEST_F(SpoolServingTest, AFileWrittenInPlaceIsReadOnceComplete)
{
    makeSpool();
    const BridgeSpool::SpoolName name {1, 1, 0, "sa"};
    const std::string line = hookMessage("a", "W miejscu").encodedLine();
    writeInPlace(spool, name, line.substr(0, line.size() / 2));
    server.start();
    EXPECT_TRUE(arrived().empty());
    EXPECT_EQ(namesIn(spool), std::vector<std::string> {BridgeSpool::fileName(name)}) << "half a file was taken";

    // Finished in place, with no connection and no report: the look a
    // second after the last one finds it.
    std::ofstream(spool + "/" + BridgeSpool::fileName(name), std::ios::binary | std::ios::app) << line.substr(line.size() / 2);
    ASSERT_TRUE(received.waitForQueued(1)) << "the finished file was never read";
    received.runQueued();
    EXPECT_EQ(eventsOf(received.delivered()), std::vector<std::string> {"W miejscu"});
    EXPECT_TRUE(namesIn(spool).empty());
}

// 10,001 files written in place while the application runs (a restore, or a
// drain that failed halfway): the spool is read at the next connection,
// trimmed to its limit, and the session's next message, refused by the full
// spool, takes the socket and still comes after them.
TEST_F(SpoolServingTest, FilesWrittenInPlaceAreDrainedAndTheSessionsNextMessageArrives)
{
    server.start();
    // Its first look at the spool is over: from now on nothing makes it look
    // until a connection ends.
    EXPECT_TRUE(arrived().empty());
    const std::size_t count = BridgeSpool::kMaxFiles + 1;
    for (std::size_t i = 0; i < count; ++i) {
        BridgeMessage message = hookMessage("a", "W miejscu");
        message.detail = std::to_string(i);
        writeInPlace(spool, {i + 1, 1, 0, BridgeSpool::groupOf(message)}, message.encodedLine());
    }
    EXPECT_EQ(HookDelivery::deliver(hookMessage("a", "Następna"), path, BridgeSpool::madeNow(), 500),
              HookDelivery::Delivered::Sent);
    const auto messages = arrived();
    ASSERT_EQ(messages.size(), BridgeSpool::kMaxFiles + 1);
    for (std::size_t i = 0; i + 1 < messages.size(); ++i)
        ASSERT_EQ(messages[i].detail, std::to_string(i + 1)) << "the oldest goes, the others in the order made";
    EXPECT_EQ(messages.back().event, "Następna");
    EXPECT_TRUE(namesIn(spool).empty());
    EXPECT_EQ(logged.lines(), std::vector<std::string> {"zapas wiadomości mostu był przepełniony, odrzucono najstarsze: 1"});
}

// While the server takes nothing, each session's first hook waits in the
// socket's queue and its next one, too large to go in before the server
// reads, goes to the spool. Once it serves again, every session's messages
// are handed over in the order they were made, and the store shows what each
// session's newest hook says, also when their times lie further apart than
// the store's rule for late messages reaches.
TEST_F(SpoolServingTest, AfterAStallEachSessionIsHandedOverInTheOrderItsHooksMadeThem)
{
    namespace Workspace = TalvoCore::Workspace;
    const std::vector<std::pair<const char*, double>> gaps = {{"times as the hooks took them", 0.001},
                                                              {"times 11 s apart", 11}};
    int index = 0;
    for (const auto interval : {std::chrono::milliseconds(0), std::chrono::milliseconds(100)}) {
        for (const auto& [gapName, gap] : gaps) {
            SCOPED_TRACE(std::string(gapName) + ", hand-over interval " + std::to_string(interval.count()) + " ms");
            const std::string socket = folder.file("stall" + std::to_string(index++) + "/bridge.sock");
            Workspace::WorkspaceStore store;
            const auto project = store.addProject("/home/ala/projekt");
            std::vector<std::string> sessions;
            for (int i = 0; i < 4; ++i)
                sessions.push_back(store.addSession(project.id, Workspace::SessionKind::Claude).id.text());
            ReceivedMessages sink;
            Stall stall;
            BridgeServer stalled(socket, stall.around(sink.post()), sink.receiver(), interval);
            stalled.start();
            stall.hold();
            ASSERT_TRUE(BridgeClient::send(hookMessage("", "Wstrzymanie"), socket, 5000));
            ASSERT_TRUE(sink.waitForQueued(1)) << "the server never stalled";

            const double at = 1'765'700'000;
            for (const std::string& session : sessions) {
                BridgeMessage announced = hookMessage(session, "PreToolUse");
                announced.tool = "Bash";
                announced.ts = at;
                ASSERT_EQ(HookDelivery::deliver(announced, socket, BridgeSpool::madeNow(), 500),
                          HookDelivery::Delivered::Sent);
            }
            std::vector<std::thread> hooks;
            std::vector<HookDelivery::Delivered> results(sessions.size());
            for (std::size_t i = 0; i < sessions.size(); ++i) {
                BridgeMessage asked = hookMessage(sessions[i], "PermissionRequest");
                asked.tool = "Bash";
                asked.message = std::string(900'000, 'x');
                asked.ts = at + gap;
                hooks.emplace_back([&, i, asked] {
                    results[i] = HookDelivery::deliver(asked, socket, BridgeSpool::madeNow(), 500);
                });
            }
            for (auto& hook : hooks)
                hook.join();
            for (const auto result : results)
                ASSERT_EQ(result, HookDelivery::Delivered::Spooled);
            stall.release();

            ASSERT_TRUE(sendSentinel(socket));
            const auto messages = sink.until("Koniec");
            std::map<std::string, std::vector<std::string>> bySession;
            for (const auto& message : messages) {
                bySession[message.session.value_or("")].push_back(std::string(message.event->text()));
                store.handle(message);
            }
            for (const std::string& session : sessions) {
                SCOPED_TRACE(session);
                EXPECT_EQ(bySession[session], (std::vector<std::string> {"PreToolUse", "PermissionRequest"}));
                const auto state = store.session(*TalvoCore::Support::Uuid::parse(session))->state;
                EXPECT_EQ(state.kind(), Workspace::SessionState::Kind::Waiting) << "the session went back";
            }
        }
    }
}
