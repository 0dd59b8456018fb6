#pragma once

// Every git call of the core goes through Git::run: a fixed executable, fixed
// leading options and a fixed environment, a child without a terminal that can
// never prompt, and its output read only once it has exited. Every function
// here blocks its caller; none keeps state between calls, so any number may
// run at once on different threads.

#include "TalvoCore/Git/ChangedFile.h"
#include "TalvoCore/Support/Executor.h"
#include "TalvoCore/Support/UserError.h"

#include <compare>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace TalvoCore::Git {

struct RunResult {
    /// git was started and exited normally with status 0.
    bool ok = false;
    /// Standard output and error, decoded as UTF-8 with replacement, untrimmed.
    std::string out;
    std::string err;
    /// Standard output was longer than a capped run reads (runCapped only).
    bool outputCut = false;
    /// errno when git could not be started at all; `err` then says why in Polish.
    std::optional<int> startError;

    auto operator<=>(const RunResult&) const = default;
};

/// Seconds after which a git call is killed with its process group. Generous:
/// commits and merges run the user's hooks.
inline constexpr double kDefaultTimeout = 600.0;

/// Runs `git --no-optional-locks -C folder arguments…` with GIT_TERMINAL_PROMPT=0
/// and LC_ALL=C, and without the variables that point git at another
/// repository (GIT_DIR, GIT_WORK_TREE, GIT_INDEX_FILE…, as set inside a git
/// hook): git always works on the repository that holds `folder`. The rest
/// of the environment is the user's, so hooks that git runs see what they
/// expect. `input`, when given, is written to git's standard input;
/// otherwise git reads nothing. Never throws.
RunResult run(const std::vector<std::string>& arguments, const std::string& folder,
              const std::optional<std::string>& input = std::nullopt, double timeoutSeconds = kDefaultTimeout);

struct RunOptions {
    std::optional<std::string> input;
    /// Seconds; nullopt waits as long as git runs.
    std::optional<double> timeout = kDefaultTimeout;
    /// Variables set (a value) or removed (nullopt) on top of the fixed ones.
    std::map<std::string, std::optional<std::string>> environment;
    /// Standard output as git wrote it, not decoded: file names that are not
    /// UTF-8 keep their bytes.
    bool rawOutput = false;
    /// A folder whose trust the call needs as well as its own: a call inside
    /// a copy of a repository runs the repository's programs only when the
    /// repository is trusted too.
    std::optional<std::string> alsoTrusted;
};

/// The same run with a changed environment or no time limit.
RunResult run(const std::vector<std::string>& arguments, const std::string& folder, const RunOptions& options);

/// run() that reads at most `outputLimit` bytes of standard output. When git
/// writes more, it is stopped (its output pipe is closed), `out` holds the
/// first `outputLimit` bytes and `outputCut` is set.
RunResult runCapped(const std::vector<std::string>& arguments, const std::string& folder, std::size_t outputLimit);

/// A file name as a pathspec that matches only that name (":(literal)…"):
/// for the calls that name files, so "*.log" is never a pattern.
std::string literalPathspec(std::string_view relative);

/// git's output without its final line feed; other white space is part of
/// the value (a folder name may end with a space).
std::string withoutFinalLineFeed(std::string_view output);

/// Whether git may run the programs a repository names for itself in its
/// configuration or attributes (file-system monitor, filters, textconv,
/// external diff, merge drivers, hooks, signing) in a call made in `folder`.
/// Called on any thread, once per call.
using TrustCheck = std::function<bool(const std::string& folder)>;

/// Installs the check for every later call. With none installed every folder
/// is trusted: git runs as the user's own git would. In a folder that is not
/// trusted each call switches those programs off: filtered files are read and
/// written as stored, a diff shows the bytes rather than a textconv's text, a
/// submodule is compared by its commit only (a diff shows the two commits,
/// never a diff inside it), and a merge in a repository that defines a merge
/// driver is refused with a Polish sentence. What is switched off is worked
/// out from the configuration as git sees it in the call's folder: a linked
/// worktree's own includes count there.
void setTrustCheck(TrustCheck check);
bool isTrusted(const std::string& folder);

