#include "TalvoCore/Git/Worktree.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Git/Git.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoCore/Text/Unicode.h"

#include <charconv>
#include <dirent.h>
#include <memory>
#include <optional>
#include <string_view>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unistd.h>

namespace TalvoCore::Git::Worktree {

namespace {

constexpr std::size_t kSlugLength = 40;
// Submodules within submodules: deeper than this is taken as unsaved work.
constexpr int kDeepestSubmodule = 8;

[[noreturn]] void failGit(std::string text) { throw WorktreeError(WorktreeError::Git{std::move(text)}); }

// For git's error texts, shown as sentences.
std::string trimmed(const std::string& text) { return Text::trimWhitespaceAndNewlines(text); }

// For values git prints (branch names, commit ids, counts): only the line
// feed that ends them goes.
std::string printed(const Git::RunResult& result) { return Git::withoutFinalLineFeed(result.out); }

bool isLetterOrNumber(UChar32 c)
{
    switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

// Each user-perceived character stays whole or becomes one "-", judged by
// its first code point: a letter keeps its spacing marks.
std::string dashedOutsideLettersAndNumbers(const std::string& text)
{
    icu::UnicodeString unicode = Text::toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return text;
    characters->setText(unicode);
    icu::UnicodeString out;
    int32_t start = characters->first();
    for (int32_t end = characters->next(); end != icu::BreakIterator::DONE; start = end, end = characters->next()) {
        if (isLetterOrNumber(unicode.char32At(start)))
            out.append(unicode, start, end - start);
        else
            out.append(UChar32('-'));
    }
    return Text::toUtf8(out);
}

std::string joinedNonEmptyDashPieces(const std::string& text)
{
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('-', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start) {
            if (!out.empty())
                out += '-';
            out.append(text, start, end - start);
        }
        start = end + 1;
    }
    return out;
}

bool candidateTaken(const std::string& container, const std::string& candidate, const std::string& root)
{
    return Files::exists(Files::joinPath(container, candidate))
        || Git::run({"rev-parse", "--verify", "-q", "refs/heads/talvo/" + candidate}, root).ok;
}

std::string errorOrOutput(const Git::RunResult& result) { return result.err.empty() ? result.out : result.err; }

// The container goes once its last copy is gone; anything else in it keeps it.
void removeIfEmpty(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    bool empty = true;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    if (empty)
        ::rmdir(folder.c_str());
}

Git::RunOptions insideCopyOf(const std::string& repo)
{
    Git::RunOptions options;
    options.alsoTrusted = repo;
    return options;
}

[[noreturn]] void failUnchecked(const Git::RunResult& result)
{
    std::string why = trimmed(result.err);
    failGit("Nie udało się sprawdzić, czy kopia ma niezapisane zmiany" + (why.empty() ? "." : ": " + why)
            + " Kopia nie została usunięta.");
}

// The first file of `folder` (a copy, or a submodule in it) that `git status`
// with its submodules looked into would list, or nullopt when it lists
// none; throws when git cannot tell. Every call runs in the folder it looks
// at, with the repository's trust as well as the folder's, so nothing that
// folder's configuration names runs before trust.
std::optional<std::string> unsavedWithoutPrograms(const std::string& folder, const std::string& repo, int depth = 0)
{
    Git::RunOptions options = insideCopyOf(repo);
    options.rawOutput = true;
    Git::RunResult status = Git::run({"status", "--porcelain=v1", "-z", "--untracked-files=all"}, folder, options);
    if (!status.ok)
        failUnchecked(status);
    if (!status.out.empty()) {
        std::string first = status.out.substr(0, status.out.find('\0'));
        return Text::decodeUtf8Lossy(first.size() > 3 ? first.substr(3) : first);
    }
    // Submodules checked out in the copy: their own changes count too.
    Git::RunResult listed = Git::run({"ls-files", "--stage", "-z"}, folder, options);
    if (!listed.ok)
        failUnchecked(listed);
    std::size_t start = 0;
    while (start < listed.out.size()) {
        std::size_t end = listed.out.find('\0', start);
        if (end == std::string::npos)
            end = listed.out.size();
        std::string_view record(listed.out.data() + start, end - start);
        start = end + 1;
        std::size_t tab = record.find('\t');
        if (!record.starts_with("160000 ") || tab == std::string_view::npos)
            continue;
        std::string inner = Files::joinPath(folder, std::string(record.substr(tab + 1)));
        if (!Files::exists(Files::joinPath(inner, ".git")))
            continue;
        if (depth >= kDeepestSubmodule)
            return Text::decodeUtf8Lossy(std::string(record.substr(tab + 1)));
        if (auto unsaved = unsavedWithoutPrograms(inner, repo, depth + 1))
            return Text::decodeUtf8Lossy(std::string(record.substr(tab + 1))) + "/" + *unsaved;
    }
    return std::nullopt;
}

} // namespace

std::string slug(const std::string& name)
{
    // Folding again after lower-casing: some capitals lower-case to a letter
    // with a combining mark (İ → i̇).
    std::string folded = Text::removingDiacritics(Text::lowercased(Text::searchFold(name)));
    std::string joined = joinedNonEmptyDashPieces(dashedOutsideLettersAndNumbers(folded));
    std::string cut = Text::prefixCharacters(joined, kSlugLength);
    return cut.empty() ? "sesja" : cut;
}

Git::WorktreeRef reference(const WorktreeInfo& copy) { return {copy.repo, copy.branch, copy.base}; }

WorktreeInfo info(const Git::WorktreeRef& reference, const std::string& path)
{
    return {path, reference.branch, reference.base, reference.repo};
}

WorktreeInfo create(const std::string& folder, const std::string& name)
{
    const Git::RootLookup lookup = Git::lookUpRoot(folder);
    const std::optional<std::string>& root = lookup.root;
    if (!root) {
        if (lookup.failure)
            failGit(*lookup.failure);
        throw WorktreeError(WorktreeError::NotRepo{});
    }
    if (*root == Support::homeFolder())
        throw WorktreeError(WorktreeError::NotRepo{});
    if (!Git::run({"rev-parse", "--verify", "-q", "HEAD"}, *root).ok)
        throw WorktreeError(WorktreeError::NoCommits{});

    std::string base = printed(Git::run({"branch", "--show-current"}, *root));
    if (base.empty())
        base = printed(Git::run({"rev-parse", "HEAD"}, *root));

    std::string container = Files::joinPath(Files::parentPath(*root), Files::lastPathComponent(*root) + "-sesje");
    std::string wanted = slug(name);
    std::string candidate = wanted;
    for (int number = 2; candidateTaken(container, candidate, *root); ++number)
        candidate = wanted + "-" + std::to_string(number);

    Files::createDirectories(container);
    std::string path = Files::joinPath(container, candidate);
    std::string branch = "talvo/" + candidate;
    // A repository can define filters in files it includes only for its
    // linked worktrees or for branches named like the copy's ("includeIf
    // gitdir:…/worktrees/…", "onbranch:talvo/…"): a call in the main folder
    // never sees them, so git's own checkout of the copy would run them.
    // Before trust the copy is made empty and filled by a call inside it,
    // where they are seen and switched off with the rest.
    const bool trusted = Git::isTrusted(*root);
    std::vector<std::string> add = {"worktree", "add"};
    if (!trusted)
        add.push_back("--no-checkout");
    add.insert(add.end(), {"-b", branch, path, base});
    Git::RunResult added = Git::run(add, *root);
    if (!added.ok)
        failGit(added.err.empty() ? "git worktree add się nie udał." : added.err);
    if (!trusted) {
        Git::RunResult filled = Git::run({"reset", "--hard", "-q"}, path, insideCopyOf(*root));
        if (!filled.ok) {
            // A copy without its files is no use: it goes, as git's own
            // worktree add drops a copy whose checkout failed.
            Git::run({"worktree", "remove", "--force", path}, *root);
            Git::run({"worktree", "prune"}, *root);
            Git::run({"branch", "-D", branch}, *root);
            removeIfEmpty(container);
            failGit(trimmed(filled.err).empty() ? "Nie udało się wypełnić kopii plikami repozytorium." : trimmed(filled.err));
        }
    }
    return {path, branch, base, *root};
}

bool isClean(const std::string& folder)
{
    Git::RunResult status = Git::run({"status", "--porcelain"}, folder);
    return status.ok && trimmed(status.out).empty();
}

int commitsAhead(const WorktreeInfo& copy)
{
    try {
        return commitsAheadChecked(copy);
    } catch (const WorktreeError&) {
        return 0;
    }
}

int commitsAheadChecked(const WorktreeInfo& copy)
{
    Git::RunResult count = Git::run({"rev-list", "--count", copy.base + ".." + copy.branch}, copy.repo);
    std::string text = printed(count);
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (!count.ok || text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        std::string why = trimmed(count.err);
        failGit(why.empty() ? "Nie udało się policzyć commitów kopii." : why);
    }
    return value;
}

void commitAll(const std::string& folder, const std::string& message)
{
    Git::RunResult status = Git::run({"status", "--porcelain"}, folder);
    if (status.ok && trimmed(status.out).empty())
        return;
    Git::RunResult added = Git::run({"add", "-A"}, folder);
    if (!added.ok)
        failGit(errorOrOutput(added));
    Git::RunResult committed = Git::run({"commit", "-q", "-m", message}, folder);
    if (!committed.ok)
        failGit(errorOrOutput(committed));
}

void merge(const WorktreeInfo& copy, const std::string& message)
{
    std::string current = printed(Git::run({"branch", "--show-current"}, copy.repo));
    if (current != copy.base)
        failGit("W głównym folderze jest teraz gałąź „" + current + "”, a kopia wyszła z „" + copy.base
                + "”. Przełącz główny folder z powrotem na „" + copy.base + "”.");

    // A merge the user left unfinished is theirs: git refuses ours, and an
    // abort would throw away their resolutions.
    bool userMergeInProgress = Git::run({"rev-parse", "-q", "--verify", "MERGE_HEAD"}, copy.repo).ok;

    Git::RunResult merged = Git::run({"merge", "--no-ff", "-m", message, copy.branch}, copy.repo);
    if (merged.ok)
        return;
    std::string combined = merged.out + merged.err;
    if (combined.find("would be overwritten") != std::string::npos)
        throw WorktreeError(WorktreeError::MainDirty{trimmed(merged.err)});
    // git refused to start (unmerged files of the user's, say from a stash
    // that did not apply cleanly): nothing was merged, and the files git
    // lists as unmerged are the user's, not ours. git's refusal says why.
    bool oursInProgress = !userMergeInProgress
        && Git::run({"rev-parse", "-q", "--verify", "MERGE_HEAD"}, copy.repo).ok;
    if (!oursInProgress)
        failGit(trimmed(combined));

    // -z: names come unquoted, whatever bytes they hold.
    std::vector<std::string> conflicted;
    std::string names = Git::run({"diff", "--name-only", "--diff-filter=U", "-z"}, copy.repo).out;
    std::size_t start = 0;
    while (start < names.size()) {
        std::size_t end = names.find('\0', start);
        if (end == std::string::npos)
            end = names.size();
        if (end > start)
            conflicted.emplace_back(names, start, end - start);
        start = end + 1;
    }
    Git::run({"merge", "--abort"}, copy.repo);
    if (!conflicted.empty())
        throw WorktreeError(WorktreeError::Conflict{std::move(conflicted)});
    failGit(trimmed(combined));
}

void remove(const WorktreeInfo& copy, bool force)
{
    std::vector<std::string> arguments = {"worktree", "remove"};
    // git checks that a copy is clean with a status inside it, under the
    // overrides worked out for the main folder, and looks into its
    // submodules under their own configuration. Before trust that check is
    // made here instead, each call in the folder it looks at.
    bool checkedHere = !force && Files::exists(copy.path) && !Git::isTrusted(copy.repo);
    if (checkedHere) {
        if (auto unsaved = unsavedWithoutPrograms(copy.path, copy.repo))
            failGit("Kopia ma niezapisane zmiany (" + *unsaved + ") — nie została usunięta.");
    }
    if (force || checkedHere)
        arguments.push_back("--force");
    arguments.push_back(copy.path);
    Git::RunResult removed = Git::run(arguments, copy.repo);
    if (!removed.ok && Files::exists(copy.path))
        failGit(removed.err.empty() ? "Nie udało się usunąć kopii." : removed.err);

    Git::run({"worktree", "prune"}, copy.repo);
    Git::RunResult branch = Git::run({"branch", force ? "-D" : "-d", copy.branch}, copy.repo);
    if (!branch.ok)
        failGit(branch.err.empty() ? "Nie udało się usunąć gałęzi " + copy.branch + "." : branch.err);

    removeIfEmpty(Files::parentPath(copy.path));
}

int commitAndMerge(const WorktreeInfo& copy, const std::string& commitMessage, const std::string& mergeMessage)
{
    commitAll(copy.path, commitMessage);
    int ahead = commitsAheadChecked(copy);
    if (ahead > 0)
        merge(copy, mergeMessage);
    return ahead;
}

} // namespace TalvoCore::Git::Worktree
