#include "Git/Git.h"

#include "Files/FileIO.h"
#include "Process/Process.h"
#include "Support/FileDescriptor.h"
#include "Support/HomeFolder.h"
#include "Text/NumberText.h"
#include "Text/Unicode.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TalvoCore::Git {

namespace {

constexpr const char* kTempFileError = "Nie można utworzyć pliku tymczasowego.";
constexpr std::uint64_t kUntrackedCountLimit = 2'000'000;
constexpr std::size_t kBinaryProbeBytes = 8'000;

struct ExecutableSetting {
    std::mutex mutex;
    std::string path = "/usr/bin/git";
};

ExecutableSetting& executableSetting()
{
    static ExecutableSetting setting;
    return setting;
}

std::string decoded(std::string bytes)
{
    if (Text::isValidUtf8(bytes))
        return bytes;
    return Text::decodeUtf8Lossy(bytes);
}

// git writes into an anonymous memory file instead of a pipe: nothing has to
// be read while it runs, so a huge output can never stall it, and nothing is
// left on disk whatever happens. Where there is no memfd, a temporary file is
// unlinked the moment it is made.
class OutputFile {
public:
    explicit OutputFile(const char* name)
    {
#ifdef __linux__
        m_fd.reset(::memfd_create(name, MFD_CLOEXEC));
#endif
        if (m_fd)
            return;
        const char* folder = std::getenv("TMPDIR");
        std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/talvo-git-XXXXXX";
        m_fd.reset(::mkstemp(pattern.data()));
        if (m_fd) {
            ::unlink(pattern.c_str());
            ::fcntl(m_fd.get(), F_SETFD, FD_CLOEXEC);
        }
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int fd() const { return m_fd.get(); }

    /// Everything written so far; a read error counts as what was read.
    std::string contents() const
    {
        std::string out;
        struct stat st {};
        if (::fstat(m_fd.get(), &st) != 0 || st.st_size <= 0)
            return out;
        out.resize(static_cast<std::size_t>(st.st_size));
        std::size_t filled = 0;
        while (filled < out.size()) {
            ssize_t n = ::pread(m_fd.get(), out.data() + filled, out.size() - filled, static_cast<off_t>(filled));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            filled += static_cast<std::size_t>(n);
        }
        out.resize(filled);
        return out;
    }

private:
    Support::FileDescriptor m_fd;
};

std::string startErrorText(const std::string& git, int code)
{
    if (code == ENOENT)
        return "Nie znaleziono programu git (" + git + ").";
    return "Nie można uruchomić programu git (" + git + "): " + Support::errnoText(code);
}

// Seconds as Polish writes them: a decimal comma.
std::string secondsText(double seconds)
{
    std::string text = Text::shortest(seconds);
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

std::optional<int> decimal(std::string_view text)
{
    int value = 0;
    if (text.empty())
        return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::vector<std::string_view> splitAtNul(std::string_view text)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string_view::npos)
            end = text.size();
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// Untracked files can be anything: a FIFO, a link to a device, a log of
// gigabytes. The type and size are checked before a byte is read, and the
// read itself is bounded.
LineCounts untrackedCounts(const std::string& path)
{
    auto info = Files::info(path);
    if (!info || !info->isRegular || info->size > kUntrackedCountLimit)
        return {};
    auto bytes = Files::readFile(path, kUntrackedCountLimit + 1);
    if (!bytes || bytes->size() > kUntrackedCountLimit)
        return {};
    std::string_view probe(bytes->data(), std::min(bytes->size(), kBinaryProbeBytes));
    if (probe.find('\0') != std::string_view::npos)
        return {};
    if (bytes->empty())
        return {0, 0};
    // Decoding with replacement never adds or removes a line feed, so the
    // bytes can be counted as they are.
    auto lineFeeds = std::count(bytes->begin(), bytes->end(), '\n');
    int added = static_cast<int>(std::min<long long>(lineFeeds + (bytes->back() == '\n' ? 0 : 1), INT32_MAX));
    return {added, 0};
}

} // namespace

std::string executable()
{
    auto& setting = executableSetting();
    std::lock_guard lock(setting.mutex);
    return setting.path;
}

void setExecutable(const std::string& path)
{
    auto& setting = executableSetting();
    std::lock_guard lock(setting.mutex);
    setting.path = path;
}

std::optional<std::string> unavailableReason()
{
    std::string git = executable();
    struct stat st {};
    if (::stat(git.c_str(), &st) != 0)
        return startErrorText(git, errno);
    if (!S_ISREG(st.st_mode) || ::access(git.c_str(), X_OK) != 0)
        return startErrorText(git, EACCES);
    return std::nullopt;
}

namespace {

// What git itself sets for its hooks and for commands run in one repository
// on behalf of another: inherited, they would make every call below work on
// that other repository's index, objects or refs.
constexpr const char* kRepositoryVariables[] = {
    "GIT_DIR", "GIT_WORK_TREE", "GIT_IMPLICIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY",
    "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_COMMON_DIR", "GIT_NAMESPACE", "GIT_GRAFT_FILE", "GIT_SHALLOW_FILE",
    "GIT_REPLACE_REF_BASE", "GIT_PREFIX", "GIT_QUARANTINE_PATH",
};

RunResult runGit(const std::vector<std::string>& arguments, const std::string& folder, const RunOptions& runOptions,
                 std::optional<std::size_t> outputLimit)
{
    RunResult result;
    OutputFile out("talvo-git-out");
    OutputFile err("talvo-git-err");
    if ((!outputLimit && out.fd() < 0) || err.fd() < 0) {
        result.err = kTempFileError;
        return result;
    }

    Process::Options options;
    std::string git = executable();
    options.arguments = {git, "--no-optional-locks", "-C", folder};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    Support::Environment environment = Support::currentEnvironment();
    for (const char* name : kRepositoryVariables)
        environment.erase(name);
    environment["GIT_TERMINAL_PROMPT"] = "0";
    environment["LC_ALL"] = "C";
    for (const auto& [name, value] : runOptions.environment) {
        if (value)
            environment[name] = *value;
        else
            environment.erase(name);
    }
    options.environment = std::move(environment);
    if (runOptions.input)
        options.input = *runOptions.input;
    options.timeout = runOptions.timeout;
    // A capped call reads its output through a pipe, so git can be stopped
    // at the limit instead of filling memory with the rest.
    if (outputLimit) {
        options.outputLimit = *outputLimit;
        options.stopAtOutputLimit = true;
    } else {
        options.standardOutputDescriptor = out.fd();
    }
    options.standardErrorDescriptor = err.fd();

    Process::Result child = Process::run(options);
    if (!child.started) {
        result.err = startErrorText(git, child.startError);
        return result;
    }
    result.ok = child.succeeded() && !child.outputLimitReached;
    result.out = decoded(outputLimit ? std::move(child.standardOutput) : out.contents());
    result.err = decoded(err.contents());
    result.outputCut = child.outputLimitReached;
    if (child.timedOut && runOptions.timeout)
        result.err = "git nie skończył pracy w ciągu " + secondsText(*runOptions.timeout) + " s i został przerwany.";
    return result;
}

} // namespace

RunResult run(const std::vector<std::string>& arguments, const std::string& folder,
              const std::optional<std::string>& input, double timeoutSeconds)
{
    return runGit(arguments, folder, RunOptions {input, timeoutSeconds, {}}, std::nullopt);
}

RunResult run(const std::vector<std::string>& arguments, const std::string& folder, const RunOptions& options)
{
    return runGit(arguments, folder, options, std::nullopt);
}

RunResult runCapped(const std::vector<std::string>& arguments, const std::string& folder, std::size_t outputLimit)
{
    return runGit(arguments, folder, RunOptions {}, outputLimit);
}

std::string literalPathspec(std::string_view relative) { return ":(literal)" + std::string(relative); }

std::string withoutFinalLineFeed(std::string_view output)
{
    if (!output.empty() && output.back() == '\n')
        output.remove_suffix(1);
    return std::string(output);
}

std::optional<std::string> root(const std::string& folder)
{
    RunResult result = run({"rev-parse", "--show-toplevel"}, folder);
    std::string top = withoutFinalLineFeed(result.out);
    if (!result.ok || top.empty())
        return std::nullopt;
    return top;
}

std::vector<StatusEntry> parseStatus(std::string_view output)
{
    std::vector<std::string_view> fields;
    for (auto field : splitAtNul(output))
        if (!field.empty())
            fields.push_back(field);

    std::vector<StatusEntry> entries;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::string_view field = fields[i];
        if (field.size() < 4)
            break;
        std::string_view code = field.substr(0, 2);
        std::string rel(field.substr(3));
        bool renameOrCopy = code.find('R') != std::string_view::npos || code.find('C') != std::string_view::npos;
        if (renameOrCopy && i + 1 < fields.size())
            ++i;
        if (!rel.empty() && rel.back() == '/')
            rel.pop_back();
        std::string status;
        if (code == "??")
            status = "U";
        else if (code.find('R') != std::string_view::npos)
            status = "R";
        else if (code.find('A') != std::string_view::npos)
            status = "A";
        else if (code.find('D') != std::string_view::npos)
            status = "D";
        else
            status = "M";
        entries.push_back({std::move(rel), std::move(status)});
    }
    return entries;
}

std::map<std::string, LineCounts> parseNumstat(std::string_view output)
{
    std::vector<std::string_view> fields = splitAtNul(output);
    std::map<std::string, LineCounts> table;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::string_view field = fields[i];
        std::size_t firstTab = field.find('\t');
        if (firstTab == std::string_view::npos)
            continue;
        std::size_t secondTab = field.find('\t', firstTab + 1);
        if (secondTab == std::string_view::npos)
            continue;
        std::string_view path = field.substr(secondTab + 1);
        if (path.empty()) {
            if (i + 2 >= fields.size())
                break;
            path = fields[i + 2];
            i += 2;
        }
        if (path.empty())
            continue;
        table[std::string(path)] = {decimal(field.substr(0, firstTab)),
                                    decimal(field.substr(firstTab + 1, secondTab - firstTab - 1))};
    }
    return table;
}

