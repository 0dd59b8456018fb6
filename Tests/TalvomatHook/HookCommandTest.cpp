// Runs the built talvomat-hook as Claude Code does: a real process with JSON
// on its standard input, against a real bridge server on a temporary socket.

#include "TalvomatHook/HookCommand.h"

#include "TalvoBridge/BridgeLines.h"
#include "TalvoBridge/BridgeServer.h"
#include "Support/ReceivedMessages.h"
#include "Support/SpoolFiles.h"
#include "Support/TempFolder.h"
#include "TalvoBridge/UnixAddress.h"

#include "TalvoCore/Claude/BridgeSpool.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Process/Process.h"
#include "TalvoCore/Support/FileDescriptor.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <iterator>
#include <thread>
#include <fcntl.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TalvoTest;
namespace Process = TalvoCore::Process;
namespace Json = TalvoCore::Json;

namespace {

constexpr const char* kSession = "5D1F3C2A-8E4B-4F6A-9C7D-0E1F2A3B4C5D";

const std::string kStatusInput = R"({"model":{"display_name":"Opus"},"workspace":{"current_dir":"/home/ala/projekt"},)"
                                 R"("rate_limits":{"five_hour":{"used_percentage":12.5,"resets_at":1765718000},)"
                                 R"("seven_day":{"used_percentage":40}}})";

std::string hookInput(const std::string& event, const Json::Value& extra = Json::Value::object())
{
    Json::Value input = {{"hook_event_name", event}, {"session_id", "c0ffee00-1111-2222-3333-444455556666"},
                         {"cwd", "/home/ala/projekt"}, {"transcript_path", "/home/ala/.claude/projects/x.jsonl"}};
    input.update(extra);
    return Json::compact(input);
}

} // namespace

// Outside the anonymous namespace: the test classes TEST_F derives from it have
// external linkage, and a unity batch makes GCC warn about such a base.
class HookTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::string socket = folder.file("run/bridge.sock");
    ReceivedMessages received;
    TalvoBridge::BridgeServer server {socket, received.post(), received.receiver()};
    TalvoCore::Support::Environment environment {
        {"PATH", "/usr/bin:/bin"},
        {"HOME", folder.file("home")},
        {"CLAUDE_CONFIG_DIR", folder.file("claude")},
        {"TALVOMAT_SOCKET", socket},
        {"TALVOMAT_SESSION", kSession},
    };

    void SetUp() override { server.start(); }

    Process::Result runHook(std::vector<std::string> arguments, std::string input)
    {
        Process::Options options;
        options.arguments = {TALVO_HOOK_PATH};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.environment = environment;
        options.input = std::move(input);
        // Far above what the hook may take: only a hang reaches it.
        options.timeout = 120.0;
        auto result = Process::run(options);
        EXPECT_TRUE(result.started);
        EXPECT_FALSE(result.timedOut) << "the hook did not finish";
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.standardError, "") << "the hook wrote to standard error";
        return result;
    }

    /// Everything the server received before the sentinel sent now.
    std::vector<BridgeMessage> arrived()
    {
        EXPECT_TRUE(sendSentinel(socket));
        return received.until("Koniec");
    }
};

namespace {

// Starts the hook with `stdinFd`/`stdoutFd` as its standard input and output.
pid_t startHook(const std::vector<const char*>& arguments, int stdinFd, int stdoutFd)
{
    std::vector<char*> argv {const_cast<char*>(TALVO_HOOK_PATH)};
    for (const char* argument : arguments)
        argv.push_back(const_cast<char*>(argument));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(stdinFd, 0);
        ::dup2(stdoutFd, 1);
        Process::resetChildState();
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Tool announcements numbered 0 to count - 1 in their detail.
std::vector<std::string> toolInputs(int count)
{
    std::vector<std::string> inputs;
    for (int i = 0; i < count; ++i)
        inputs.push_back(hookInput("PreToolUse", {{"tool_name", "Bash"}, {"tool_input", {{"command", std::to_string(i)}}}}));
    return inputs;
}

struct HookBurst {
    // Figures to report, never conditions of a test: each hook's time from
    // its input written to its end (as seen by polling its pidfd), and the
    // whole burst's.
    long long slowestMs = 0;
    long long medianMs = 0;
    long long elapsedMs = 0;
};

// Starts one hook per input in event mode, each blocked on its standard
// input; writing the inputs then lets all of them run within moments of each
// other. Returns once every hook has ended, each with status 0.
HookBurst runAtOnce(const TalvoCore::Support::Environment& environment, const std::vector<std::string>& inputs)
{
    using Clock = std::chrono::steady_clock;
    std::vector<std::string> variables;
    for (const auto& [name, value] : environment)
        variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(TALVO_HOOK_PATH), const_cast<char*>("event"), nullptr};
    std::vector<pid_t> hooks;
    std::vector<int> pipes;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[0], 0);
            Process::resetChildState();
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        EXPECT_GE(pid, 0);
        ::close(fds[0]);
        hooks.push_back(pid);
        pipes.push_back(fds[1]);
    }
    const auto started = Clock::now();
    std::vector<Clock::time_point> fed(inputs.size());
    std::vector<pollfd> ends;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(::write(pipes[i], inputs[i].data(), inputs[i].size()), static_cast<ssize_t>(inputs[i].size()));
        ::close(pipes[i]);
        fed[i] = Clock::now();
        // Without a pidfd the hook is only waited for below, untimed.
        ends.push_back({static_cast<int>(::syscall(SYS_pidfd_open, hooks[i], 0)), POLLIN, 0});
    }
    std::vector<long long> runMs;
    for (std::size_t open = ends.size(); open > 0;) {
        open = 0;
        for (const pollfd& end : ends)
            open += end.fd >= 0;
        if (open == 0 || ::poll(ends.data(), ends.size(), -1) <= 0)
            break;
        const auto now = Clock::now();
        for (std::size_t i = 0; i < ends.size(); ++i)
            if (ends[i].fd >= 0 && ends[i].revents) {
                runMs.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(now - fed[i]).count());
                ::close(ends[i].fd);
                ends[i].fd = -1;
            }
    }
    for (pid_t pid : hooks) {
        int status = -1;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HookBurst burst;
    burst.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    if (!runMs.empty()) {
        std::sort(runMs.begin(), runMs.end());
        burst.slowestMs = runMs.back();
        burst.medianMs = runMs[runMs.size() / 2];
    }
    return burst;
}

