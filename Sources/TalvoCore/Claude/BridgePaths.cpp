#include "Claude/BridgePaths.h"

#include "Files/FileIO.h"

#include <pwd.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace TalvoCore::Claude::BridgePaths {

namespace {

constexpr std::string_view kSocketName = "bridge.sock";

const std::string* lookup(const Environment& environment, std::string_view name)
{
    auto it = environment.find(name);
    return it == environment.end() ? nullptr : &it->second;
}

} // namespace

std::size_t maxSocketPathLength()
{
    return sizeof(sockaddr_un{}.sun_path) - 1;
}

std::string systemHomeDirectory()
{
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    passwd entry{};
    passwd* result = nullptr;
    int status;
    while ((status = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result)) == ERANGE
           && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (status == 0 && result && result->pw_dir && result->pw_dir[0] != '\0')
        return result->pw_dir;
    // A user without a passwd entry (some containers) still has a usable HOME.
    if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
        return home;
    return "/";
}

Environment processEnvironment()
{
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

std::string supportDirectory(const Environment& environment, std::string_view home)
{
    const std::string* dataHome = lookup(environment, "XDG_DATA_HOME");
    if (dataHome && !dataHome->empty() && dataHome->front() == '/')
        return Files::joinPath(*dataHome, "Talvomat");
    return Files::joinPath(home, ".local/share/Talvomat");
}

std::string supportDirectory()
{
    return supportDirectory(processEnvironment(), systemHomeDirectory());
}

std::string socketPath(const Environment& environment, std::string_view home)
{
    std::string path = Files::joinPath(supportDirectory(environment, home), kSocketName);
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
    return socketPath(processEnvironment(), systemHomeDirectory());
}

std::string claudeSettingsURL(const Environment& environment, std::string_view home)
{
    return Files::joinPath(supportDirectory(environment, home), "claude-settings.json");
}

std::string claudeSettingsURL()
{
    return claudeSettingsURL(processEnvironment(), systemHomeDirectory());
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
    if ((configDir && !configDir->empty()) || lookup(environment, "HOME"))
        return claudeConfigDirectory(environment, std::string_view());
    return claudeConfigDirectory(environment, systemHomeDirectory());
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
