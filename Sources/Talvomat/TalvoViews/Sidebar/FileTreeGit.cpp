/*
 * Reads git's state of a folder and turns it into marks for a tree: a letter for each changed
 * absolute path, plus the branch name. read drives the work: it passes its commands to the runner
 * it was given and hands the status listing to parseStatus, while dirtyFolders works later on the
 * finished map. Nothing is kept between calls, and a failed command leaves its part of the result
 * empty instead of raising an error.
 */
#include "TalvoViews/Sidebar/FileTreeGit.h"

#include "TalvoCore/Git/Git.h"
#include "TalvoCore/Text/Unicode.h"

#include <climits>
#include <cstdlib>

namespace FileTreeGit {

namespace {

// "/a" gives "", and so does a name without a slash; the empty string ends the climb in
// dirtyFolders.
std::string parentOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash);
}

std::string canonical(const std::string& path)
{
    char resolved[PATH_MAX];
    // A path that does not resolve is compared as it was given.
    if (::realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

} // namespace

std::optional<std::string> runGit(const std::vector<std::string>& arguments, const std::string& dir)
{
    // The -c pair has to come before the subcommand, where git takes its global options.
    std::vector<std::string> full{"-c", "core.fsmonitor=false"};
    full.insert(full.end(), arguments.begin(), arguments.end());
    // Raw: the marks are keyed by the names' own bytes, as the listing is.
    TalvoCore::Git::RunOptions options;
    options.timeout = 60.0;
    options.rawOutput = true;
    auto result = TalvoCore::Git::run(full, dir, options);
    if (!result.ok)
        return std::nullopt;
    return std::move(result.out);
}

std::map<std::string, std::string> parseStatus(std::string_view output, const std::string& dir,
                                               const std::string& top, const std::string& prefix)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : TalvoCore::Git::parseStatus(output)) {
        // The tree marks a rename like any other change.
        const std::string letter = entry.status == "R" ? "M" : entry.status;
        std::string key;
        // With dir "/l/sub", top "/r" and prefix "sub/", "sub/a.c" becomes "/l/sub/a.c" and "b.c"
        // becomes "/r/b.c". An empty prefix matches every entry, so all keys then start with dir.
        if (entry.rel.compare(0, prefix.size(), prefix) == 0)
            key = dir + "/" + entry.rel.substr(prefix.size());
        else
            key = top + "/" + entry.rel;
        // An untracked folder is listed as "new/", while the tree's paths carry no final slash.
        if (!key.empty() && key.back() == '/')
            key.pop_back();
        files[key] = letter;
    }
    return files;
}

std::set<std::string> dirtyFolders(const std::map<std::string, std::string>& files, const std::string& root)
{
    std::set<std::string> dirty;
    for (const auto& [path, letter] : files) {
        auto d = parentOf(path);
        while (!d.empty() && d.size() >= root.size()) {
            // A folder already in the set was followed by its own parents when it went in, so the
            // rest of this climb is done.
            if (!dirty.insert(d).second)
                break;
            d = parentOf(d);
        }
    }
    return dirty;
}

Status read(const std::string& dir, const std::string& home, const Runner& runner)
{
    Status status;
    const auto topOutput = runner({"rev-parse", "--show-toplevel"}, dir);
    if (!topOutput)
        return status;
    const auto top = TalvoCore::Text::trimWhitespaceAndNewlines(*topOutput);
    // git prints the top folder resolved; the home folder may be reached
    // through a link, so both sides are compared resolved.
    if (top.empty() || canonical(top) == canonical(home))
        return status;

    // On a detached HEAD git prints nothing here and the branch stays unset. Asked before the
    // listing, so the name survives if the listing fails.
    if (const auto branch = runner({"branch", "--show-current"}, dir)) {
        auto name = TalvoCore::Text::trimWhitespaceAndNewlines(*branch);
        if (!name.empty())
            status.branch = std::move(name);
    }
    const auto prefixOutput = runner({"rev-parse", "--show-prefix"}, dir);
    const auto prefix = prefixOutput ? TalvoCore::Text::trimWhitespaceAndNewlines(*prefixOutput) : std::string();

    const auto listing = runner({"status", "--porcelain=v1", "-z", "--untracked-files=normal"}, dir);
    if (!listing)
        return status;
    status.files = parseStatus(*listing, dir, top, prefix);
    return status;
}

} // namespace FileTreeGit