// A listener that accepts nothing until asked: connections wait in its
// backlog with the lines their clients wrote.
class StalledListener {
public:
    StalledListener(const std::string& path, int backlog)
        : m_address(*TalvoBridge::makeUnixAddress(path))
        , m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
    {
        EXPECT_EQ(::bind(m_fd.get(), m_address.data(), m_address.length), 0);
        EXPECT_EQ(::listen(m_fd.get(), backlog), 0);
    }
    ~StalledListener() { ::unlink(m_address.address.sun_path); }

    /// Connects until the backlog takes no more: a client then waits in
    /// connect for its whole time-out.
    void fillBacklog()
    {
        for (int i = 0; i < 1000; ++i) {
            TalvoCore::Support::FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (::connect(fd.get(), m_address.data(), m_address.length) != 0)
                return;
            m_fillers.push_back(std::move(fd));
        }
        ADD_FAILURE() << "the backlog never filled";
    }

    /// Accepts every waiting connection and reads it to its end (its client
    /// has gone): the messages, in the order they were queued.
    std::vector<BridgeMessage> takeQueued()
    {
        std::vector<BridgeMessage> messages;
        for (;;) {
            TalvoCore::Support::FileDescriptor client(::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client)
                return messages;
            std::string bytes;
            char piece[4096];
            for (ssize_t n; (n = ::read(client.get(), piece, sizeof piece)) > 0;)
                bytes.append(piece, static_cast<std::size_t>(n));
            for (auto& message : TalvoBridge::decodeLines(bytes))
                messages.push_back(std::move(message));
        }
    }

private:
    TalvoBridge::UnixAddress m_address;
    TalvoCore::Support::FileDescriptor m_fd;
    std::vector<TalvoCore::Support::FileDescriptor> m_fillers;
};

