/*
 * Works out paths from an environment map and a home folder. The support folder is the base for
 * the socket and the application's settings file, while the user's own Claude folder follows
 * separate variables. Overloads without a home or environment fill in this process's values and
 * hand over to the full ones, so each rule is written once.
 */
#include "TalvoCore/Claude/BridgePaths.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Support/Environment.h"

#include <sys/un.h>

namespace TalvoCore::Claude::BridgePaths {

namespace {

using Support::Environment;

constexpr std::string_view kSocketName = "bridge.sock";

const std::string* lookup(const Environment& environment, std::string_view name)
{
    // Null means unset, which callers tell apart from set but empty. The pointer leads into the
    // map and lasts only as long as that entry.
    auto it = environment.find(name);
    return it == environment.end() ? nullptr : &it->second;
}

} // namespace

std::size_t maxSocketPathLength()
{
    return sizeof(sockaddr_un{}.sun_path) - 1;
}

std::string supportDirectory(const Environment& environment, std::string_view home)
{
    const std::string* dataHome = lookup(environment, "XDG_DATA_HOME");
    // The empty test must come before front(), which is undefined on an empty string. A relative
    // value counts as unset.
    if (dataHome && !dataHome->empty() && dataHome->front() == '/')
        return Files::joinPath(*dataHome, "Talvomat");
    return Files::joinPath(home, ".local/share/Talvomat");
}

std::string supportDirectory()
{
    return supportDirectory(Support::currentEnvironment(), Support::systemHomeDirectory());
}

std::string socketPath(const Environment& environment, std::string_view home)
{
    std::string path = Files::joinPath(supportDirectory(environment, home), kSocketName);
    // The default folder adds 34 bytes to the home path, so with a limit of 107 a home of 73 bytes
    // still fits and one of 74 goes on to the runtime folder.
    if (path.size() <= maxSocketPathLength())
        return path;
    const std::string* runtime = lookup(environment, "XDG_RUNTIME_DIR");
    if (runtime && !runtime->empty() && runtime->front() == '/') {
        std::string fallback = Files::joinPath(Files::joinPath(*runtime, "talvomat"), kSocketName);
        if (fallback.size() <= maxSocketPathLength())
            return fallback;
    }
    // Nothing shorter is safe to use (a shared /tmp folder could be taken over
    // by another user), so the long path stays and binding it reports the error.
    return path;
}

std::string socketPath()
{
    return socketPath(Support::currentEnvironment(), Support::systemHomeDirectory());
}

std::string claudeSettingsURL(const Environment& environment, std::string_view home)
{
    // Stays in the support folder even when the socket has moved to the runtime folder.
    return Files::joinPath(supportDirectory(environment, home), "claude-settings.json");
}

std::string claudeSettingsURL()
{
    return claudeSettingsURL(Support::currentEnvironment(), Support::systemHomeDirectory());
}

std::string claudeConfigDirectory(const Environment& environment, std::string_view systemHome)
{
    if (const std::string* configDir = lookup(environment, "CLAUDE_CONFIG_DIR"); configDir && !configDir->empty())
        return *configDir;
    if (const std::string* home = lookup(environment, "HOME"))
        return Files::joinPath(*home, ".claude");
    return Files::joinPath(systemHome, ".claude");
}

std::string claudeConfigDirectory(const Environment& environment)
{
    // The passwd lookup is only made when neither variable decides.
    const std::string* configDir = lookup(environment, "CLAUDE_CONFIG_DIR");
    // Mirrors the first two branches of the two-argument overload, so the empty home passed here
    // is never read. A change to the order or tests there must be made here too.
    if ((configDir && !configDir->empty()) || lookup(environment, "HOME"))
        return claudeConfigDirectory(environment, std::string_view());
    return claudeConfigDirectory(environment, Support::systemHomeDirectory());
}

std::string userClaudeSettingsURL(const Environment& environment, std::string_view systemHome)
{
    return Files::joinPath(claudeConfigDirectory(environment, systemHome), "settings.json");
}

std::string userClaudeSettingsURL(const Environment& environment)
{
    return Files::joinPath(claudeConfigDirectory(environment), "settings.json");
}

void createPrivateDirectory(const std::string& path)
{
    Files::createDirectories(path, 0700);
}

} // namespace TalvoCore::Claude::BridgePaths
