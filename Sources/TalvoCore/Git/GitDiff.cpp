#include "Git/Git.h"

#include "Files/FileIO.h"
#include "Files/Trash.h"
#include "Text/Unicode.h"

#include <charconv>
#include <climits>
#include <cstdlib>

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

std::optional<std::string> rootOfFile(const std::string& file)
{
    return root(existingDir(Files::parentPath(file)));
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
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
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
    auto top = rootOfFile(file);
    if (!top)
        return {};
    auto rel = relative(file, *top);
    if (!rel)
        return {};

    bool tracked = run({"ls-files", "--error-unmatch", "--", *rel}, *top).ok
        || run({"cat-file", "-e", "HEAD:" + *rel}, *top).ok;
    // Colour and external diff programs from the user's configuration would
    // turn the text into something the classification cannot read.
    if (!tracked)
        return run({"diff", "--no-color", "--no-ext-diff", "--no-index", "--", "/dev/null", *rel}, *top).out;
    if (run({"rev-parse", "--verify", "-q", "HEAD"}, *top).ok)
        return run({"diff", "--no-color", "--no-ext-diff", "HEAD", "-M", "--", *rel}, *top).out;
    return run({"diff", "--no-color", "--no-ext-diff", "--cached", "--", *rel}, *top).out;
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
    auto top = rootOfFile(file);
    if (!top) {
        if (auto reason = unavailableReason())
            throw RestoreError(*reason);
        throw RestoreError("Plik nie leży w repozytorium git.");
    }
    auto rel = relative(file, *top);
    if (!rel)
        throw RestoreError("Plik leży poza repozytorium projektu.");

    if (!run({"cat-file", "-e", "HEAD:" + *rel}, *top).ok) {
        // The file goes to the trash before it leaves the index: git refuses
        // to unstage a file whose staged and working contents differ while
        // the file is there, and a failed move then leaves everything as it was.
        if (Files::info(file, false)) {
            try {
                if (moveToTrash)
                    moveToTrash(file);
                else
                    Files::moveToTrash(file);
            } catch (const Support::UserError& error) {
                throw RestoreError(error.what());
            }
        }
        run({"rm", "--cached", "-q", "--", *rel}, *top);
        return;
    }

    RunResult restored = run({"restore", "--source=HEAD", "--staged", "--worktree", "--", *rel}, *top);
    if (!restored.ok)
        throw RestoreError(restored.err.empty() ? "git restore się nie udał." : restored.err);
}

} // namespace TalvoCore::Git
