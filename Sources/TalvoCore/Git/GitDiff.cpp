#include "TalvoCore/Git/Git.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Files/Trash.h"
#include "TalvoCore/Text/Split.h"
#include "TalvoCore/Text/Unicode.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <filesystem>
#include <initializer_list>

namespace TalvoCore::Git {

namespace {

// The nearest path at or above `path` that exists, so a deleted file still
// finds its repository.
std::string existingDir(std::string path)
{
    while (!path.empty() && path != "/" && !Files::exists(path))
        path = Files::parentPath(path);
    return path;
}

// A file is named to git by the resolved folder it sits in plus its own name:
// a symbolic link is the link itself, never the file it points to (discarding
// an untracked link must not reset the tracked file behind it).
std::string resolvedKeepingLink(const std::string& file)
{
    std::string name = Files::lastPathComponent(file);
    std::string parent = Files::parentPath(file);
    if (name.empty() || name == "." || name == ".." || name == "/" || parent.empty())
        return realPath(file);
    return Files::joinPath(realPath(parent), name);
}

// Diffs are shown, not kept: more than this is cut with one line that says so.
constexpr std::size_t kDiffLimit = 8u << 20;
// It starts with a backslash, as git's own notes in a diff do, so it is
// classified as a note.
constexpr const char* kDiffCutNote = "\\ Dalsza część różnicy została pominięta: pokazano pierwsze 8 MiB.";

constexpr const char* kSubmoduleRefusal = "To moduł podrzędny git (submodule) — jego zmian nie cofa się stąd. "
                                          "Cofnij zmiany w samym module podrzędnym.";

// Colour and external diff programs from the user's configuration would turn
// the text into something the classification cannot read; diff.relative would
// name the file relative to the folder git runs in.
const std::vector<std::string> kPlainDiff = {"diff", "--no-color", "--no-ext-diff", "--no-relative"};

std::vector<std::string> plainDiff(std::initializer_list<std::string> rest)
{
    std::vector<std::string> arguments = kPlainDiff;
    arguments.insert(arguments.end(), rest);
    return arguments;
}

std::string cappedDiff(const RunResult& result)
{
    if (!result.outputCut)
        return result.out;
    std::size_t lastLineFeed = result.out.rfind('\n');
    std::string text = lastLineFeed == std::string::npos ? std::string() : result.out.substr(0, lastLineFeed + 1);
    return text + kDiffCutNote + "\n";
}

// git reads a whole file before it writes the first line of its diff: for an
// untracked file longer than the shown part, it is given a copy of that part,
// under the same name in a folder of its own, so the text is the same as far
// as it goes and git never holds the rest.
std::optional<std::string> diffOfLongUntrackedFile(const std::string& file, const std::string& rel)
{
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) <= kDiffLimit)
        return std::nullopt;
    auto head = Files::readHead(file, kDiffLimit);
    if (!head)
        return std::nullopt;
    std::string part = std::move(*head);
    if (std::size_t lastLineFeed = part.rfind('\n'); lastLineFeed != std::string::npos)
        part.resize(lastLineFeed + 1);
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary && *temporary == '/' ? temporary : "/tmp") + "/talvo-diff-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return std::nullopt;
    std::string result;
    try {
        std::string copy = Files::joinPath(pattern, rel);
        Files::createDirectories(Files::parentPath(copy), 0700);
        Files::atomicWrite(copy, part, (st.st_mode & 0111) ? 0700 : 0600);
        RunResult cut = runCapped(plainDiff({"--no-index", "--", "/dev/null", rel == "-" ? "./-" : rel}), pattern,
                                  kDiffLimit);
        cut.outputCut = true;
        result = cappedDiff(cut);
    } catch (const Files::FileError&) {
        result.clear();
    }
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    if (result.empty())
        return std::nullopt;
    return result;
}

// An existing folder whose path holds no link: the folder git runs in is
// then the folder the file sits in.
bool isPlainFolder(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return false;
    bool plain = path == resolved;
    std::free(resolved);
    return plain && Files::info(path).value_or(Files::FileInfo {}).isDirectory;
}

// The nearest folder at or above an existing one whose path holds no link.
std::string linkFreeAncestor(std::string path)
{
    while (!path.empty() && path != "/" && realPath(path) != path)
        path = Files::parentPath(path);
    return path;
}

bool knows(const std::string& top, const std::string& rel)
{
    return !run({"ls-files", "-z", "--", literalPathspec(rel)}, top).out.empty()
        || !run({"ls-tree", "-z", "HEAD", "--", literalPathspec(rel)}, top).out.empty();
}

struct Location {
    std::optional<std::string> root; ///< absent: not in a repository
    std::optional<std::string> rel;  ///< absent: the resolved file is not below root
};