// Empty files under the hook's own names, of another session than the
// test's, numbered from `first` until the spool holds kMaxFiles.
void fillWithAnotherSessionsFiles(const std::string& spool, std::size_t first)
{
    namespace BridgeSpool = TalvoCore::Claude::BridgeSpool;
    for (std::size_t i = first; i < BridgeSpool::kMaxFiles; ++i)
        ::close(::open((spool + "/" + BridgeSpool::fileName({i + 1, 1, 0, "sinna"})).c_str(),
                       O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
}

/// A private folder `name` in `folder` with a spool beside the socket
/// path it returns.
std::string socketWithSpool(const TempFolder& folder, const std::string& name)
{
    EXPECT_EQ(::mkdir(folder.file(name).c_str(), 0700), 0);
    const std::string socket = folder.file(name + "/bridge.sock");
    EXPECT_EQ(::mkdir((socket + ".spool").c_str(), 0700), 0);
    return socket;
}

} // namespace

TEST_F(HookTest, EveryRegisteredEventReachesTheServer)
{
    // PermissionRequest too: printing nothing leaves Claude Code's own
    // permission question in place.
    const char* events[] = {"Notification", "PermissionDenied", "PermissionRequest", "PostToolUse",
                            "PostToolUseFailure", "PreToolUse", "SessionStart", "Stop", "StopFailure",
                            "UserPromptSubmit"};
    for (const char* event : events) {
        SCOPED_TRACE(event);
        Json::Value extra = {{"tool_name", "Bash"}, {"tool_input", {{"command", "git status\n--short"}}}};
        auto result = runHook({"event"}, hookInput(event, extra));
        EXPECT_EQ(result.standardOutput, "") << "event mode must print nothing";
        auto messages = arrived();
        ASSERT_EQ(messages.size(), 1u);
        const BridgeMessage& message = messages[0];
        EXPECT_EQ(message.type, BridgeMessage::Kind::Hook);
        EXPECT_EQ(message.event, event);
        EXPECT_EQ(message.session, kSession);
        EXPECT_EQ(message.claudeSession, "c0ffee00-1111-2222-3333-444455556666");
        EXPECT_EQ(message.transcriptPath, "/home/ala/.claude/projects/x.jsonl");
        EXPECT_EQ(message.tool, "Bash");
        EXPECT_EQ(message.detail, "git status --short");
        EXPECT_GT(message.ts, 1.7e9);
        ASSERT_TRUE(message.made.has_value()) << "the moment the hook made it orders the session's messages";
        EXPECT_LE(*message.made, TalvoCore::Claude::BridgeSpool::madeNow());
    }
}

TEST_F(HookTest, EventModeSendsNothingItShouldNot)
{
    struct Case {
        const char* name;
        std::string input;
        std::optional<std::string> sessionVariable; ///< nullopt: TALVOMAT_SESSION unset
        std::optional<std::string> socketVariable;  ///< nullopt: keep the test's socket
        std::size_t expectedMessages;
    };
    std::string invalidUtf8 = hookInput("PreToolUse");
    invalidUtf8.insert(invalidUtf8.find("/home"), "\xff\xfe");
    const Case cases[] = {
        {"without TALVOMAT_SESSION nothing is sent", hookInput("Stop"), std::nullopt, std::nullopt, 0},
        {"an empty TALVOMAT_SESSION is still a session", hookInput("Stop"), "", std::nullopt, 1},
        {"input that is not JSON", "to nie jest JSON", kSession, std::nullopt, 0},
        {"a JSON array", "[1,2,3]", kSession, std::nullopt, 0},
        {"an object without an event name", R"({"session_id":"x"})", kSession, std::nullopt, 0},
        {"invalid UTF-8 is not JSON", invalidUtf8, kSession, std::nullopt, 0},
        {"empty input", "", kSession, std::nullopt, 0},
        {"an empty TALVOMAT_SOCKET reaches no socket", hookInput("Stop"), kSession, "", 0},
        {"a TALVOMAT_SOCKET where nothing listens", hookInput("Stop"), kSession, folder.file("nikt.sock"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TalvoCore::Support::Environment saved = environment;
        if (c.sessionVariable)
            environment["TALVOMAT_SESSION"] = *c.sessionVariable;
        else
            environment.erase("TALVOMAT_SESSION");
        if (c.socketVariable)
            environment["TALVOMAT_SOCKET"] = *c.socketVariable;
        auto result = runHook({"event"}, c.input);
        environment = saved;
        EXPECT_EQ(result.standardOutput, "");
        auto messages = arrived();
        EXPECT_EQ(messages.size(), c.expectedMessages);
        if (c.expectedMessages == 1 && !messages.empty()) {
            EXPECT_EQ(messages[0].session, "");
        }
    }
}

TEST_F(HookTest, HugeToolInputIsSummarisedInOneLine)
{
    std::string command(10u << 20, 'x');
    auto result = runHook({"event"}, hookInput("PreToolUse", {{"tool_name", "Bash"}, {"tool_input", {{"command", command}}}}));
    EXPECT_EQ(result.standardOutput, "");
    auto messages = arrived();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].detail, std::string(79, 'x') + "…");
}

// Every hook's message arrives exactly once, whichever way it went: through
// the socket, or, when the server did not take it within the send time-out,
// through the spool the server reads as well. How many took which way
// depends on the machine; that none is lost or doubled does not.
TEST_F(HookTest, ABurstOfAThousandHooksLosesNothing)
{
    // Under the sanitizers every hook takes several times as long to start:
    // a quarter of the burst there still has hundreds connecting at once.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kHooks = 250;
#else
    constexpr int kHooks = 1000;
#endif
    const HookBurst burst = runAtOnce(environment, toolInputs(kHooks));
    std::vector<int> seen(kHooks, 0);
    for (const auto& message : arrived())
        ++seen.at(std::stoul(message.detail.value_or("-1")));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kHooks) << "messages were lost or came twice";
    EXPECT_TRUE(namesIn(socket + ".spool").empty()) << "the server left spooled messages unread";
    std::cout << "[ figures  ] burst of " << kHooks << ": " << burst.elapsedMs << " ms in all, a hook's run median "
              << burst.medianMs << " ms, slowest " << burst.slowestMs << " ms; spooled " << server.messagesFromSpool()
              << "\n";
}

