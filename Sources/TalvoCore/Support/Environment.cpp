/*
 * Copies the environment block into a map, asks the passwd database for the home folder and reads
 * the umask from procfs. The first two are done afresh on each call; the umask is kept after the
 * first.
 */
#include "TalvoCore/Support/Environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

extern char** environ;

namespace TalvoCore::Support {

Environment currentEnvironment()
{
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        // Split at the first "=", so "A=b=c" gives "A" and "b=c"; emplace keeps the earlier of two
        // equal names.
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

std::string systemHomeDirectory()
{
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    passwd entry{};
    passwd* result = nullptr;
    int status;
    // ERANGE means the record did not fit: the buffer doubles until it reaches 1 MiB, eight times
    // from 4096.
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

unsigned processUmask()
{
    static const unsigned mask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            // The number follows the six characters of the label and is octal: 0022 reads as 18.
            if (line.rfind("Umask:", 0) == 0)
                return static_cast<unsigned>(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
        return 022u;
    }();
    return mask;
}

} // namespace TalvoCore::Support