// git finds the repository of the folder a path resolves to. A link on the
// way can lead into another repository (a tracked folder replaced by a link
// into it): when the repository holding the link tracks anything at the
// link's place, the path is that repository's, and as it resolves into
// another one, it lies outside its own. git then never runs for it in the
// folder the link leads to. A link to a place its repository does not track
// (a project linked into a home folder kept in git) leads to the repository
// behind it.
Location locate(const std::string& file)
{
    std::string folder = existingDir(Files::parentPath(file));
    Location at;
    at.root = root(folder);
    std::string plain = linkFreeAncestor(folder);
    std::string plainPrefix = plain == "/" ? plain : plain + "/";
    if (plain != folder && file.compare(0, plainPrefix.size(), plainPrefix) == 0) {
        std::string link = file.substr(0, file.find('/', plainPrefix.size()));
        auto holder = root(plain);
        if (holder && holder != at.root && link.size() > holder->size() + 1
            && link.compare(0, holder->size() + 1, *holder + "/") == 0
            && knows(*holder, link.substr(holder->size() + 1))) {
            at.root = holder;
            return at;
        }
    }
    if (at.root)
        at.rel = relative(file, *at.root);
    return at;
}

// The mode of the entry for exactly `rel` in git's listing (ls-tree or
// ls-files --stage, NUL-terminated), or nullopt.
std::optional<std::string> listedMode(const std::string& listing, const std::string& rel)
{
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\0', start);
        if (end == std::string::npos)
            end = listing.size();
        std::string_view record(listing.data() + start, end - start);
        std::size_t tab = record.find('\t');
        if (tab != std::string_view::npos && record.substr(tab + 1) == rel)
            return std::string(record.substr(0, record.find(' ')));
        start = end + 1;
    }
    return std::nullopt;
}

// A listing that names files, as git wrote it: a name that is not UTF-8
// must still compare equal to the name it was asked about.
RunResult listing(const std::vector<std::string>& arguments, const std::string& folder)
{
    RunOptions raw;
    raw.rawOutput = true;
    return run(arguments, folder, raw);
}

constexpr std::string_view kGitlinkMode = "160000";

// The path the index renamed to `rel`: `git mv` (or a deletion and an
// addition git pairs up) leaves the old name deleted in the index, and
// discarding the new name alone would lose the file under both names.
// Renames are looked for over the whole index, as a pathspec naming one side
// would hide the pair.
std::optional<std::string> renamedFrom(const std::string& top, const std::string& rel)
{
    RunResult staged = listing({"diff", "--cached", "--no-relative", "--name-status", "-z", "-M", "HEAD", "--"}, top);
    if (!staged.ok)
        return std::nullopt;
    std::vector<std::string_view> fields = Text::splitNonEmpty(staged.out, '\0');
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::string_view letter = fields[i];
        if (letter.front() != 'R' && letter.front() != 'C') {
            ++i;  // one path follows
            continue;
        }
        if (i + 2 >= fields.size())
            break;
        // A copy leaves its source in place: there is nothing to bring back.
        if (letter.front() == 'R' && fields[i + 2] == rel)
            return std::string(fields[i + 1]);
        i += 2;
    }
    return std::nullopt;
}

std::optional<long long> leadingInteger(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator)
{
    return Text::splitNonEmpty(text, separator);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

} // namespace

std::string realPath(const std::string& path)
{
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        std::string out(resolved);
        std::free(resolved);
        return out;
    }
    std::string parent = Files::parentPath(path);
    if (parent.empty() || parent == path)
        return path;
    return Files::joinPath(realPath(parent), Files::lastPathComponent(path));
}

std::optional<std::string> relative(const std::string& file, const std::string& root)
{
    std::string resolvedFile = resolvedKeepingLink(file);
    std::string prefix = realPath(root);
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    if (resolvedFile.size() <= prefix.size() || !startsWith(resolvedFile, prefix))
        return std::nullopt;
    return resolvedFile.substr(prefix.size());
}

std::string diff(const std::string& file)
{
    // Most often the file sits in a plain folder, git knows it and it has
    // changed: one git call in its folder gives the diff.
    std::string folder = Files::parentPath(file);
    std::string name = Files::lastPathComponent(file);
    bool headIsKnown = false; // the diff against HEAD ran and was empty
    if (!name.empty() && name != "." && name != ".." && name != "/" && isPlainFolder(folder)) {
        RunResult changed = runCapped(plainDiff({"HEAD", "-M", "--", literalPathspec(name)}), folder, kDiffLimit);
        if (changed.outputCut || (changed.ok && !changed.out.empty()))
            return cappedDiff(changed);
        headIsKnown = changed.ok;
    }

    Location at = locate(file);
    if (!at.root || !at.rel)
        return {};
    const std::string& top = *at.root;
    const std::string& rel = *at.rel;

    // After an empty diff against HEAD a path the last commit holds is in
    // the index too (else it would show as deleted): the index alone decides.
    bool tracked = run({"ls-files", "--error-unmatch", "--", literalPathspec(rel)}, top).ok
        || (!headIsKnown && run({"cat-file", "-e", "HEAD:" + rel}, top).ok);
    if (!tracked) {
        if (auto part = diffOfLongUntrackedFile(file, rel))
            return *part;
        // A file named "-" would be read from standard input.
        std::string path = rel == "-" ? "./-" : rel;
        return cappedDiff(runCapped(plainDiff({"--no-index", "--", "/dev/null", path}), top, kDiffLimit));
    }
    if (headIsKnown)
        return {};
    if (run({"rev-parse", "--verify", "-q", "HEAD"}, top).ok)
        return cappedDiff(runCapped(plainDiff({"HEAD", "-M", "--", literalPathspec(rel)}), top, kDiffLimit));
    return cappedDiff(runCapped(plainDiff({"--cached", "--", literalPathspec(rel)}), top, kDiffLimit));
}

