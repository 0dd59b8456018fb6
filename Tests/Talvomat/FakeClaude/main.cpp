// A stand-in for the `claude` program in the application's tests. Every call
// records what it was given and then does what a script tells it.
//
// State folder: $TALVO_FAKE_CLAUDE_DIR (required; without it the fake exits
// with status 3). For call number N (1, 2, … in start order) it writes
//   calls/N/argv   the arguments after the program name, each followed by NUL
//   calls/N/cwd    the working folder
//   calls/N/env    NAME=value entries, each followed by NUL
//   calls/N/stdin  the bytes read from standard input (unless told not to read)
//   calls/N/stdin-kind  "pipe", "null", "tty", "file" or "other"
//   calls/N/term   present once SIGTERM arrived
// and appends "start N" (once argv, cwd, env and stdin-kind are written) and
// "end N" lines to `log`.
//
// The script is `script.N` when it exists, else `script`, else the default:
// print "Echo: " and the input. One directive per line, values with C escapes
// (\n \r \t \\ \xHH):
//   stdout TEXT      write TEXT to standard output (repeatable, in order)
//   stderr TEXT      write TEXT to standard error
//   exit N           exit status (default 0)
//   signal N         end by raising signal N after the output
//   sleep-ms N       wait before answering
//   wait-file PATH   after reading, wait until PATH exists
//   no-read          do not read standard input at all
//   wait-term        after reading, wait until SIGTERM arrives, then exit 143
//   ignore-term      SIGTERM is recorded but ignored
//   big N            N bytes on standard output and N on standard error,
//                    written interleaved in 4 KiB pieces
//   echo             write "Echo: " and the input (the default when no stdout line)
//   sessions         emulate conversation ids: "--session-id X" fails when X
//                    is known (then registers it), "--resume X" fails when X
//                    is unknown. Always on for calls carrying those options.
//   register-then-fail  register the --session-id and fail with status 1
//   plugin-reply     a `plugin …` call answers with this script's output and
//                    exit status instead of the plugin emulation
//   translate-only 1,3   a translation run answers only these numbers
//   translate-wrap prose|fence   the answer's JSON inside prose or a code fence
//   translate-malformed  the answer is a broken JSON object
// A command line with "--settings" (Claude in a pane) is an interactive
// session whose script FakeClaude/Session.h describes.
// Command lines known: print mode ("-p" first; with "--model haiku" a
// translation batch, answered by FakeClaude/Plugins.cpp) and `plugin …` (the
// plugin and marketplace emulation of Plugins.cpp). Any other gives status 2
// and "unknown command" on standard error.

#include "Plugins.h"
#include "Session.h"
#include "Shared.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string g_callDir;
// The signal handler's copy: a fixed buffer, published by a flag.
char g_termPath[4096];
volatile std::sig_atomic_t g_haveTermPath = 0;
volatile std::sig_atomic_t g_term = 0;

void onTerm(int)
{
    g_term = 1;
    if (g_haveTermPath) {
        int fd = ::open(g_termPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) ::close(fd);
    }
}

} // namespace

namespace FakeShared {

void writeAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void writeFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary);
    out << data;
}

bool readFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

void appendLog(const std::string& dir, const std::string& line)
{
    std::string path = dir + "/log";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    writeAll(fd, line + "\n");
    ::close(fd);
}

std::string unescape(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case 'x':
            if (i + 2 < s.size()) {
                out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
            }
            break;
        default: out += '\\'; out += c;
        }
    }
    return out;
}

std::string optionValue(const std::vector<std::string>& args, const std::string& name)
{
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) return args[i + 1];
    return {};
}

bool hasOption(const std::vector<std::string>& args, const std::string& name)
{
    for (const auto& a : args)
        if (a == name) return true;
    return false;
}

} // namespace FakeShared

using namespace FakeShared;