// A listener with a short backlog that takes no connection while 200 hooks
// run: each hook either wrote its line into a connection waiting in the
// backlog, or, once its time-out passed, into the spool; never both, never
// neither. Every hook ended before anything was accepted, so none waited
// for the listener beyond its own time-out.
TEST_F(HookTest, HooksStalledBehindAListenerThatTakesNothingLoseNothing)
{
    constexpr int kHooks = 200;
    const std::string stalled = folder.file("stalled/bridge.sock");
    ASSERT_EQ(::mkdir(folder.file("stalled").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((stalled + ".spool").c_str(), 0700), 0);
    StalledListener listener(stalled, 8);
    environment["TALVOMAT_SOCKET"] = stalled;
    const HookBurst burst = runAtOnce(environment, toolInputs(kHooks));

    const auto queued = listener.takeQueued();
    const auto spooled = messagesIn(stalled + ".spool");
    std::vector<int> seen(kHooks, 0);
    for (const auto* messages : {&queued, &spooled})
        for (const auto& message : *messages)
            ++seen.at(std::stoul(message.detail.value_or("-1")));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kHooks) << "a message was lost, or went both ways";
    for (const std::string& name : namesIn(stalled + ".spool"))
        EXPECT_TRUE(TalvoCore::Claude::BridgeSpool::parseFileName(name)) << "left unfinished: " << name;
    std::cout << "[ figures  ] " << kHooks << " stalled hooks: " << burst.elapsedMs << " ms in all, a hook's run median "
              << burst.medianMs << " ms, slowest " << burst.slowestMs << " ms; " << queued.size() << " in the backlog, "
              << spooled.size() << " spooled\n";
}

// A session's prompt went to the spool while the application was stalled;
// once it serves again, the end of that turn comes through the socket (or
// queues behind the prompt in the spool). Either way the session ends done,
// and a message older than what was applied changes nothing.
TEST_F(HookTest, ASpooledPromptAndTheStopAfterItLeaveTheSessionDone)
{
    TalvoCore::Workspace::WorkspaceStore store;
    const auto project = store.addProject("/home/ala/projekt");
    const auto session = store.addSession(project.id, TalvoCore::Workspace::SessionKind::Claude).id;
    environment["TALVOMAT_SESSION"] = session.text();
    server.stop();
    {
        StalledListener listener(socket, 0);
        listener.fillBacklog();
        runHook({"event"}, hookInput("UserPromptSubmit"));
        ASSERT_EQ(messagesIn(socket + ".spool").size(), 1u) << "the prompt was not spooled";
    }
    TalvoBridge::BridgeServer serving(socket, received.post(), received.receiver());
    serving.start();
    runHook({"event"}, hookInput("Stop"));
    ASSERT_TRUE(sendSentinel(socket));
    auto messages = received.until("Koniec");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(*messages[0].event, "UserPromptSubmit");
    for (const auto& message : messages)
        store.handle(message);
    EXPECT_EQ(store.session(session)->state, TalvoCore::Workspace::SessionState::done());

    BridgeMessage late = messages[0];
    late.ts = messages[1].ts - 0.001;
    leaveInSpool(socket + ".spool", 1, late);
    ASSERT_TRUE(sendSentinel(socket));
    messages = received.until("Koniec");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(store.handle(messages[0]));
    EXPECT_EQ(store.session(session)->state, TalvoCore::Workspace::SessionState::done());
}

