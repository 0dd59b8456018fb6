#include "Support/HomeFolder.h"

#include "Support/Environment.h"

#include <mutex>

namespace TalvoCore::Support {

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
    return Support::systemHomeDirectory();
}

void setHomeFolder(std::optional<std::string> folder)
{
    auto& override = homeOverride();
    std::lock_guard lock(override.mutex);
    override.folder = std::move(folder);
}

} // namespace TalvoCore::Support