namespace {

std::string stdinKind()
{
    struct stat st {};
    if (::fstat(0, &st) != 0) return "other";
    if (S_ISFIFO(st.st_mode)) return "pipe";
    if (S_ISCHR(st.st_mode)) return ::isatty(0) ? "tty" : "null";
    if (S_ISREG(st.st_mode)) return "file";
    return "other";
}

std::string readStdin()
{
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

struct Script {
    struct Out {
        int fd;
        std::string text;
    };
    std::vector<Out> outputs;
    int exitCode = 0;
    int signal = 0;
    int sleepMs = 0;
    std::string waitFile;
    bool noRead = false;
    bool waitTerm = false;
    bool ignoreTerm = false;
    bool echo = false;
    bool sessions = false;
    bool registerThenFail = false;
    bool explicitStdout = false;
    bool pluginReply = false;
    FakePlugins::TranslationPlan translation;
    long big = 0;
};

Script parseScript(const std::string& text)
{
    Script script;
    std::istringstream lines(text);
    std::string line;
    bool anyStdout = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto space = line.find(' ');
        std::string key = line.substr(0, space);
        std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (key == "stdout") {
            script.outputs.push_back({1, unescape(value)});
            anyStdout = true;
        } else if (key == "stderr") {
            script.outputs.push_back({2, unescape(value)});
        } else if (key == "exit") {
            script.exitCode = std::atoi(value.c_str());
        } else if (key == "signal") {
            script.signal = std::atoi(value.c_str());
        } else if (key == "sleep-ms") {
            script.sleepMs = std::atoi(value.c_str());
        } else if (key == "wait-file") {
            script.waitFile = value;
        } else if (key == "no-read") {
            script.noRead = true;
        } else if (key == "wait-term") {
            script.waitTerm = true;
        } else if (key == "ignore-term") {
            script.ignoreTerm = true;
        } else if (key == "big") {
            script.big = std::atol(value.c_str());
            anyStdout = true;
        } else if (key == "echo") {
            script.echo = true;
        } else if (key == "sessions") {
            script.sessions = true;
        } else if (key == "plugin-reply") {
            script.pluginReply = true;
        } else if (key == "translate-only") {
            std::istringstream numbers(value);
            std::string number;
            while (std::getline(numbers, number, ','))
                if (!number.empty()) script.translation.only.push_back(std::atoi(number.c_str()));
        } else if (key == "translate-wrap") {
            script.translation.wrap = value;
        } else if (key == "translate-malformed") {
            script.translation.malformed = true;
        } else if (key == "register-then-fail") {
            script.registerThenFail = true;
            script.sessions = true;
        }
    }
    script.explicitStdout = anyStdout;
    if (!anyStdout) script.echo = true;
    return script;
}

int nextCallNumber(const std::string& dir)
{
    std::string calls = dir + "/calls";
    ::mkdir(calls.c_str(), 0755);
    for (int n = 1;; ++n) {
        std::string path = calls + "/" + std::to_string(n);
        if (::mkdir(path.c_str(), 0755) == 0) return n;
        if (errno != EEXIST) return -1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const char* stateDir = std::getenv("TALVO_FAKE_CLAUDE_DIR");
    if (!stateDir || !*stateDir) {
        std::fputs("fake claude: TALVO_FAKE_CLAUDE_DIR is not set\n", stderr);
        return 3;
    }
    // Before the call is visible to a test, so that a SIGTERM sent as soon as
    // the test sees the call is always recorded.
    struct sigaction action {};
    action.sa_handler = onTerm;
    ::sigaction(SIGTERM, &action, nullptr);

    const std::string dir = stateDir;
    const int call = nextCallNumber(dir);
    if (call < 0) return 3;
    g_callDir = dir + "/calls/" + std::to_string(call);
    std::snprintf(g_termPath, sizeof g_termPath, "%s/term", g_callDir.c_str());
    g_haveTermPath = 1;
    if (g_term) onTerm(SIGTERM);

    std::vector<std::string> args(argv + 1, argv + argc);
    std::string text;
    std::string script;
    if (!readFile(dir + "/script." + std::to_string(call), script)) readFile(dir + "/script", script);
    const Script plan = parseScript(script);

    for (const auto& a : args) text += a, text += '\0';
    writeFile(g_callDir + "/argv", text);
    char cwd[4096];
    writeFile(g_callDir + "/cwd", ::getcwd(cwd, sizeof cwd) ? cwd : "");
    text.clear();
    for (char** e = environ; *e; ++e) text += *e, text += '\0';
    writeFile(g_callDir + "/env", text);
    writeFile(g_callDir + "/stdin-kind", stdinKind());
    // "start" once everything but the input is on record.
    appendLog(dir, "start " + std::to_string(call));

    // Claude in a pane: the interactive session (FakeClaude/Session.cpp).
    if (hasOption(args, "--settings") && (args.empty() || args[0] != "-p")) {
        const int status = FakeSession::run(dir, call, args, script, g_term);
        appendLog(dir, "end " + std::to_string(call));
        return status;
    }

    std::string input;
    if (!plan.noRead) {
        input = readStdin();
        writeFile(g_callDir + "/stdin", input);
    }

    const bool pluginCommand = !args.empty() && args[0] == "plugin";
    const bool translation = !args.empty() && args[0] == "-p" && optionValue(args, "--model") == "haiku";
    if (translation) FakePlugins::enterLive(dir, call);

    if (plan.sleepMs > 0) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(plan.sleepMs);
        while (std::chrono::steady_clock::now() < until && !(g_term && !plan.ignoreTerm))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (g_term && !plan.ignoreTerm) {
            appendLog(dir, "end " + std::to_string(call));
            return 143;
        }
    }
    // A gate the test opens by creating the file: orders runs without relying
    // on how fast the machine starts processes.
    if (!plan.waitFile.empty()) {
        while (::access(plan.waitFile.c_str(), F_OK) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (plan.waitTerm) {
        while (!g_term) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        appendLog(dir, "end " + std::to_string(call));
        return 143;
    }

    auto finish = [&](int status) {
        appendLog(dir, "end " + std::to_string(call));
        return status;
    };

    if (pluginCommand && !plan.pluginReply) return finish(FakePlugins::run(dir, args));
    if (pluginCommand || (translation && (plan.exitCode != 0 || plan.explicitStdout))) {
        for (const auto& out : plan.outputs) writeAll(out.fd, out.text);
        if (translation) FakePlugins::leaveLive(dir, call);
        return finish(plan.exitCode);
    }
    if (translation) {
        const int status = FakePlugins::translate(dir, input, plan.translation);
        FakePlugins::leaveLive(dir, call);
        return finish(status);
    }

    if (args.empty() || args[0] != "-p") {
        std::fputs("unknown command\n", stderr);
        return finish(2);
    }

    const std::string sessionId = optionValue(args, "--session-id");
    const std::string resumeId = optionValue(args, "--resume");
    if (plan.sessions || !sessionId.empty() || hasOption(args, "--resume")) {
        std::string sessions = dir + "/sessions";
        ::mkdir(sessions.c_str(), 0755);
        if (hasOption(args, "--session-id")) {
            std::string path = sessions + "/" + sessionId;
            struct stat st {};
            if (sessionId.empty() || ::stat(path.c_str(), &st) == 0) {
                std::fputs(("Error: Session ID " + sessionId + " is already in use.\n").c_str(), stderr);
                return finish(1);
            }
            writeFile(path, "");
            if (plan.registerThenFail) {
                std::fputs("Error: API Error: overloaded\n", stderr);
                return finish(1);
            }
        } else if (hasOption(args, "--resume")) {
            std::string path = sessions + "/" + resumeId;
            struct stat st {};
            if (resumeId.empty() || ::stat(path.c_str(), &st) != 0) {
                std::fputs(("No conversation found with session ID: " + resumeId + "\n").c_str(), stderr);
                return finish(1);
            }
        }
    }

    if (plan.echo) writeAll(1, "Echo: " + input);
    for (const auto& out : plan.outputs) writeAll(out.fd, out.text);
    if (plan.big > 0) {
        std::string outPiece(4096, 'o');
        std::string errPiece(4096, 'e');
        for (long written = 0; written < plan.big; written += 4096) {
            std::size_t n = static_cast<std::size_t>(std::min<long>(4096, plan.big - written));
            writeAll(1, outPiece.substr(0, n));
            writeAll(2, errPiece.substr(0, n));
        }
    }
    if (plan.signal > 0) {
        appendLog(dir, "end " + std::to_string(call));
        ::signal(plan.signal, SIG_DFL);
        ::raise(plan.signal);
    }
    return finish(plan.exitCode);
}