/// The git executable, "/usr/bin/git" unless replaced (tests replace it).
std::string executable();
void setExecutable(const std::string& path);
/// A Polish sentence when the executable cannot be run, else nullopt.
std::optional<std::string> unavailableReason();

/// Why git could not tell whether `folder` is in a repository, as a Polish
/// sentence with the reason: it could not be started (a missing program, or
/// an environment over the system's limit, as the untrusted guard makes for a
/// configuration of very many filters), or it refused the repository (owned
/// by another user). nullopt when `located` (a run in `folder`) says nothing
/// of the kind: git ran, and found a repository or none.
std::optional<std::string> cannotLookReason(const RunResult& located);

struct RootLookup {
    /// The repository's top-level folder as git prints it.
    std::optional<std::string> root;
    /// Why there is no root when it is not "no repository" (cannotLookReason).
    std::optional<std::string> failure;
};

/// The repository holding `folder`; without a root, whether git could look.
RootLookup lookUpRoot(const std::string& folder);

/// The repository's top-level folder as git prints it, or nullopt.
std::optional<std::string> root(const std::string& folder);

/// The changes of the repository holding `folder`. Never throws: no repository
/// or a repository at the home folder give GitSnapshot::none(); a git that
/// cannot be run or refuses the repository (cannotLookReason), or a status
/// listing that fails, set `failure` instead of passing for no repository or
/// a clean one.
/// The git calls run side by side on `executor`.
GitSnapshot changes(const std::string& folder, Support::Executor& executor = Support::sharedExecutor());

struct StatusEntry {
    std::string rel;
    std::string status;
    auto operator<=>(const StatusEntry&) const = default;
};

struct LineCounts {
    std::optional<int> added;
    std::optional<int> removed;
    auto operator<=>(const LineCounts&) const = default;
};

/// Output of `status --porcelain=v1 -z` → entries in git's order.
std::vector<StatusEntry> parseStatus(std::string_view output);

/// Output of `diff --numstat -z -M` → path → counts ("-" for binary is absent).
std::map<std::string, LineCounts> parseNumstat(std::string_view output);

// ---- One file: diff and discard -------------------------------------------

enum class DiffLineKind { Header, Hunk, Added, Removed, Context, Note };

struct DiffLine {
    std::string text;
    DiffLineKind kind = DiffLineKind::Context;
    auto operator<=>(const DiffLine&) const = default;
};

/// The unified diff of one file against the last commit (the whole file as
/// added lines when git does not know it). Empty when the file is not in a
/// repository or lies outside the repository's folder. Never throws.
std::string diff(const std::string& file);

/// Lines of a diff text with their kinds, for colouring.
std::vector<DiffLine> classify(std::string_view diffText);

/// "── od linii N · section ──" for a hunk header; the line itself when it
/// holds no new-file range.
std::string hunkLabel(std::string_view hunkLine);

/// The error of restore(); what() is the finished sentence to show.
class RestoreError : public Support::UserError {
public:
    using Support::UserError::UserError;
};

/// Moves one path to the trash, or throws with the system's description.
using TrashFunction = std::function<void(const std::string& path)>;

/// Discards every change of one file: back to the last commit, or, for a file
/// the last commit does not hold, out of the index and into the trash. A
/// symbolic link is handled as the link itself. Throws RestoreError.
void restore(const std::string& file, const TrashFunction& moveToTrash = {});

/// The file's path relative to the root, both resolved; nullopt when the file
/// is not below the root.
std::optional<std::string> relative(const std::string& file, const std::string& root);

/// realpath(3); for a path that does not exist, the resolved parent plus the
/// last component.
std::string realPath(const std::string& path);

} // namespace TalvoCore::Git
