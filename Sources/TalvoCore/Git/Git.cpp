#include "TalvoCore/Git/Git.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Process/Process.h"
#include "TalvoCore/Support/FileDescriptor.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoCore/Text/NumberText.h"
#include "TalvoCore/Text/Unicode.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TalvoCore::Git {

namespace {

constexpr const char* kTempFileError = "Nie można utworzyć pliku tymczasowego.";
constexpr std::uint64_t kUntrackedCountLimit = 2'000'000;
constexpr std::size_t kBinaryProbeBytes = 8'000;
// git matches every index entry against every name given: beyond this many
// names one walk over the working tree costs less.
constexpr std::size_t kMostFilesNamed = 100;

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
        struct stat st {};
        if (::fstat(m_fd.get(), &st) != 0 || st.st_size <= 0)
            return {};
        return Files::readAt(m_fd.get(), 0, static_cast<std::size_t>(st.st_size));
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

// The user's settings for how pathspecs are read: set, they would turn the
// ":(literal)" and ":/" this code writes into other patterns or plain names.
constexpr const char* kPathspecVariables[] = {
    "GIT_LITERAL_PATHSPECS", "GIT_GLOB_PATHSPECS", "GIT_NOGLOB_PATHSPECS", "GIT_ICASE_PATHSPECS"};

// Whether a call names paths with pathspec magic (after "--").
bool namesMagicPathspecs(const std::vector<std::string>& arguments)
{
    auto separator = std::find(arguments.begin(), arguments.end(), "--");
    return separator != arguments.end()
           && std::any_of(std::next(separator), arguments.end(), [](const std::string& a) { return a.starts_with(':'); });
}

struct TrustSetting {
    std::mutex mutex;
    TrustCheck check;
};

TrustSetting& trustSetting()
{
    static TrustSetting setting;
    return setting;
}

bool trusted(const std::string& folder)
{
    TrustCheck check;
    {
        auto& setting = trustSetting();
        std::lock_guard lock(setting.mutex);
        check = setting.check;
    }
    return !check || check(folder);
}

// Where the caller's leading options ("-c key=value" pairs) end and git's
// command word stands.
std::size_t commandIndex(const std::vector<std::string>& arguments)
{
    std::size_t i = 0;
    while (i < arguments.size() && arguments[i].starts_with('-'))
        i += arguments[i] == "-c" ? 2 : 1;
    return std::min(i, arguments.size());
}

RunResult runGit(const std::vector<std::string>& arguments, const std::string& folder, const RunOptions& runOptions,
                 std::optional<std::size_t> outputLimit, bool guarded);

// A repository can name programs for git to run in its own configuration
// (.git/config and what it includes) and choose them per file in its
// attributes (.gitattributes in the tree): a file-system monitor, clean,
// smudge and process filters, textconv and external diff drivers, merge
// drivers, hooks, a signing program. Until the user trusts the folder none of
// them may run. The fixed ones are switched off by name. Filter drivers are
// chosen by attributes, which git 2.39 cannot be told to ignore, so every
// driver the configuration defines (in any scope) is emptied and made
// optional: git then stores and checks out the bytes as they are. The
// overrides go in through GIT_CONFIG_COUNT rather than "-c", which cannot
// carry a name holding "=". A merge driver cannot be emptied (git would take
// "our" side without a word), so a merge in a repository that defines one is
// refused.
struct Guard {
    std::map<std::string, std::optional<std::string>> environment;
    std::vector<std::string> arguments;
    std::optional<std::string> refusal;
    /// E2BIG when git could not be started with the overrides (the refusal says why).
    std::optional<int> startError;
    /// Filter drivers switched off.
    std::size_t filters = 0;
};

// Each filter switched off costs four variables: a repository that defines
// tens of thousands of filters makes an environment the system will not
// start a program with.
std::string tooManyFiltersText(std::size_t filters)
{
    return "Nie można uruchomić programu git w tym folderze: folder nie jest jeszcze zaufany w Claude Code, a "
           "konfiguracja repozytorium definiuje tyle filtrów ("
           + Text::integerText(static_cast<std::int64_t>(filters))
           + "), że ustawienia, które je wyłączają, przekraczają systemowy limit rozmiaru środowiska programu. "
             "Zaufaj folderowi w sesji Claude albo usuń zbędne filtry z konfiguracji.";
}

// Whether `inherited` with `settings` as GIT_CONFIG_KEY_n/VALUE_n pairs is
// surely more than the system starts a program with: the strings, their
// ends and a pointer each, as the kernel counts them against ARG_MAX.
// Refused here, the call costs no environment of hundreds of thousands of
// variables built only for the start to fail.
bool overStartLimit(const Support::Environment& inherited,
                    const std::vector<std::pair<std::string, std::string>>& settings)
{
    const long limit = ::sysconf(_SC_ARG_MAX);
    if (limit <= 0)
        return false;
    std::size_t size = 0;
    for (const auto& [name, value] : inherited)
        size += name.size() + value.size() + 2 + sizeof(char*);
    constexpr std::size_t kPairOverhead = 2 * (sizeof("GIT_CONFIG_VALUE_4294967295=") + sizeof(char*));
    for (const auto& [key, value] : settings)
        size += key.size() + value.size() + kPairOverhead;
    return size > static_cast<std::size_t>(limit);
}

Guard untrustedGuard(const std::vector<std::string>& arguments, const std::string& folder,
                     const Support::Environment& inherited)
{
    Guard guard;
    std::vector<std::pair<std::string, std::string>> settings = {
        {"core.fsmonitor", "false"},   {"core.hooksPath", "/dev/null"}, {"submodule.recurse", "false"},
        {"commit.gpgSign", "false"},   {"tag.gpgSign", "false"},
    };
    // Reading the configuration runs nothing.
    RunResult defined = runGit({"config", "-z", "--name-only", "--get-regexp", "^(filter|merge)\\."}, folder,
                               RunOptions {}, std::nullopt, false);
    std::set<std::string> filters;
    std::set<std::string> mergeDrivers;
    for (auto key : splitAtNul(defined.out)) {
        std::size_t first = key.find('.');
        std::size_t last = key.rfind('.');
        if (first == std::string_view::npos || last <= first + 1)
            continue;
        std::string_view section = key.substr(0, first);
        std::string name(key.substr(first + 1, last - first - 1));
        if (section == "filter")
            filters.insert(std::move(name));
        else if (section == "merge" && Text::lowercased(key.substr(last + 1)) == "driver")
            mergeDrivers.insert(std::move(name));
    }
    guard.filters = filters.size();
    for (const auto& name : filters) {
        for (const char* key : {"clean", "smudge", "process"})
            settings.emplace_back("filter." + name + "." + key, "");
        settings.emplace_back("filter." + name + ".required", "false");
    }

    std::size_t command = commandIndex(arguments);
    std::string word = command < arguments.size() ? arguments[command] : std::string();
    if (word == "merge" && !mergeDrivers.empty()) {
        guard.refusal = "To repozytorium ma własny program scalania (merge." + *mergeDrivers.begin()
                        + ".driver), a folder nie jest jeszcze zaufany w Claude Code — scalenie nie zostało "
                          "uruchomione. Zaufaj folderowi w sesji Claude i spróbuj ponownie.";
        return guard;
    }

    if (overStartLimit(inherited, settings)) {
        guard.refusal = tooManyFiltersText(filters.size());
        guard.startError = E2BIG;
        return guard;
    }

    std::size_t count = 0;
    if (auto it = inherited.find("GIT_CONFIG_COUNT"); it != inherited.end())
        count = static_cast<std::size_t>(std::max(0, decimal(it->second).value_or(0)));
    for (auto& [key, value] : settings) {
        guard.environment["GIT_CONFIG_KEY_" + std::to_string(count)] = std::move(key);
        guard.environment["GIT_CONFIG_VALUE_" + std::to_string(count)] = std::move(value);
        ++count;
    }
    guard.environment["GIT_CONFIG_COUNT"] = std::to_string(count);

    // Drivers named by attributes, and a submodule's own configuration,
    // which the overrides above do not reach (git leaves GIT_CONFIG_COUNT
    // out of a submodule's environment): a diff shows the bytes, and a
    // submodule is compared by its commit, without a look inside. A diff
    // inside a submodule (diff.submodule=diff) would run its own programs,
    // its external diff among them: only the two commits are named.
    guard.arguments = arguments;
    std::vector<std::string> extra;
    if (word == "diff")
        extra = {"--no-textconv", "--no-ext-diff", "--ignore-submodules=dirty", "--submodule=short"};
    else if (word == "status")
        extra = {"--ignore-submodules=dirty"};
    guard.arguments.insert(guard.arguments.begin() + static_cast<std::ptrdiff_t>(std::min(command + 1, arguments.size())),
                           extra.begin(), extra.end());
    return guard;
}

RunResult runGit(const std::vector<std::string>& callerArguments, const std::string& folder,
                 const RunOptions& runOptions, std::optional<std::size_t> outputLimit, bool guarded)
{
    RunResult result;
    Support::Environment environment = Support::currentEnvironment();
    std::vector<std::string> arguments = callerArguments;
    std::optional<std::size_t> guardedFilters;
    if (guarded && (!trusted(folder) || (runOptions.alsoTrusted && !trusted(*runOptions.alsoTrusted)))) {
        Guard guard = untrustedGuard(callerArguments, folder, environment);
        if (guard.refusal) {
            result.err = *guard.refusal;
            result.startError = guard.startError;
            return result;
        }
        guardedFilters = guard.filters;
        arguments = std::move(guard.arguments);
        for (auto& [name, value] : guard.environment)
            environment[name] = *value;
    }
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
    for (const char* name : kRepositoryVariables)
        environment.erase(name);
    // Only on calls that name paths so: the calls that run the user's hooks
    // keep these as the user set them.
    if (namesMagicPathspecs(arguments))
        for (const char* name : kPathspecVariables)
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
        result.startError = child.startError;
        result.err = startErrorText(git, child.startError);
        // Near the limit the count above may fall short of the system's.
        if (child.startError == E2BIG && guardedFilters && *guardedFilters > 0)
            result.err = tooManyFiltersText(*guardedFilters);
        return result;
    }
    result.ok = child.succeeded() && !child.outputLimitReached;
    result.out = outputLimit ? std::move(child.standardOutput) : out.contents();
    if (!runOptions.rawOutput)
        result.out = decoded(std::move(result.out));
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
    return runGit(arguments, folder, RunOptions {input, timeoutSeconds, {}}, std::nullopt, true);
}

