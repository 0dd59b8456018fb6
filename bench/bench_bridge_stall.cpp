// The bridge while the application takes nothing: what it receives from the
// hooks that ran meanwhile, in which order, and how large the spool grows.
//
// A bridge server runs in a child process that is stopped (SIGSTOP) for the
// stall, as a stopped or frozen application is; the real talvomat-hook runs
// once per message, the sessions side by side and each session's hooks one
// after another, as Claude Code runs them. Once every hook has ended the
// server resumes, and each message it hands over is applied to a workspace
// store in the order handed over, as the application does. Reported:
//
//   sent, received, lost, received twice;
//   handed over after a newer one: messages the server handed over after a
//     message of their session that a later hook made;
//   applied after a newer one: of those, the ones the store applied (the
//     session went back to an older state), and refused as late (lost to the
//     state);
//   sessions not at their newest: sessions whose last applied message is not
//     the one their last hook made;
//   the spool's own files and bytes when the last hook ended, before the
//     server resumed.
//
// Usage: bench_bridge_stall <talvomat-hook> <sessions> <hooks per session> <large bytes> <large every>
//   Every hook is a PreToolUse whose command is its number, except that
//   hooks number 1, 1 + every, 1 + 2 × every, … are Notifications of
//   `large bytes` (0: none) — larger than the socket's buffer, such a
//   message cannot be handed over while the server is stopped and goes to
//   the spool, and the session's next ones queue behind it there.
// (bench/bridge-stall.sh builds this and the hook, and runs the scenarios.)

#include "TalvoBridge/BridgeClient.h"
#include "TalvoBridge/BridgeServer.h"

#include "TalvoCore/Claude/BridgeMessage.h"
#include "TalvoCore/Claude/BridgeSpool.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using TalvoCore::Claude::BridgeMessage;
namespace Workspace = TalvoCore::Workspace;

struct Setup {
    std::string hook;
    int sessions = 8;
    int hooksEach = 3;
    std::size_t largeBytes = 300'000;
    int largeEvery = 1'000'000;
};

bool isLarge(const Setup& setup, int number)
{
    return setup.largeBytes > 0 && number >= 1 && (number - 1) % setup.largeEvery == 0;
}

std::string hookInput(const Setup& setup, int number)
{
    TalvoCore::Json::Value input = {{"session_id", "c0ffee00-1111-2222-3333-444455556666"}, {"cwd", "/home/ala/projekt"}};
    if (isLarge(setup, number)) {
        input["hook_event_name"] = "Notification";
        input["notification_type"] = "permission_prompt";
        input["message"] = std::to_string(number) + "|" + std::string(setup.largeBytes, 'x');
    } else {
        input["hook_event_name"] = "PreToolUse";
        input["tool_name"] = "Bash";
        input["tool_input"] = {{"command", std::to_string(number)}};
    }
    return TalvoCore::Json::compact(input);
}

// The hook's number: the command of a PreToolUse, the prefix of a Notification.
int numberOf(const BridgeMessage& message)
{
    const std::string text = message.detail ? *message.detail : message.message.value_or("-1|");
    return std::atoi(text.substr(0, text.find('|')).c_str());
}

// Runs the hook with `input` on its standard input and waits for it.
void runHook(const Setup& setup, const std::vector<std::string>& environment, const std::string& input)
{
    char name[] = "/tmp/bridge-stall-input-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0)
        return;
    ::unlink(name);
    (void)!::write(fd, input.data(), input.size());
    ::lseek(fd, 0, SEEK_SET);
    std::vector<char*> argv {const_cast<char*>(setup.hook.c_str()), const_cast<char*>("event"), nullptr};
    std::vector<char*> envp;
    for (const auto& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 0);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(fd);
}

// The spool's own files and their bytes.
std::pair<std::size_t, std::uint64_t> spoolSize(const std::string& folder)
{
    std::pair<std::size_t, std::uint64_t> size {0, 0};
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return size;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st {};
        if (name == "." || name == ".." || ::lstat((folder + "/" + name).c_str(), &st) != 0)
            continue;
        ++size.first;
        size.second += static_cast<std::uint64_t>(st.st_size);
    }
    ::closedir(dir);
    return size;
}

// The server's process: every message it hands over is written to `out` as
// its line, in order; ends on SIGTERM.
[[noreturn]] void serve(const std::string& socket, const std::string& out)
{
    std::FILE* file = std::fopen(out.c_str(), "w");
    TalvoBridge::BridgeServer server(
        socket,
        [](std::vector<TalvoBridge::BridgeServer::Task> tasks) {
            for (auto& task : tasks)
                task();
        },
        [file](const BridgeMessage& message) {
            const std::string line = message.encodedLine();
            std::fwrite(line.data(), 1, line.size(), file);
            std::fflush(file);
        },
        std::chrono::milliseconds(100));
    server.start();
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    int signal = 0;
    sigwait(&set, &signal);
    server.stop();
    std::fclose(file);
    std::_Exit(0);
}