std::vector<DiffLine> classify(std::string_view diffText)
{
    std::vector<DiffLine> lines;
    bool header = true;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = diffText.find('\n', start);
        std::string_view line = diffText.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        DiffLineKind kind;
        if (startsWith(line, "diff ")) {
            kind = DiffLineKind::Header;
            header = true;
        } else if (startsWith(line, "@@")) {
            kind = DiffLineKind::Hunk;
            header = false;
        } else if (header) {
            kind = DiffLineKind::Header;
        } else if (startsWith(line, "+")) {
            kind = DiffLineKind::Added;
        } else if (startsWith(line, "-")) {
            kind = DiffLineKind::Removed;
        } else if (startsWith(line, "\\")) {
            kind = DiffLineKind::Note;
        } else {
            kind = DiffLineKind::Context;
        }
        lines.push_back({std::string(line), kind});
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

std::string hunkLabel(std::string_view hunkLine)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = hunkLine.find("@@", start);
        if (at == std::string_view::npos) {
            pieces.push_back(hunkLine.substr(start));
            break;
        }
        pieces.push_back(hunkLine.substr(start, at - start));
        start = at + 2;
    }
    std::string_view range = pieces.size() > 1 ? pieces[1] : std::string_view();
    std::string section = pieces.size() > 2 ? Text::trimSpacesAndTabs(pieces[2]) : std::string();

    std::optional<long long> line;
    for (std::string_view word : splitDroppingEmpty(range, ' ')) {
        if (word.front() != '+')
            continue;
        auto numbers = splitDroppingEmpty(word.substr(1), ',');
        if (!numbers.empty())
            line = leadingInteger(numbers.front());
        break;
    }
    if (!line)
        return std::string(hunkLine);

    std::string label = "── od linii " + std::to_string(*line < 1 ? 1 : *line);
    if (!section.empty())
        label += " · " + section;
    return label + " ──";
}

void restore(const std::string& file, const TrashFunction& moveToTrash)
{
    Location at = locate(file);
    if (!at.root) {
        if (auto reason = unavailableReason())
            throw RestoreError(*reason);
        throw RestoreError("Plik nie leży w repozytorium git.");
    }
    if (!at.rel)
        throw RestoreError("Plik leży poza repozytorium projektu.");
    const std::string& top = *at.root;
    const std::string& rel = *at.rel;

    auto committed = listedMode(listing({"ls-tree", "-z", "HEAD", "--", literalPathspec(rel)}, top).out, rel);
    auto staged = listedMode(listing({"ls-files", "--stage", "-z", "--", literalPathspec(rel)}, top).out, rel);
    // A submodule's checkout holds its own commits and work: it is never
    // trashed or reset from here.
    if (committed == kGitlinkMode || staged == kGitlinkMode)
        throw RestoreError(kSubmoduleRefusal);

    if (!committed) {
        if (auto source = staged ? renamedFrom(top, rel) : std::nullopt) {
            // The old name comes back first: until the new one is in the
            // trash, a failure on the way leaves the content under a name.
            // An untracked file now at the old name would be overwritten.
            const std::string old = Files::joinPath(top, *source);
            if (Files::info(old, false))
                throw RestoreError("Pod dawną nazwą „" + *source + "” leży już inny plik. Przenieś go albo usuń, "
                                   "a potem cofnij zmianę nazwy.");
            RunResult back = run({"restore", "--source=HEAD", "--staged", "--worktree", "--", literalPathspec(*source)}, top);
            if (!back.ok)
                throw RestoreError(back.err.empty() ? "git restore się nie udał." : back.err);
        }
        // The file goes to the trash before it leaves the index: git refuses
        // to unstage a file whose staged and working contents differ while
        // the file is there, and a failed move then leaves everything as it was.
        bool trashed = false;
        if (Files::info(file, false)) {
            try {
                if (moveToTrash)
                    moveToTrash(file);
                else
                    Files::moveToTrash(file);
            } catch (const Support::UserError& error) {
                throw RestoreError(error.what());
            }
            trashed = true;
        }
        if (!staged)
            return;
        RunResult unstaged = run({"rm", "--cached", "-q", "--", literalPathspec(rel)}, top);
        if (unstaged.ok)
            return;
        std::string why = unstaged.err.empty() ? "git rm się nie udał.\n" : unstaged.err;
        if (trashed)
            throw RestoreError("Plik jest już w koszu, ale git nie wyjął go z indeksu:\n" + why);
        throw RestoreError(why);
    }

    RunResult restored = run({"restore", "--source=HEAD", "--staged", "--worktree", "--", literalPathspec(rel)}, top);
    if (!restored.ok)
        throw RestoreError(restored.err.empty() ? "git restore się nie udał." : restored.err);
}

} // namespace TalvoCore::Git