RunResult run(const std::vector<std::string>& arguments, const std::string& folder, const RunOptions& options)
{
    return runGit(arguments, folder, options, std::nullopt, true);
}

RunResult runCapped(const std::vector<std::string>& arguments, const std::string& folder, std::size_t outputLimit)
{
    return runGit(arguments, folder, RunOptions {}, outputLimit, true);
}

void setTrustCheck(TrustCheck check)
{
    auto& setting = trustSetting();
    std::lock_guard lock(setting.mutex);
    setting.check = std::move(check);
}

bool isTrusted(const std::string& folder) { return trusted(folder); }

std::string literalPathspec(std::string_view relative) { return ":(literal)" + std::string(relative); }

std::string withoutFinalLineFeed(std::string_view output)
{
    if (!output.empty() && output.back() == '\n')
        output.remove_suffix(1);
    return std::string(output);
}

std::optional<std::string> cannotLookReason(const RunResult& located)
{
    if (located.ok)
        return std::nullopt;
    if (located.startError)
        return located.err;
    // git 2.35.2 and later refuse a repository whose folder another user
    // owns, unless listed in safe.directory; the message is git's, in
    // English (LC_ALL=C): "fatal: detected dubious ownership in repository
    // at '<path>'".
    constexpr std::string_view kDubious = "detected dubious ownership in repository at '";
    const std::size_t at = located.err.find(kDubious);
    if (at == std::string::npos)
        return std::nullopt;
    const std::size_t start = at + kDubious.size();
    const std::size_t end = located.err.find("'\n", start);
    const std::string repository = located.err.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return "Git odmawia pracy w tym repozytorium, bo jego folder („" + repository
           + "”) należy do innego użytkownika. Jeśli mu ufasz, dodaj je do wyjątków poleceniem "
             "„git config --global --add safe.directory "
           + repository + "”.";
}

