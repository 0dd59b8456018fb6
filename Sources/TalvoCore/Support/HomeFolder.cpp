/*
 * Answers both home-folder questions from one process-wide override while it is set, and otherwise
 * from the system or $HOME.
 */
#include "TalvoCore/Support/HomeFolder.h"

#include "TalvoCore/Support/Environment.h"

#include <cstdlib>
#include <mutex>

namespace TalvoCore::Support {

namespace {

struct Override {
    std::mutex mutex;
    std::optional<std::string> folder;
};

// Built on first use, so static initialisers in other files can call it too.
Override& homeOverride()
{
    static Override value;
    return value;
}

std::optional<std::string> overridden()
{
    auto& override = homeOverride();
    std::lock_guard lock(override.mutex);
    // The copy is made before the lock is released, so a concurrent setHomeFolder() cannot change
    // it.
    return override.folder;
}

} // namespace

std::string homeFolder()
{
    if (auto folder = overridden())
        return *folder;
    return Support::systemHomeDirectory();
}

std::string userHomeFolder()
{
    if (auto folder = overridden())
        return *folder;
    const char* home = std::getenv("HOME");
    // An unset, empty or relative HOME falls through to the system's answer.
    if (home && home[0] == '/')
        return home;
    return Support::systemHomeDirectory();
}

void setHomeFolder(std::optional<std::string> folder)
{
    auto& override = homeOverride();
    std::lock_guard lock(override.mutex);
    override.folder = std::move(folder);
}

} // namespace TalvoCore::Support
