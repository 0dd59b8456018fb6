// Start-to-exit time and peak memory of `talvomat-hook event`, against a
// baseline program that only reads its standard input to the end.
//
// Claude Code runs the hook synchronously before and after every tool call,
// so what matters is the whole run of a fresh process: exec, dynamic loading,
// start-up, one JSON parse, one socket send, exit. Both programs get the same
// 2 KB PreToolUse JSON on standard input, alternately, many times; the hook
// sends to a real bridge server listening in this process. Reported: the
// median wall time of each, their ratio, and each one's peak resident memory.
//
// Usage: bench_hook_startup <talvomat-hook> <baseline> [runs] [notification bytes]
// (bench/hook-startup.sh builds both and runs this.) With a size, the input
// is a Notification whose message makes it that large, as
// "bench/hook-startup.sh … large" uses it against a baseline that also parses it.

#include "TalvoBridge/BridgeServer.h"

#include "TalvoCore/Json/Json.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Run {
    double milliseconds = 0;
    bool ok = false;
};

std::string preToolUseInput()
{
    // A realistic event: Claude Code's fields with a long Bash command.
    TalvoCore::Json::Value input = {
        {"hook_event_name", "PreToolUse"},
        {"session_id", "c0ffee00-1111-2222-3333-444455556666"},
        {"transcript_path", "/home/ala/.claude/projects/-home-ala-projekt/c0ffee00-1111-2222-3333-444455556666.jsonl"},
        {"cwd", "/home/ala/projekt"},
        {"permission_mode", "default"},
        {"tool_name", "Bash"},
        {"tool_input", {{"command", ""}, {"description", "Uruchamia testy i zbiera wynik"}}},
    };
    std::string base = TalvoCore::Json::compact(input);
    input["tool_input"]["command"] = std::string(2048 - base.size(), 'c');
    return TalvoCore::Json::compact(input);
}