namespace {

/// The sentence for a status listing git could not give: its own first error line when it wrote one.
std::string statusFailure(const RunResult& status)
{
    std::string_view error = status.err;
    while (!error.empty() && (error.front() == '\n' || error.front() == ' '))
        error.remove_prefix(1);
    error = error.substr(0, error.find('\n'));
    if (error.empty())
        return "Nie udało się odczytać zmian: git status zakończył się błędem.";
    return "Nie udało się odczytać zmian: " + std::string(error);
}

} // namespace

GitSnapshot changes(const std::string& folder, Support::Executor& executor)
{
    // One call finds the top level and whether HEAD has a commit: the top
    // level is printed before HEAD is looked up, so it comes even when the
    // lookup fails (no commit yet). Without a work tree nothing is printed.
    RunResult located = run({"rev-parse", "--show-toplevel", "--verify", "-q", "HEAD"}, folder);
    std::string printed = withoutFinalLineFeed(located.out);
    bool hasCommit = located.ok;
    if (hasCommit) {
        std::size_t lastLine = printed.rfind('\n');
        printed = lastLine == std::string::npos ? std::string() : printed.substr(0, lastLine);
    }
    if (printed.empty() && !located.ok) {
        GitSnapshot unavailable;
        unavailable.failure = unavailableReason();
        return unavailable;
    }
    if (printed.empty() || printed == Support::homeFolder())
        return GitSnapshot::none();
    const std::string top = printed;

    // The status walk and the diff against HEAD each stat the whole working
    // tree; on a large repository they are the cost of a snapshot, so the
    // calls run side by side on the executor (one after the other on a
    // one-thread executor). None of them writes the index
    // (--no-optional-locks). The diff also compares contents, so it is the
    // longer of the two: beside it, the status checks the files on one thread
    // instead of its usual many, which leaves the cores to the diff and costs
    // nothing while the diff runs.
    std::vector<std::string> statusCall = {"status", "--porcelain=v1", "-z", "--untracked-files=all"};
    if (hasCommit)
        statusCall.insert(statusCall.begin(), {"-c", "core.preloadIndex=false"});
    std::vector<std::vector<std::string>> calls = {statusCall, {"branch", "--show-current"}};
    if (hasCommit)
        calls.push_back({"diff", "HEAD", "--numstat", "-z", "-M"});
    std::vector<RunResult> results(calls.size());
    executor.forEach(calls.size(), [&](std::size_t i) { results[i] = run(calls[i], top); });
    const RunResult& status = results[0];
    std::map<std::string, LineCounts> counts;
    if (hasCommit)
        counts = parseNumstat(results[2].out);

    GitSnapshot snapshot;
    snapshot.root = top;
    std::string branch = withoutFinalLineFeed(results[1].out);
    if (!branch.empty())
        snapshot.branch = branch;
    if (!status.ok) {
        snapshot.failure = statusFailure(status);
        return snapshot;
    }

    for (auto& entry : parseStatus(status.out)) {
        std::string path = top + "/" + entry.rel;
        LineCounts lines;
        if (entry.status == "U") {
            lines = untrackedCounts(path);
        } else if (auto it = counts.find(entry.rel); it != counts.end()) {
            lines = it->second;
        }
        snapshot.files.push_back({std::move(path), std::move(entry.rel), std::move(entry.status), lines.added,
                                  lines.removed});
    }
    std::stable_sort(snapshot.files.begin(), snapshot.files.end(),
              [](const ChangedFile& a, const ChangedFile& b) { return a.relative < b.relative; });
    return snapshot;
}

} // namespace TalvoCore::Git
