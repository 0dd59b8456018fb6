// Runs the built talvomat-hook as Claude Code does: a real process with JSON
// on its standard input, against a real bridge server on a temporary socket.

#include "TalvomatHook/HookCommand.h"

#include "TalvoBridge/BridgeServer.h"
#include "Support/ReceivedMessages.h"
#include "Support/TempFolder.h"
#include "TalvoBridge/UnixAddress.h"

#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Process/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <fcntl.h>
#include <sys/socket.h>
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

TEST_F(HookTest, ABurstOfAThousandHooksLosesNothing)
{
    // Every hook is started first and blocks on its standard input; writing
    // the inputs then lets all of them connect within moments of each other.
    // Under the sanitizers every hook takes several times as long to start
    // and the burst only measures the machine: a quarter of it there still
    // has hundreds connecting at once; the plain build sends all thousand.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kHooks = 250;
#else
    constexpr int kHooks = 1000;
#endif
    std::vector<std::string> variables;
    for (const auto& [name, value] : environment)
        variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(TALVO_HOOK_PATH), const_cast<char*>("event"), nullptr};
    std::vector<pid_t> hooks;
    std::vector<int> inputs;
    for (int i = 0; i < kHooks; ++i) {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(fds[0], 0);
            Process::resetChildState();
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        ::close(fds[0]);
        hooks.push_back(pid);
        inputs.push_back(fds[1]);
    }
    for (int i = 0; i < kHooks; ++i) {
        const std::string input = hookInput("PreToolUse", {{"tool_name", "Bash"}, {"tool_input", {{"command", std::to_string(i)}}}});
        ASSERT_EQ(::write(inputs[i], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ::close(inputs[i]);
    }
    for (pid_t pid : hooks) {
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<bool> seen(kHooks, false);
    for (const auto& message : arrived())
        seen.at(std::stoul(message.detail.value_or("-1"))) = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kHooks) << "messages were lost";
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
        arrivedEvents.push_back(message.event.value_or("?"));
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
