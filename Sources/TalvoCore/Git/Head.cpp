/*
 * Finds the HEAD file for a folder by climbing towards the root with plain file calls, and picks
 * the branch name out of HEAD text. headFile returns a path without opening it, so that file may
 * not exist. branchInHead touches no files and works only on the text it is given.
 */
#include "TalvoCore/Git/Head.h"

#include "TalvoCore/Files/FileIO.h"

#include <sys/stat.h>

namespace TalvoCore::Git {

namespace {

// A ".git" file holds one line; anything longer is not git's.
constexpr std::uint64_t kLargestGitFile = 64 * 1024;

std::string withoutLineEnd(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

std::optional<HeadLocation> headFile(const std::string& folder)
{
    std::string dir = folder;
    // "/a/b//" becomes "/a/b", while "/" itself stays, so the stop at the root below still
    // matches.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    while (!dir.empty()) {
        const std::string dotGit = Files::joinPath(dir, ".git");
        struct stat st {};
        if (::stat(dotGit.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                return HeadLocation {dir, Files::joinPath(dotGit, "HEAD")};
            // A regular file without the prefix ends the search with nothing found; other kinds of
            // entry are passed over and the climb goes on.
            if (S_ISREG(st.st_mode)) {
                auto contents = Files::readFile(dotGit, kLargestGitFile);
                constexpr std::string_view kPrefix = "gitdir: ";
                if (!contents || !std::string_view(*contents).starts_with(kPrefix))
                    return std::nullopt;
                std::string target = withoutLineEnd(std::string_view(*contents).substr(kPrefix.size()));
                if (target.empty())
                    return std::nullopt;
                if (target.front() != '/')
                    target = Files::joinPath(dir, target);
                return HeadLocation {dir, Files::joinPath(target, "HEAD")};
            }
        }
        if (dir == "/")
            break;
        dir = Files::parentPath(dir);
    }
    return std::nullopt;
}

std::optional<std::string> branchInHead(std::string_view contents)
{
    constexpr std::string_view kPrefix = "ref: refs/heads/";
    if (!contents.starts_with(kPrefix))
        return std::nullopt;
    std::string name = withoutLineEnd(contents.substr(kPrefix.size()));
    // A line feed still inside means a second line: "a\nb" is refused, while "feature/x\n" gives
    // "feature/x".
    if (name.empty() || name.find('\n') != std::string::npos)
        return std::nullopt;
    return name;
}

} // namespace TalvoCore::Git