RootLookup lookUpRoot(const std::string& folder)
{
    RunOptions raw;
    raw.rawOutput = true;
    RunResult result = run({"rev-parse", "--show-toplevel"}, folder, raw);
    std::string top = withoutFinalLineFeed(result.out);
    if (result.ok && !top.empty())
        return {std::move(top), std::nullopt};
    RootLookup lookup;
    lookup.failure = cannotLookReason(result);
    if (!lookup.failure)
        lookup.failure = unavailableReason();
    return lookup;
}

std::optional<std::string> root(const std::string& folder)
{
    return lookUpRoot(folder).root;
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

namespace {

// A record of `git diff --raw -z`: its status letter, its path, and for a
// rename the path it came from.
struct RawChange {
    char letter = 'M';
    std::string path;
    std::string source;
    std::string oldMode;
    std::string newMode;
    /// The object on the new side (`--no-abbrev` gives it whole); zeros for
    /// a working-tree file whose stat data differs from the index.
    std::string object;
};

// The empty blob in a SHA-1 and in a SHA-256 repository.
bool isEmptyBlob(std::string_view object)
{
    return object == "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391"
           || object == "473a0f4c3be8a93681a267e3b1e9a7dcda1185436fe141f7749120a303721813";
}

// Whether the diffs below list what `git status` would under the user's
// settings (`config -z --get-regexp` output, last value winning). Status pairs
// renames by status.renames, else diff.renames, on unless set otherwise, with
// no rename limit of its own; renames switched off, or copies sought as well,
// list other entries than -M. It looks into submodules as far as
// diff.ignoreSubmodules lets it, into everything unless set.
bool diffsListLikeStatus(std::string_view settings)
{
    std::optional<std::string> statusRenames, diffRenames, ignoreSubmodules;
    for (auto record : splitAtNul(settings)) {
        if (record.empty())
            continue;
        std::size_t lineFeed = record.find('\n');
        std::string key(record.substr(0, lineFeed));
        // A key written without "=" is true.
        std::string value = lineFeed == std::string_view::npos ? "true" : Text::lowercased(record.substr(lineFeed + 1));
        if (key == "status.renames")
            statusRenames = value;
        else if (key == "diff.renames")
            diffRenames = value;
        else if (key == "diff.ignoresubmodules")
            ignoreSubmodules = value;
        else if (key == "status.renamelimit")
            return false;
    }
    if (ignoreSubmodules && *ignoreSubmodules != "none")
        return false;
    std::string renames = statusRenames ? *statusRenames : diffRenames ? *diffRenames : "true";
    if (renames == "true" || renames == "yes" || renames == "on")
        return true;
    auto number = decimal(renames);
    return number && *number != 0;
}

// `diff --raw --numstat -z` prints every raw record (each begins with ':')
// before the first count; `numstatStart` receives where the counts begin.
std::vector<RawChange> parseRaw(std::string_view output, std::size_t* numstatStart = nullptr)
{
    std::vector<RawChange> changes;
    std::size_t at = 0;
    auto nextField = [&](std::string_view& field) {
        if (at >= output.size())
            return false;
        std::size_t end = output.find('\0', at);
        if (end == std::string_view::npos)
            end = output.size();
        field = output.substr(at, end - at);
        at = end + 1;
        return true;
    };
    while (at < output.size() && output[at] == ':') {
        std::string_view header, path, target;
        if (!nextField(header) || !nextField(path))
            break;
        // ":<old mode> <new mode> <old object> <new object> <letter>[score]"
        std::vector<std::string_view> parts;
        for (std::string_view rest = header.substr(1); !rest.empty();) {
            std::size_t space = rest.find(' ');
            parts.push_back(rest.substr(0, space));
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        }
        RawChange change;
        if (parts.size() == 5) {
            change.oldMode = std::string(parts[0]);
            change.newMode = std::string(parts[1]);
            change.object = std::string(parts[3]);
            if (!parts[4].empty())
                change.letter = parts[4][0];
        }
        if (change.letter == 'R' || change.letter == 'C') {
            if (!nextField(target))
                break;
            change.source = std::string(path);
            change.path = std::string(target);
        } else {
            change.path = std::string(path);
        }
        changes.push_back(std::move(change));
    }
    if (numstatStart)
        *numstatStart = std::min(at, output.size());
    return changes;
}

// An unmerged path's letter, from the stages the index holds for it: the
// letter that `git status` would give for DD, AU, UD, UA, DU, AA and UU.
std::map<std::string, std::string> unmergedLetters(std::string_view lsFilesStages)
{
    std::map<std::string, int> stages;
    for (auto record : splitAtNul(lsFilesStages)) {
        // "<mode> <object> <stage>\t<path>"
        std::size_t tab = record.find('\t');
        if (tab == std::string_view::npos || tab < 1)
            continue;
        int stage = record[tab - 1] - '0';
        if (stage >= 1 && stage <= 3)
            stages[std::string(record.substr(tab + 1))] |= 1 << (stage - 1);
    }
    std::map<std::string, std::string> letters;
    for (const auto& [path, mask] : stages) {
        bool base = mask & 1, ours = mask & 2, theirs = mask & 4;
        if (base && ours && theirs)
            letters[path] = "M"; // UU
        else if (!base)
            letters[path] = "A"; // AU, UA, AA
        else
            letters[path] = "D"; // DD, UD, DU
    }
    return letters;
}

// Working-tree files whose stat data differs from the index while their
// content may be the index's: told apart by `git status` (by size first, then
// by content) and not by the diff, which is run without dropping them so that
// it never refreshes and writes the index itself. A real change of a text file
// has counts; content that reads the same has none, and a binary file's are
// absent either way.
std::vector<std::string> maybeUnchanged(const std::vector<RawChange>& working,
                                        const std::map<std::string, LineCounts>& counts)
{
    std::vector<std::string> paths;
    for (const auto& change : working) {
        bool statOnly = change.letter == 'M' && change.oldMode == change.newMode && change.newMode != "160000"
                        && !change.object.empty() && change.object.find_first_not_of('0') == std::string::npos;
        if (!statOnly)
            continue;
        auto known = counts.find(change.path);
        if (known == counts.end() || (!known->second.added && !known->second.removed))
            paths.push_back(change.path);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The entries `git status --porcelain=v1 --untracked-files=all` would list,
// with its letters, built from the two sides of the change instead: HEAD
// against the index (no look at the working tree), HEAD against the working
// tree (the diff the counts come from anyway) and the untracked listing. So
// the working tree is walked once, by the diff, instead of once more by status.
std::vector<StatusEntry> statusFromDiffs(const std::vector<RawChange>& staged, const std::vector<RawChange>& working,
                                        const std::map<std::string, std::string>& unmerged,
                                        std::string_view untracked)
{
    std::map<std::string, char> indexLetter;
    std::set<std::string> renamedInIndex;
    for (const auto& change : staged) {
        indexLetter[change.path] = change.letter;
        if (!change.source.empty())
            renamedInIndex.insert(change.source);
    }
    // In the working tree a path is gone (deleted, or the source of a
    // rename: -M pairs only deletions with additions) or new (not in HEAD:
    // added to the index, or only announced with `add -N`).
    std::set<std::string> gone, fresh, touched;
    for (const auto& change : working) {
        touched.insert(change.path);
        if (!change.source.empty()) {
            touched.insert(change.source);
            gone.insert(change.source);
            fresh.insert(change.path);
        } else if (change.letter == 'D') {
            gone.insert(change.path);
        } else if (change.letter == 'A') {
            fresh.insert(change.path);
        }
    }
    for (const auto& [path, letter] : indexLetter)
        touched.insert(path);

    std::vector<StatusEntry> entries;
    for (const auto& path : touched) {
        if (renamedInIndex.count(path) && !indexLetter.count(path))
            continue;
        auto index = indexLetter.find(path);
        char x = index == indexLetter.end() ? ' ' : index->second;
        std::string letter;
        if (x == 'U') {
            auto known = unmerged.find(path);
            letter = known == unmerged.end() ? "M" : known->second;
        } else if (x == 'R' || x == 'C') {
            letter = "R";
        } else if (x == 'A') {
            letter = "A";
        } else if (x == 'D') {
            letter = "D";
        } else if (x == ' ' && fresh.count(path)) {
            letter = "A";
        } else if (gone.count(path)) {
            letter = "D";
        } else {
            letter = "M";
        }
        entries.push_back({path, std::move(letter)});
    }
    for (auto name : splitAtNul(untracked)) {
        if (name.empty())
            continue;
        std::string rel(name);
        if (rel.back() == '/')
            rel.pop_back();
        entries.push_back({std::move(rel), "U"});
    }
    return entries;
}

// The commands a snapshot starts at once, side by side with the query for the
// top level, the branch and whether HEAD has a commit: run from the folder
// itself, they name paths from the top level wherever the folder lies in the
// repository (--no-relative against a diff.relative setting, ":/" for the
// listing). Their work is thrown away in the rare cases that need none of it
// (no repository, the home folder) or other commands (no commit yet).
// Where each call's result lies.
constexpr std::size_t kLocateCall = 0, kWorkingDiffCall = 1, kStagedDiffCall = 2, kUntrackedCall = 3,
                      kSettingsCall = 4;

const std::vector<std::vector<std::string>>& snapshotCalls()
{
    static const std::vector<std::vector<std::string>> calls = {
        // The top level is printed before HEAD is looked up, so it comes even
        // when there is no commit yet; then the branch HEAD names ("HEAD"
        // when detached). Without a work tree nothing is printed.
        {"rev-parse", "--show-toplevel", "--verify", "-q", "--symbolic-full-name", "HEAD"},
        // Status counts new files inside a submodule as a change of it; diff
        // leaves them out unless told (a submodule's own ignore setting still
        // holds). "--" keeps a file named HEAD from making "HEAD" ambiguous.
        // diff.autoRefreshIndex=false: see maybeUnchanged().
        {"-c", "diff.ignoreSubmodules=none", "-c", "diff.autoRefreshIndex=false", "diff", "HEAD", "--no-relative",
         "--raw", "--no-abbrev", "--numstat", "-z", "-M", "--"},
        // Files announced with `add -N` are shown here as new empty files.
        {"diff", "--cached", "--no-relative", "--raw", "-z", "-M", "--no-abbrev", "--ita-visible-in-index"},
        {"ls-files", "--others", "--exclude-standard", "-z", "--full-name", "--", ":/"},
        // The settings by which status could list otherwise; finding none
        // is a failure of git config, and means the defaults.
        {"config", "-z", "--get-regexp", "^(status\\.renam|diff\\.renam|diff\\.ignoresubmodules$)"},
    };
    return calls;
}

// File and folder names are bytes, and not all are UTF-8: the output is
// taken as git wrote it, so every path names the file it came from.
RunResult runRaw(const std::vector<std::string>& arguments, const std::string& folder)
{
    RunOptions raw;
    raw.rawOutput = true;
    return Git::run(arguments, folder, raw);
}

std::vector<RunResult> runSideBySide(const std::vector<std::vector<std::string>>& calls, const std::string& folder,
                                     Support::Executor& executor)
{
    std::vector<RunResult> results(calls.size());
    executor.forEach(calls.size(), [&](std::size_t i) { results[i] = runRaw(calls[i], folder); });
    return results;
}

// Where rev-parse found the repository; `top` is empty when it found none.
struct RepositoryLocation {
    std::string top;
    std::string headName;
    bool hasCommit = false;
};

RepositoryLocation locateRepository(const RunResult& revParse)
{
    RepositoryLocation location;
    location.top = withoutFinalLineFeed(revParse.out);
    location.hasCommit = revParse.ok;
    if (location.hasCommit) {
        // A branch name never holds a line feed; a folder name may.
        std::size_t lastLine = location.top.rfind('\n');
        location.headName = lastLine == std::string::npos ? location.top : location.top.substr(lastLine + 1);
        location.top = lastLine == std::string::npos ? std::string() : location.top.substr(0, lastLine);
    }
    return location;
}

// No commit, so no counts to read: status gives the listing. The results
// hold the branch first and the listing second.
std::vector<RunResult> readUnborn(RepositoryLocation& location, Support::Executor& executor)
{
    std::vector<RunResult> results = runSideBySide(
        {{"branch", "--show-current"}, {"status", "--porcelain=v1", "-z", "--untracked-files=all"}}, location.top,
        executor);
    location.headName = "refs/heads/" + withoutFinalLineFeed(results[0].out);
    return results;
}

std::optional<std::string> branchOf(const std::string& headName)
{
    constexpr std::string_view kBranchPrefix = "refs/heads/";
    if (headName.size() > kBranchPrefix.size() && headName.compare(0, kBranchPrefix.size(), kBranchPrefix) == 0)
        return headName.substr(kBranchPrefix.size());
    return std::nullopt;
}

// The entries with the line counts of the tracked ones, or why they could
// not be read.
struct ChangeListing {
    std::vector<StatusEntry> entries;
    std::map<std::string, LineCounts> counts;
    std::optional<std::string> failure;

    static ChangeListing failed(const RunResult& result)
    {
        ChangeListing listing;
        listing.failure = statusFailure(result);
        return listing;
    }
};

// A new empty file may be one only announced with `add -N`: status has rules
// of its own for those (it even pairs them with deletions in the working tree
// as renames), so then status itself is asked, at the cost of its walk.
// Committing empty files is rare enough; so are settings under which status
// lists otherwise, and many files whose content may be unchanged.
bool onlyStatusCanList(const std::vector<RawChange>& staged, const std::vector<std::string>& unsure,
                       std::string_view settings)
{
    bool maybeAnnounced = std::any_of(staged.begin(), staged.end(), [](const RawChange& c) {
        return (c.letter == 'A' || c.letter == 'R' || c.letter == 'C') && isEmptyBlob(c.object);
    });
    return maybeAnnounced || unsure.size() > kMostFilesNamed || !diffsListLikeStatus(settings);
}

// Of the files whose content may be unchanged, status lists those ls-files -m
// names (both judge a file against the index alike): the others leave
// `working`. False, with `failed` set, when ls-files fails.
bool dropUnmodified(std::vector<RawChange>& working, const std::vector<std::string>& unsure, const std::string& top,
                    RunResult& failed)
{
    std::vector<std::string> arguments = {"ls-files", "-m", "-z", "--"};
    for (const auto& path : unsure)
        arguments.push_back(literalPathspec(path));
    RunResult modified = runRaw(arguments, top);
    if (!modified.ok) {
        failed = std::move(modified);
        return false;
    }
    std::vector<std::string_view> named = splitAtNul(modified.out);
    std::set<std::string_view> stillModified(named.begin(), named.end());
    std::erase_if(working, [&](const RawChange& c) {
        return c.source.empty() && !stillModified.count(c.path)
               && std::binary_search(unsure.begin(), unsure.end(), c.path);
    });
    return true;
}

// The listing of a repository with a commit, from the results of
// snapshotCalls() run in its top level.
ChangeListing listFromDiffs(const std::vector<RunResult>& results, std::string_view settings, const std::string& top)
{
    ChangeListing listing;
    std::size_t numstatStart = 0;
    std::vector<RawChange> working = parseRaw(results[kWorkingDiffCall].out, &numstatStart);
    std::vector<RawChange> staged = parseRaw(results[kStagedDiffCall].out);
    listing.counts = parseNumstat(std::string_view(results[kWorkingDiffCall].out).substr(numstatStart));
    std::vector<std::string> unsure = maybeUnchanged(working, listing.counts);
    if (onlyStatusCanList(staged, unsure, settings)) {
        RunResult status = runRaw({"status", "--porcelain=v1", "-z", "--untracked-files=all"}, top);
        if (!status.ok)
            return ChangeListing::failed(status);
        listing.entries = parseStatus(status.out);
        return listing;
    }
    std::map<std::string, std::string> unmerged;
    if (std::any_of(staged.begin(), staged.end(), [](const RawChange& c) { return c.letter == 'U'; })) {
        RunResult stages = runRaw({"ls-files", "--unmerged", "-z"}, top);
        if (!stages.ok)
            return ChangeListing::failed(stages);
        unmerged = unmergedLetters(stages.out);
    }
    RunResult failed;
    if (!unsure.empty() && !dropUnmodified(working, unsure, top, failed))
        return ChangeListing::failed(failed);
    listing.entries = statusFromDiffs(staged, working, unmerged, results[kUntrackedCall].out);
    return listing;
}

// The files of the listing, by absolute path, with their counts, in the
// order of their paths from the top level.
std::vector<ChangedFile> changedFiles(ChangeListing& listing, const std::string& top)
{
    std::vector<ChangedFile> files;
    for (auto& entry : listing.entries) {
        std::string path = top + "/" + entry.rel;
        LineCounts lines;
        if (entry.status == "U") {
            lines = untrackedCounts(path);
        } else if (auto it = listing.counts.find(entry.rel); it != listing.counts.end()) {
            lines = it->second;
        }
        files.push_back({std::move(path), std::move(entry.rel), std::move(entry.status), lines.added, lines.removed});
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const ChangedFile& a, const ChangedFile& b) { return a.relative < b.relative; });
    return files;
}

} // namespace

GitSnapshot changes(const std::string& folder, Support::Executor& executor)
{
    // On a large repository the walk over the working tree is the cost of a
    // snapshot. The diff against HEAD must walk it for the counts; status
    // would walk it once more. So with a commit the listing is put together
    // from that diff, HEAD against the index (which reads no file) and the
    // untracked files. None of them writes the index: --no-optional-locks,
    // and the diff, which would save the stat data of files only touched
    // despite it, is told not to look at stat data alone.
    std::vector<RunResult> results = runSideBySide(snapshotCalls(), folder, executor);
    RepositoryLocation location = locateRepository(results[kLocateCall]);
    if (location.top.empty() && !results[kLocateCall].ok) {
        GitSnapshot unavailable;
        unavailable.failure = cannotLookReason(results[kLocateCall]);
        if (!unavailable.failure)
            unavailable.failure = unavailableReason();
        return unavailable;
    }
    if (location.top.empty() || location.top == Support::homeFolder())
        return GitSnapshot::none();

    GitSnapshot snapshot;
    snapshot.root = location.top;
    const std::string settings = results[kSettingsCall].out;
    results.resize(kSettingsCall);
    if (!location.hasCommit)
        results = readUnborn(location, executor);
    snapshot.branch = branchOf(location.headName);
    // The settings are left out: finding none fails and means the defaults.
    for (std::size_t i = 1; i < results.size(); ++i) {
        if (!results[i].ok) {
            snapshot.failure = statusFailure(results[i]);
            return snapshot;
        }
    }

    ChangeListing listing = location.hasCommit ? listFromDiffs(results, settings, location.top)
                                               : ChangeListing {parseStatus(results[1].out), {}, std::nullopt};
    if (listing.failure) {
        snapshot.failure = std::move(listing.failure);
        return snapshot;
    }
    snapshot.files = changedFiles(listing, location.top);
    return snapshot;
}

} // namespace TalvoCore::Git