// While the spool holds a session's message, that session's next one goes
// there too, although the socket has room: it must not overtake. Other
// sessions still use the socket, and nobody listening means no spool.
TEST_F(HookTest, ASessionsMessageQueuesBehindItsSpooledOnes)
{
    const std::string stalled = folder.file("queue/bridge.sock");
    const std::string spool = stalled + ".spool";
    ASSERT_EQ(::mkdir(folder.file("queue").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(spool.c_str(), 0700), 0);
    environment["TALVOMAT_SOCKET"] = stalled;
    leaveInSpool(spool, 1, hookMessage(kSession, "UserPromptSubmit"));
    {
        StalledListener listener(stalled, 16);
        runHook({"event"}, hookInput("Stop"));
        environment["TALVOMAT_SESSION"] = "inna-sesja";
        runHook({"event"}, hookInput("PreToolUse"));
        EXPECT_EQ(eventsOf(messagesIn(spool)), (std::vector<std::string> {"UserPromptSubmit", "Stop"}));
        EXPECT_EQ(eventsOf(listener.takeQueued()), std::vector<std::string> {"PreToolUse"});
    }
    environment["TALVOMAT_SESSION"] = kSession;
    runHook({"event"}, hookInput("Notification"));
    EXPECT_EQ(eventsOf(messagesIn(spool)), (std::vector<std::string> {"UserPromptSubmit", "Stop"}))
        << "nobody listens: nothing is left for nobody";
}

// A spool the hook cannot trust is never written, and a link is never
// followed; a spool at its limits, in files or in bytes, takes nothing more.
// Only the hook's own names count: whatever else lies there is left alone.
// The hook ends all the same.
TEST_F(HookTest, TheHookWritesOnlyIntoASafeSpoolWithRoom)
{
    namespace BridgeSpool = TalvoCore::Claude::BridgeSpool;
    struct Case {
        UnsafeSpool spool;
        bool takes = false; ///< the message is left there
    };
    std::vector<Case> cases;
    for (const UnsafeSpool& unsafe : unsafeSpools())
        cases.push_back({unsafe});
    cases.push_back({{"no spool", [](const std::string&, const std::string&) {}}});
    // Other sessions' newest messages, which never give way, so the hook
    // tries the socket first and leaves them alone.
    cases.push_back({{"full of the hook's files", [&](const std::string& spool, const std::string&) {
                          ASSERT_EQ(::mkdir(spool.c_str(), 0700), 0);
                          for (std::size_t i = 0; i < BridgeSpool::kMaxFiles; ++i)
                              ::close(::open((spool + "/" + BridgeSpool::fileName({i + 1, 1, 0, "sinna" + std::to_string(i)})).c_str(),
                                             O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
                      }}});
    cases.push_back({{"full in bytes", [&](const std::string& spool, const std::string&) {
                          ASSERT_EQ(::mkdir(spool.c_str(), 0700), 0);
                          TalvoCore::Support::FileDescriptor file(::open(
                              (spool + "/" + BridgeSpool::fileName({1, 1, 0, "sinna"})).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
                          ASSERT_EQ(::ftruncate(file.get(), BridgeSpool::kMaxBytes - 100), 0);
                      }}});
    cases.push_back({{"full of names not the hook's", [](const std::string& spool, const std::string&) {
                          ASSERT_EQ(::mkdir(spool.c_str(), 0700), 0);
                          for (std::size_t i = 0; i < BridgeSpool::kMaxFiles; ++i)
                              ::close(::open((spool + (i % 2 ? "/.t" : "/notatka-") + std::to_string(i)).c_str(),
                                             O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
                      }},
                     true});
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spool.name);
        if (c.spool.needsRoot && ::geteuid() != 0)
            continue;
        const std::string root = folder.file("unsafe" + std::to_string(index++));
        const std::string stalled = root + "/bridge.sock";
        const std::string elsewhere = root + "/gdzie-indziej";
        ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
        c.spool.make(stalled + ".spool", elsewhere);
        const auto before = namesIn(stalled + ".spool");
        StalledListener listener(stalled, 0);
        listener.fillBacklog();
        environment["TALVOMAT_SOCKET"] = stalled;
        runHook({"event"}, hookInput("Stop"));
        auto after = namesIn(stalled + ".spool");
        std::vector<std::string> added;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
        EXPECT_EQ(added.size(), c.takes ? 1u : 0u);
        if (c.takes && added.size() == 1) {
            EXPECT_TRUE(BridgeSpool::parseFileName(added[0])) << added[0];
            EXPECT_EQ(after.size(), before.size() + 1) << "names not the hook's were touched";
        }
        EXPECT_TRUE(namesIn(elsewhere).empty()) << "the link was followed";
    }
}

// A spool that refuses a message (here: full, holding the session's earlier
// messages) does not lose it: the socket is tried once more, and takes it.
TEST_F(HookTest, AMessageTheSpoolRefusesGoesToTheSocketOnceMore)
{
    namespace BridgeSpool = TalvoCore::Claude::BridgeSpool;
    const std::string stalled = socketWithSpool(folder, "refusing");
    const std::string spool = stalled + ".spool";
    leaveInSpool(spool, 1, hookMessage(kSession, "UserPromptSubmit"));
    fillWithAnotherSessionsFiles(spool, 1);
    StalledListener listener(stalled, 16);
    environment["TALVOMAT_SOCKET"] = stalled;
    runHook({"event"}, hookInput("Stop"));
    EXPECT_EQ(eventsOf(listener.takeQueued()), std::vector<std::string> {"Stop"});
    EXPECT_EQ(namesIn(spool).size(), BridgeSpool::kMaxFiles);
}

// The application takes nothing and the spool is full: what the server's
// trimming would drop first gives way to the session's newest message, the
// oldest of the session that holds most, so every session will show what its
// newest hook says.
TEST_F(HookTest, AFullSpoolMakesRoomForTheSessionsNewestWhileNothingIsTaken)
{
    namespace BridgeSpool = TalvoCore::Claude::BridgeSpool;
    const std::string session = BridgeSpool::groupOf(hookMessage(kSession, ""));
    struct Case {
        const char* name;
        std::string filler; ///< the group of the empty files that fill the spool
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"another session holds most: its oldest goes", "sinna", {"UserPromptSubmit", "PreToolUse", "Stop"}},
        {"the session holds most: its own oldest goes", session, {"PreToolUse", "Stop"}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stalled = socketWithSpool(folder, "full" + std::to_string(index++));
        const std::string spool = stalled + ".spool";
        leaveInSpool(spool, 1, hookMessage(kSession, "UserPromptSubmit"));
        leaveInSpool(spool, 2, hookMessage(kSession, "PreToolUse"));
        for (std::size_t i = 2; i < BridgeSpool::kMaxFiles; ++i)
            ::close(::open((spool + "/" + BridgeSpool::fileName({i + 1, 1, 0, c.filler})).c_str(),
                           O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        StalledListener listener(stalled, 0);
        listener.fillBacklog();
        environment["TALVOMAT_SOCKET"] = stalled;
        runHook({"event"}, hookInput("Stop"));
        EXPECT_EQ(eventsOf(messagesIn(spool)), c.kept);
        EXPECT_EQ(namesIn(spool).size(), BridgeSpool::kMaxFiles);
    }
}

// Large Notification hooks while the application takes nothing: the spool
// keeps within its bytes however many hooks write at once, and every hook
// still ends.
TEST_F(HookTest, LargeMessagesKeepTheSpoolWithinItsBytes)
{
    namespace BridgeSpool = TalvoCore::Claude::BridgeSpool;
    // Enough to pass the limit more than twice; a third of that under the
    // sanitizers, whose hooks start several times slower.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kHooks = 100;
#else
    constexpr int kHooks = 200;
#endif
    const std::string stalled = socketWithSpool(folder, "large");
    const std::string spool = stalled + ".spool";
    StalledListener listener(stalled, 8);
    environment["TALVOMAT_SOCKET"] = stalled;
    std::vector<std::string> inputs;
    for (int i = 0; i < kHooks; ++i)
        inputs.push_back(hookInput("Notification", {{"message", std::to_string(i) + std::string(900'000, 'x')},
                                                    {"notification_type", "permission_prompt"}}));
    const HookBurst burst = runAtOnce(environment, inputs);
    std::uint64_t bytes = 0;
    std::size_t files = 0;
    for (const std::string& name : namesIn(spool)) {
        struct stat st {};
        ASSERT_EQ(::lstat((spool + "/" + name).c_str(), &st), 0);
        EXPECT_TRUE(BridgeSpool::parseFileName(name)) << "left unfinished: " << name;
        bytes += static_cast<std::uint64_t>(st.st_size);
        ++files;
    }
    EXPECT_LE(bytes, BridgeSpool::kMaxBytes);
    EXPECT_GT(files, 0u);
    std::cout << "[ figures  ] " << kHooks << " Notification hooks of 900 KB, nothing taken: spool " << files
              << " files, " << bytes / 1024 / 1024 << " MiB; " << burst.elapsedMs << " ms in all, a hook's run median "
              << burst.medianMs << " ms, slowest " << burst.slowestMs << " ms\n";
}

// Where the socket's folder is shared, another user may listen at the path
// (a socket made there first): the hook sends that user nothing, and leaves
// nothing in that user's spool.
TEST_F(HookTest, AListenerOfAnotherUserGetsNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user (BridgeClient's test plays one without)";
    const std::string shared = folder.file("obcy");
    const std::string foreign = shared + "/bridge.sock";
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    int ready[2], done[2], count[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(count, O_CLOEXEC), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::mkdir((foreign + ".spool").c_str(), 0700) != 0)
            ::_exit(2);
        const auto address = *TalvoBridge::makeUnixAddress(foreign);
        int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::bind(listening, address.data(), address.length) != 0 || ::listen(listening, 16) != 0)
            ::_exit(3);
        (void)!::write(ready[1], "r", 1);
        char byte;
        (void)!::read(done[0], &byte, 1);
        std::uint64_t received = 0;
        for (int client; (client = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ::close(client)) {
            char piece[4096];
            for (ssize_t n; (n = ::recv(client, piece, sizeof piece, MSG_DONTWAIT)) > 0;)
                received += static_cast<std::uint64_t>(n);
        }
        (void)!::write(count[1], &received, sizeof received);
        ::_exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the other user's listener did not start";
    environment["TALVOMAT_SOCKET"] = foreign;
    runHook({"event"}, hookInput("PreToolUse", {{"tool_name", "Bash"}, {"tool_input", {{"command", "tajne"}}}}));
    runHook({"statusline"}, kStatusInput);
    ASSERT_EQ(::write(done[1], "d", 1), 1);
    std::uint64_t received = 1;
    ASSERT_EQ(::read(count[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(received, 0u) << "bytes reached the other user's listener";
    EXPECT_TRUE(namesIn(foreign + ".spool").empty()) << "a message was left in the other user's spool";
    for (int fd : {ready[0], ready[1], done[0], done[1], count[0], count[1]})
        ::close(fd);
}

TEST_F(HookTest, LoneSurrogateFromJavaScriptDoesNotLoseTheEvent)
{
    // JSON.stringify of a command holding half an emoji.
    auto result = runHook({"event"}, R"({"hook_event_name":"PreToolUse","tool_input":{"command":"echo \ud83d"}})");
    EXPECT_EQ(result.standardOutput, "");
    auto messages = arrived();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].detail, "echo \uFFFD");
}

TEST_F(HookTest, ServerThatNeverReadsDoesNotHoldTheHook)
{
    struct Case {
        const char* name;
        bool fillBacklog;
    };
    // A listener that never accepts nor reads: with room in its backlog the
    // line is written into the socket buffer and the hook is done; with a full
    // backlog connect waits, and only the hook's send time-out ends that.
    const Case cases[] = {{"connected but never read", false}, {"backlog full", true}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string stuck = folder.file("stuck" + std::to_string(index++) + ".sock");
        auto address = TalvoBridge::makeUnixAddress(stuck);
        int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::bind(listener, address->data(), address->length), 0);
        ASSERT_EQ(::listen(listener, c.fillBacklog ? 0 : 16), 0);
        std::vector<int> queued;
        for (int i = 0; c.fillBacklog && i < 100; ++i) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(fd, address->data(), address->length) != 0) {
                ::close(fd);
                break;
            }
            queued.push_back(fd);
        }
        environment["TALVOMAT_SOCKET"] = stuck;
        auto eventRun = runHook({"event"}, hookInput("PreToolUse"));
        auto statusRun = runHook({"statusline"}, kStatusInput);
        EXPECT_EQ(eventRun.standardOutput, "");
        EXPECT_EQ(statusRun.standardOutput, "Opus · projekt");
        for (int fd : queued)
            ::close(fd);
        ::close(listener);
    }
}

// Clients that connect and say nothing, or dribble a byte now and then,
// hold every place of the server for as long as the test runs and come back
// as soon as they are put out; garbage lines come and go besides. Hooks run
// meanwhile all arrive, in their order.
TEST_F(HookTest, HooksArriveWhileIdleAndTricklingClientsHoldEveryPlace)
{
    constexpr std::size_t kPlaces = TalvoBridge::BridgeServer::kMaxOpenConnections;
    const auto address = *TalvoBridge::makeUnixAddress(socket);
    std::atomic<bool> stop {false};
    std::atomic<int> rounds {0};
    std::thread flood([&] {
        const auto connectOne = [&] {
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd >= 0 && ::connect(fd, address.data(), address.length) != 0) {
                ::close(fd);
                fd = -1;
            }
            return fd;
        };
        std::vector<int> idle(2 * kPlaces, -1);
        std::vector<int> trickling(kPlaces, -1);
        while (!stop) {
            for (int& fd : idle) {
                char byte;
                const ssize_t n = fd >= 0 ? ::recv(fd, &byte, 1, MSG_DONTWAIT) : 0;
                if (fd >= 0 && (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))) {
                    ::close(fd); // put out: back at once
                    fd = -1;
                }
                if (fd < 0)
                    fd = connectOne();
            }
            for (int& fd : trickling) {
                // A full buffer (a connection not yet taken in) is no reason to go.
                if (fd >= 0 && ::send(fd, "{", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN
                    && errno != EWOULDBLOCK) {
                    ::close(fd);
                    fd = -1;
                }
                if (fd < 0)
                    fd = connectOne();
            }
            // Never waiting for room: a flood that stops would let anything in.
            for (int i = 0; i < 16; ++i)
                if (int fd = connectOne(); fd >= 0) {
                    (void)!::send(fd, "śmieci\n", 8, MSG_NOSIGNAL | MSG_DONTWAIT);
                    ::close(fd);
                }
            ++rounds;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (int fd : idle)
            if (fd >= 0)
                ::close(fd);
        for (int fd : trickling)
            if (fd >= 0)
                ::close(fd);
    });
    // Every place is held, and more wait, before the first hook runs.
    while (rounds < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<std::string> events = {"SessionStart", "UserPromptSubmit", "PreToolUse", "PostToolUse", "Stop"};
    for (const std::string& event : events)
        runHook({"event"}, hookInput(event));
    const auto messages = arrived();
    stop = true;
    flood.join();
    std::vector<std::string> arrivedEvents;
    for (const auto& message : messages)
        arrivedEvents.emplace_back(message.event.value_or("?").text());
    EXPECT_EQ(arrivedEvents, events);
}

TEST_F(HookTest, StatusLineSendsUsageAndPrintsTheFallback)
{
    auto result = runHook({"statusline"}, kStatusInput);
    EXPECT_EQ(result.standardOutput, "Opus · projekt") << "no newline is added";
    auto messages = arrived();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, BridgeMessage::Kind::Usage);
    EXPECT_EQ(messages[0].session, std::nullopt);
    EXPECT_EQ(messages[0].fiveHour, (TalvoCore::Claude::UsageWindow {12.5, 1765718000.0}));
    EXPECT_EQ(messages[0].sevenDay, (TalvoCore::Claude::UsageWindow {40.0, std::nullopt}));
}

TEST_F(HookTest, StatusLineChainsTheUserCommand)
{
    auto settings = [](const std::string& command) {
        return Json::pretty({{"statusLine", {{"type", "command"}, {"command", command}}}});
    };
    std::string project = folder.file("projekt");
    std::string other = folder.file("inny");
    folder.write("projekt/.claude/settings.json", settings("printf 'projekt\\n'"));
    folder.write("inny/.claude/settings.json", settings("printf inny"));
    auto inputFor = [](const Json::Value& workspace) {
        return Json::compact({{"model", {{"display_name", "Opus"}}}, {"workspace", workspace}});
    };
    struct Case {
        const char* name;
        std::string userCommand; ///< in CLAUDE_CONFIG_DIR/settings.json; "" for none
        std::string input;
        std::string expected;
        bool guard = false;
    };
    const Case cases[] = {
        {"the project's command, trailing newline kept", "", inputFor({{"current_dir", project}}), "projekt\n"},
        {"project_dir wins over current_dir", "", inputFor({{"project_dir", project}, {"current_dir", other}}),
         "projekt\n"},
        {"a project_dir that is not text names no project", "printf user",
         inputFor({{"project_dir", 7}, {"current_dir", project}}), "user"},
        {"the user's command gets the raw input, even when it is not JSON", "cat", "nie JSON \x01", "nie JSON \x01"},
        {"non-JSON input without a command prints the bare fallback", "", "nie JSON", "Talvomat"},
        {"a failing command's output is printed", "printf 'zepsute'; exit 2", inputFor({{"current_dir", "/a/b"}}),
         "zepsute"},
        {"the recursion guard stops the chain", "printf user", inputFor({{"current_dir", project}}), "Opus · projekt",
         true},
        {"a hanging command gives the fallback", "sleep 10", inputFor({{"current_dir", "/x/y"}}), "Opus · y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.userCommand.empty())
            ::unlink(folder.file("claude/settings.json").c_str());
        else
            folder.write("claude/settings.json", settings(c.userCommand));
        TalvoCore::Support::Environment saved = environment;
        if (c.guard)
            environment["TALVOMAT_STATUSLINE"] = "1";
        auto result = runHook({"statusline"}, c.input);
        environment = saved;
        EXPECT_EQ(result.standardOutput, c.expected);
    }
    EXPECT_TRUE(arrived().empty()) << "none of these inputs carries usage windows";
}

TEST_F(HookTest, OtherModesExitWithoutReadingInput)
{
    for (std::vector<const char*> arguments : {std::vector<const char*> {}, {"Event"}, {"status"}, {""}}) {
        SCOPED_TRACE(arguments.empty() ? "(no argument)" : arguments[0]);
        int input[2], output[2];
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
        // The write end stays open: a hook that read its input would wait forever.
        pid_t pid = startHook(arguments, input[0], output[1]);
        ::close(output[1]);
        auto status = Process::waitFor(pid, 120.0);
        if (!status) {
            ::kill(pid, SIGKILL);
            Process::waitFor(pid, std::nullopt);
        }
        ASSERT_TRUE(status.has_value()) << "the hook waited for its input";
        EXPECT_EQ(Process::exitCodeOf(*status), 0);
        char byte;
        EXPECT_EQ(::read(output[0], &byte, 1), 0) << "nothing may be printed";
        ::close(input[0]);
        ::close(input[1]);
        ::close(output[0]);
    }
    EXPECT_TRUE(arrived().empty());
}

TEST_F(HookTest, ClosedStandardOutputStillEndsWithStatusZero)
{
    int input[2], output[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    ::close(output[0]); // Claude Code stopped reading
    ASSERT_EQ(::write(input[1], kStatusInput.data(), kStatusInput.size()), static_cast<ssize_t>(kStatusInput.size()));
    ::close(input[1]);
    pid_t pid = startHook({"statusline"}, input[0], output[1]);
    ::close(input[0]);
    ::close(output[1]);
    auto status = Process::waitFor(pid, 120.0);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(Process::exitCodeOf(*status), 0);
}

TEST(HookCommand, ProjectFolderOfTheStatusLine)
{
    struct Case {
        const char* name;
        std::string input;
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        {"project_dir", R"({"workspace":{"project_dir":"/p","current_dir":"/c"}})", "/p"},
        {"current_dir when project_dir is missing", R"({"workspace":{"current_dir":"/c"}})", "/c"},
        {"a null project_dir does not fall back", R"({"workspace":{"project_dir":null,"current_dir":"/c"}})",
         std::nullopt},
        {"workspace not an object", R"({"workspace":"/c"})", std::nullopt},
        {"not JSON", "{", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TalvomatHook::projectFolder(c.input), c.folder);
    }
}

TEST(HookCommand, SocketPathPrefersTheEnvironment)
{
    EXPECT_EQ(TalvomatHook::socketPath({{"TALVOMAT_SOCKET", "/run/x.sock"}}), "/run/x.sock");
    EXPECT_EQ(TalvomatHook::socketPath({{"TALVOMAT_SOCKET", ""}}), "") << "an empty value gets no fallback";
    EXPECT_EQ(TalvomatHook::socketPath({{"XDG_DATA_HOME", "/data"}}), "/data/Talvomat/bridge.sock");
}
