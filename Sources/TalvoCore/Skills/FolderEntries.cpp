/*
 * Wraps the POSIX directory and stat calls in one listing and three yes-or-no tests, which share
 * no state.
 */
#include "TalvoCore/Skills/FolderEntries.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace TalvoCore::Skills {

std::optional<std::vector<std::string>> folderEntries(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return std::nullopt;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // readdir() promises no order. The comparison is by bytes, so "B" comes before "a".
    std::sort(names.begin(), names.end());
    return names;
}

bool pathExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isSymbolicLink(const std::string& path)
{
    struct stat st {};
    // lstat() examines the link itself where stat() would follow it. A failed call counts as
    // false.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace TalvoCore::Skills
