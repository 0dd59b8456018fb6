/*
 * Sorts a typed source by looking at the disk first and trying the GitHub address second, so a
 * local path that does not exist falls through to the address parser.
 */
#include "Skills/SkillSource.h"

#include "Files/FileIO.h"
#include "Skills/SkillError.h"

namespace TalvoCore::Skills {

namespace {

bool endsWithZip(std::string_view path)
{
    constexpr std::string_view kSuffix = ".zip";
    if (path.size() < kSuffix.size())
        return false;
    const std::string_view end = path.substr(path.size() - kSuffix.size());
    for (std::size_t i = 0; i < kSuffix.size(); ++i) {
        char c = end[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kSuffix[i])
            return false;
    }
    return true;
}

} // namespace

SkillSource classifySource(std::string_view source, std::string_view home)
{
    std::string path(source);
    // Only the tilde is replaced: with home "/h", "~/x.zip" becomes "/h/x.zip", while "~x/y" stays
    // as typed and fails the leading slash test below.
    if (path == "~" || path.starts_with("~/"))
        path = std::string(home) + path.substr(1);
    if (path.starts_with('/') && Files::info(path, true)) {
        if (endsWithZip(path))
            return ZipSource{path};
        return FolderSource{path};
    }
    if (auto github = GitHubSource::parse(source))
        return *github;
    throw SkillError::failed("To nie jest folder, ZIP ani link GitHub.");
}

} // namespace TalvoCore::Skills