std::vector<BridgeMessage> readLines(const std::string& path)
{
    std::vector<BridgeMessage> messages;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        if (auto message = BridgeMessage::decode(line))
            messages.push_back(std::move(*message));
    return messages;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s <talvomat-hook> <sessions> <hooks per session> <large bytes> <large every>\n", argv[0]);
        return 2;
    }
    Setup setup;
    setup.hook = argv[1];
    setup.sessions = std::atoi(argv[2]);
    setup.hooksEach = std::atoi(argv[3]);
    setup.largeBytes = static_cast<std::size_t>(std::atoll(argv[4]));
    setup.largeEvery = std::max(1, std::atoi(argv[5]));

    char folderTemplate[] = "/tmp/bridge-stall-XXXXXX";
    const std::string folder = ::mkdtemp(folderTemplate);
    const std::string socket = folder + "/bridge.sock";
    const std::string out = folder + "/handed-over";

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    const pid_t server = ::fork();
    if (server == 0)
        serve(socket, out);
    // Serving before the stall starts.
    while (!TalvoBridge::BridgeClient::send(BridgeMessage{.type = BridgeMessage::Kind::Hook, .event = "Gotowy", .ts = 1},
                                            socket, 1000))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(server, SIGSTOP);

    Workspace::WorkspaceStore store;
    const auto project = store.addProject("/home/ala/projekt");
    std::vector<std::string> sessions;
    for (int s = 0; s < setup.sessions; ++s)
        sessions.push_back(store.addSession(project.id, Workspace::SessionKind::Claude).id.text());

    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> runners;
    for (const std::string& session : sessions) {
        runners.emplace_back([&, session] {
            std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + folder, "TALVOMAT_SOCKET=" + socket,
                                                    "TALVOMAT_SESSION=" + session};
            for (int k = 0; k < setup.hooksEach; ++k)
                runHook(setup, environment, hookInput(setup, k));
        });
    }
    for (auto& runner : runners)
        runner.join();
    const double hooksSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto [spoolFiles, spoolBytes] = spoolSize(socket + ".spool");

    ::kill(server, SIGCONT);
    TalvoBridge::BridgeClient::send(BridgeMessage{.type = BridgeMessage::Kind::Hook, .event = "Koniec", .ts = 1}, socket,
                                    60'000);
    for (;;) {
        const auto messages = readLines(out);
        if (!messages.empty() && messages.back().event && messages.back().event->text() == "Koniec")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);

    // Applied in the order handed over, as the application does.
    std::map<std::string, std::vector<int>> received;
    std::map<std::string, int> newestHandedOver, newestApplied, lastApplied;
    long handedOverLate = 0, appliedLate = 0, refusedLate = 0, total = 0;
    for (const auto& message : readLines(out)) {
        if (!message.session || message.session->empty())
            continue;
        const std::string& session = *message.session;
        const int number = numberOf(message);
        ++total;
        received[session].push_back(number);
        if (newestHandedOver.count(session) && newestHandedOver[session] > number)
            ++handedOverLate;
        newestHandedOver[session] = std::max(newestHandedOver.count(session) ? newestHandedOver[session] : -1, number);
        const auto id = *TalvoCore::Support::Uuid::parse(session);
        const auto before = store.hookCount(id);
        store.handle(message);
        const bool applied = store.hookCount(id) > before;
        const bool older = newestApplied.count(session) && newestApplied[session] > number;
        if (applied) {
            appliedLate += older;
            lastApplied[session] = number;
            newestApplied[session] = std::max(newestApplied.count(session) ? newestApplied[session] : -1, number);
        } else {
            ++refusedLate;
        }
    }
    long lost = 0, twice = 0, behind = 0;
    for (const std::string& session : sessions) {
        std::vector<int> numbers = received[session];
        std::sort(numbers.begin(), numbers.end());
        for (int k = 0; k < setup.hooksEach; ++k) {
            const auto count = std::count(numbers.begin(), numbers.end(), k);
            lost += count == 0;
            twice += count > 1;
        }
        behind += !lastApplied.count(session) || lastApplied[session] != setup.hooksEach - 1;
    }
    std::printf("sessions %d × hooks %d (large %zu B at 1, 1+%d, …): hooks ran %.1f s\n", setup.sessions,
                setup.hooksEach, setup.largeBytes, setup.largeEvery, hooksSeconds);
    std::printf("sent %d, received %ld, lost %ld, received twice %ld\n", setup.sessions * setup.hooksEach, total, lost,
                twice);
    std::printf("handed over after a newer one of the session: %ld\n", handedOverLate);
    std::printf("applied after a newer one: %ld; refused as late: %ld\n", appliedLate, refusedLate);
    std::printf("sessions not at their newest hook: %ld of %d\n", behind, setup.sessions);
    std::printf("spool while stopped: %zu files, %.1f MiB\n", spoolFiles, static_cast<double>(spoolBytes) / (1 << 20));
    std::string command = "rm -rf '" + folder + "'";
    return std::system(command.c_str()) == 0 ? 0 : 1;
}
