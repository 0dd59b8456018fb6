/*
 * Plays a scripted terminal session: settles which conversation it is, puts a terminal into raw
 * mode, then carries out the script line by line. The conversation id and transcript path are
 * fixed before the first directive, since texts, hook input and transcript writes are all built
 * from them. Keys and the final wait share one reader, which also records the bytes it gets under
 * the call's folder. The SIGTERM flag belongs to the caller and is only polled here, between
 * directives and inside the waits for keys and gates.
 */
#include "Session.h"

#include "Shared.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace FakeSession {

namespace {

using FakeShared::appendLog;
using FakeShared::hasOption;
using FakeShared::optionValue;
using FakeShared::unescape;
using FakeShared::writeAll;

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Works from the top down: "/a/b" makes "/a", then "/a/b". The search starts at 1 to pass over the
// leading slash. Results of mkdir are ignored, so folders that already exist do no harm.
void makeFolders(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    ::mkdir(path.c_str(), 0755);
}

std::string claudeFolder()
{
    // A variable that is set but empty counts as unset.
    const char* config = std::getenv("CLAUDE_CONFIG_DIR");
    if (config && *config) return config;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.claude";
}

// Works byte by byte: "/tmp/my_app" becomes "-tmp-my-app", and a letter of two UTF-8 bytes becomes
// two dashes. Different folders can therefore share one name.
std::string encodedFolder(const std::string& folder)
{
    std::string out = folder;
    for (char& c : out)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '-';
    return out;
}

std::string replaced(std::string text, const std::string& name, const std::string& value)
{
    // The search goes on behind the inserted value, so a value that contains the name itself
    // cannot make this loop endless.
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
    return text;
}

// The command registered for `event`, empty when none.
std::string registeredCommand(const std::string& settingsPath, const std::string& event)
{
    std::string text;
    if (!FakeShared::readFile(settingsPath, text)) return {};
    // With exceptions off, broken JSON gives a discarded value, which fails the is_object() test
    // below and so counts as no hook.
    const nlohmann::json settings = nlohmann::json::parse(text, nullptr, false);
    if (!settings.is_object() || !settings.contains("hooks") || !settings["hooks"].contains(event)) return {};
    const auto& groups = settings["hooks"][event];
    // Only the first hook of the event's first group is ever used.
    if (!groups.is_array() || groups.empty() || !groups[0].contains("hooks") || groups[0]["hooks"].empty()) return {};
    const auto& command = groups[0]["hooks"][0];
    return command.contains("command") && command["command"].is_string() ? command["command"].get<std::string>()
                                                                         : std::string();
}

// sh -c command, `input` on its standard input, waited for.
void runHook(const std::string& command, const std::string& input)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return;
    const pid_t pid = ::fork();
    // The child must close its own copy of the write end too; otherwise the hook would never see
    // the end of its input.
    if (pid == 0) {
        ::dup2(pipeFds[0], 0);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // Claude Code keeps what hooks print off the terminal.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[0]);
    writeAll(pipeFds[1], input);
    ::close(pipeFds[1]);
    // The write end is closed before this wait, because a hook that reads to end of file would
    // otherwise never finish. A signal during the wait only restarts it, so the hook still runs to
    // its end.
    if (pid > 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

} // namespace

int run(const std::string& dir, int call, const std::vector<std::string>& args, const std::string& script,
        const volatile std::sig_atomic_t& term)
{
    char cwdBuffer[4096];
    const std::string cwd = ::getcwd(cwdBuffer, sizeof cwdBuffer) ? cwdBuffer : "";
    const std::string folder = claudeFolder() + "/projects/" + encodedFolder(cwd);
    std::string id = optionValue(args, "--resume");
    // Asked separately from the value: "--resume" as the last argument has an empty value and must
    // fail, not start a new conversation.
    if (hasOption(args, "--resume")) {
        if (id.empty() || !exists(folder + "/" + id + ".jsonl")) {
            writeAll(2, "No conversation found with session ID: " + id + "\n");
            return 1;
        }
    } else {
        // Call 7 gives c1a0de00-0000-4000-8000-000000000007, so a test can work out the id from
        // the call number.
        char made[64];
        std::snprintf(made, sizeof made, "c1a0de00-0000-4000-8000-%012d", call);
        id = made;
    }
    const std::string transcript = folder + "/" + id + ".jsonl";
    const std::string settings = optionValue(args, "--settings");
    // Escapes are undone before the names are replaced, so a backslash in a path is not taken for
    // an escape.
    auto expand = [&](const std::string& text) {
        return replaced(replaced(replaced(unescape(text), "$TRANSCRIPT", transcript), "$ID", id), "$CWD", cwd);
    };

    termios saved {};
    const bool terminal = ::isatty(0) && ::tcgetattr(0, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        ::cfmakeraw(&raw);
        ::tcsetattr(0, TCSANOW, &raw);
    }
    const std::string received = dir + "/calls/" + std::to_string(call) + "/stdin";
    // One read's bytes, all of them kept; false once the terminal is gone. A
    // key comes as one read of its own; a terminal's answers and focus
    // reports, which also begin with ESC, come whole in theirs.
    auto readChunk = [&](std::string& chunk) {
        char buffer[512];
        for (;;) {
            const ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n > 0) {
                chunk.assign(buffer, static_cast<std::size_t>(n));
                const int fd = ::open(received.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
                if (fd >= 0) {
                    writeAll(fd, chunk);
                    ::close(fd);
                }
                return true;
            }
            // The caller installs its SIGTERM handler without SA_RESTART, so the signal interrupts
            // a blocked read. The flag then tells it from other interruptions, which just read
            // again.
            if (n < 0 && errno == EINTR && !term) continue;
            return false;
        }
    };

    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line)) {
        if (term) return 143;
        // Splits at the first space only; further spaces belong to the value. Unknown keys and
        // empty lines match no branch and are skipped.
        const auto space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (key == "pane") {
            std::string bytes;
            if (FakeShared::readFile(value, bytes)) writeAll(1, bytes);
        } else if (key == "text") {
            writeAll(1, expand(value));
        } else if (key == "hook") {
            const auto gap = value.find(' ');
            const std::string event = value.substr(0, gap);
            const std::string rest = gap == std::string::npos ? std::string() : expand(value.substr(gap + 1));
            const std::string command = registeredCommand(settings, event);
            if (!command.empty()) {
                // The object's closing brace is cut off, REST appended and the brace put back:
                // with REST ,"n":1 the input ends in ,"n":1}. REST has to bring its own leading
                // comma.
                const std::string input = nlohmann::json({{"session_id", id},
                                                          {"transcript_path", transcript},
                                                          {"cwd", cwd},
                                                          {"hook_event_name", event}})
                                              .dump();
                runHook(command, input.substr(0, input.size() - 1) + rest + "}");
            }
        } else if (key == "transcript") {
            makeFolders(folder);
            const int fd = ::open(transcript.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                writeAll(fd, expand(value) + "\n");
                ::close(fd);
            }
        } else if (key == "key") {
            std::string wanted;
            // Two hex digits make one byte, and an odd last digit is ignored. Without HEX the
            // wanted text is empty, and any read satisfies it.
            for (std::size_t at = 0; at + 1 < value.size(); at += 2)
                wanted += static_cast<char>(std::stoi(value.substr(at, 2), nullptr, 16));
            std::string chunk;
            do {
                // Each read replaces the last, so a sequence split over two reads does not match,
                // and bytes behind a match are not kept for the next key directive.
                if (!readChunk(chunk)) return term ? 143 : 129;
                // Keys typed quickly come in one read: a key other than a
                // lone ESC counts anywhere in it.
            } while (chunk != wanted && (wanted == "\x1b" || chunk.find(wanted) == std::string::npos));
        } else if (key == "gate") {
            while (!exists(dir + "/gates/" + value) && !term)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else if (key == "mark") {
            appendLog(dir, "mark " + std::to_string(call) + " " + value);
        } else if (key == "sleep-ms") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(value.c_str())));
        } else if (key == "exit") {
            // Raw mode would outlast this process, so the saved settings go back first.
            if (terminal) ::tcsetattr(0, TCSANOW, &saved);
            return std::atoi(value.c_str());
        }
    }
    std::string chunk;
    // Input that arrives after the script's end is still recorded.
    while (readChunk(chunk)) {
    }
    return term ? 143 : 129;
}

} // namespace FakeSession