struct Command {
    Command(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
    {
        for (const auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    std::vector<char*> argv;
    std::vector<char*> envp;
};

Run runOnce(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, int inputFd)
{
    Command command(arguments, environment);
    ::lseek(inputFd, 0, SEEK_SET);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    Run run;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (::posix_spawn(&pid, command.argv[0], &actions, nullptr, command.argv.data(), command.envp.data()) == 0) {
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid) {
            run.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

long highWaterKiB(pid_t pid)
{
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status)
        return -1;
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    std::fclose(status);
    return kib;
}

// The program's own peak resident memory, or -1 when it cannot be read.
// wait4's ru_maxrss is no use here: it also counts the memory the child had
// before its exec, which for a child started from this process is this
// process's own (both programs then showed the benchmark's size). The child
// is stopped as it exits instead, while its memory is still its own, and its
// high-water mark read. Not timed: the tracing slows the run.
long peakKiB(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, int inputFd)
{
    Command command(arguments, environment);
    ::lseek(inputFd, 0, SEEK_SET);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (::dup2(inputFd, 0) < 0 || null < 0 || ::dup2(null, 1) < 0 || ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(126);
        ::execve(command.argv[0], command.argv.data(), command.envp.data());
        ::_exit(127);
    }
    long peak = -1;
    int status = 0;
    bool options = false;
    while (::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        int signal = 0;
        if (!options) {
            // The stop after the exec.
            options = ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL) == 0;
            if (!options) {
                ::kill(pid, SIGKILL);
                continue;
            }
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            peak = highWaterKiB(pid);
        } else {
            signal = WSTOPSIG(status);
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, signal);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? peak : -1;
}

void printPeak(const char* label, long kib, const char* goal)
{
    if (kib < 0)
        std::printf("%s nie zmierzono\n", label);
    else
        std::printf("%s %.2f MiB%s\n", label, kib / 1024.0, goal);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

std::string notificationInput(std::size_t bytes)
{
    TalvoCore::Json::Value input = {
        {"hook_event_name", "Notification"},
        {"session_id", "c0ffee00-1111-2222-3333-444455556666"},
        {"transcript_path", "/home/ala/.claude/projects/-home-ala-projekt/c0ffee00-1111-2222-3333-444455556666.jsonl"},
        {"cwd", "/home/ala/projekt"},
        {"notification_type", "permission_prompt"},
        {"message", ""},
    };
    std::string base = TalvoCore::Json::compact(input);
    std::string message;
    while (message.size() + base.size() < bytes)
        message += "Claude potrzebuje zgody na użycie narzędzia Bash. ";
    input["message"] = message;
    return TalvoCore::Json::compact(input);
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "użycie: %s <talvomat-hook> <program bazowy> [liczba przebiegów]\n", argv[0]);
        return 2;
    }
    const std::string hook = argv[1];
    const std::string baseline = argv[2];
    const int runs = argc > 3 ? std::max(10, std::atoi(argv[3])) : 400;

    char folderPattern[] = "/tmp/talvo-bench-XXXXXX";
    std::string folder = ::mkdtemp(folderPattern);
    std::string socket = folder + "/bridge.sock";
    std::atomic<long> delivered {0};
    TalvoBridge::BridgeServer server(socket,
                                     [](std::vector<TalvoBridge::BridgeServer::Task> tasks) {
                                         for (auto& task : tasks)
                                             task();
                                     },
                                     [&delivered](const TalvoCore::Claude::BridgeMessage&) { ++delivered; });
    server.start();

    std::string input = argc > 4 ? notificationInput(std::strtoull(argv[4], nullptr, 10)) : preToolUseInput();
    std::string inputPath = folder + "/input.json";
    int inputFd = ::open(inputPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (inputFd < 0 || ::write(inputFd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        std::fprintf(stderr, "nie można zapisać wejścia\n");
        return 1;
    }
    std::vector<std::string> environment = {
        "PATH=/usr/bin:/bin", "HOME=" + folder, "TALVOMAT_SOCKET=" + socket,
        "TALVOMAT_SESSION=5D1F3C2A-8E4B-4F6A-9C7D-0E1F2A3B4C5D",
    };

    // Warm the page cache and the dynamic loader's caches first.
    for (int i = 0; i < 20; ++i) {
        runOnce({hook, "event"}, environment, inputFd);
        runOnce({baseline}, environment, inputFd);
    }
    long warmDelivered = delivered;

    std::vector<double> hookTimes, baselineTimes;
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        // Alternating keeps slow drifts of the machine out of the ratio.
        Run h = runOnce({hook, "event"}, environment, inputFd);
        Run b = runOnce({baseline}, environment, inputFd);
        failures += !h.ok + !b.ok;
        hookTimes.push_back(h.milliseconds);
        baselineTimes.push_back(b.milliseconds);
    }
    // Let the last connections be read.
    for (int i = 0; i < 200 && delivered - warmDelivered < runs; ++i)
        ::usleep(10'000);
    const long deliveredInRuns = delivered - warmDelivered;

    long hookPeak = -1, baselinePeak = -1;
    for (int i = 0; i < 20; ++i) {
        hookPeak = std::max(hookPeak, peakKiB({hook, "event"}, environment, inputFd));
        baselinePeak = std::max(baselinePeak, peakKiB({baseline}, environment, inputFd));
    }
    server.stop();
    ::close(inputFd);
    std::string cleanup = "rm -rf '" + folder + "'";
    (void)!std::system(cleanup.c_str());

    double hookMedian = median(hookTimes);
    double baselineMedian = median(baselineTimes);
    std::printf("przebiegi:               %d na program (wejście %zu B)\n", runs, input.size());
    std::printf("mediana talvomat-hook:   %.3f ms\n", hookMedian);
    std::printf("mediana programu bazowego: %.3f ms\n", baselineMedian);
    std::printf("stosunek hook/bazowy:    %.2f (cel ≤ 1.50)\n", hookMedian / baselineMedian);
    printPeak("szczyt pamięci hook:    ", hookPeak, " (cel ≤ 4 MiB)");
    printPeak("szczyt pamięci bazowego:", baselinePeak, "");
    std::printf("dostarczone wiadomości:  %ld z %d\n", deliveredInRuns, runs);
    if (failures)
        std::printf("nieudane przebiegi:      %d\n", failures);
    return failures ? 1 : 0;
}
