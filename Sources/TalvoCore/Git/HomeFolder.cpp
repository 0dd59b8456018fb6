/*
 * Gives the current user's home folder from the system's user database unless setHomeFolder has
 * put another in its place, with one mutex guarding that shared value.
 */
#include "Git/HomeFolder.h"

#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace TalvoCore::Git {

namespace {

struct Override {
    std::mutex mutex;
    std::optional<std::string> folder;
};

Override& homeOverride()
{
    static Override value;
    return value;
}

} // namespace

std::string homeFolder()
{
    {
        auto& override = homeOverride();
        std::lock_guard lock(override.mutex);
        if (override.folder)
            return *override.folder;
    }
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // A user without an entry gives 0 with found null. pw_dir points into buffer, so the returned
    // string copies it before buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

void setHomeFolder(std::optional<std::string> folder)
{
    auto& override = homeOverride();
    std::lock_guard lock(override.mutex);
    override.folder = std::move(folder);
}

} // namespace TalvoCore::Git
