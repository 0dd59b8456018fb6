/*
 * Runs the shell once, then cuts the PATH out of whatever it printed.
 */
#include "TalvoBridge/ShellEnvironment.h"

#include "TalvoCore/Text/Unicode.h"

namespace TalvoBridge::ShellEnvironment {

namespace Process = TalvoCore::Process;

std::optional<std::string> loginPath(const std::string& shell, double timeout,
                                     const std::optional<TalvoCore::Support::Environment>& environment)
{
    Process::Options options;
    // The single quotes leave %s to printf, while the shell expands "$PATH". The markers spelled
    // out here must match `marker`, which extractPath searches for.
    options.arguments = {shell, "-l", "-i", "-c", "printf '__TMPATH__%s__TMPATH__' \"$PATH\""};
    options.environment = environment;
    options.timeout = timeout;
    options.discardStandardError = true;
    options.newSession = true;
    auto result = Process::run(options);
    if (!result.started || result.timedOut)
        return std::nullopt;
    return extractPath(TalvoCore::Text::decodeUtf8Lossy(result.standardOutput));
}

std::optional<std::string> extractPath(std::string_view output)
{
    std::size_t first = output.find(marker);
    if (first == std::string_view::npos)
        return std::nullopt;
    std::size_t start = first + marker.size();
    std::size_t second = output.find(marker, start);
    // For "hi__TMPATH__/bin__TMPATH__" start is 12 and second 16, giving "/bin"; an empty PATH
    // makes second equal start.
    if (second == std::string_view::npos || second == start)
        return std::nullopt;
    return std::string(output.substr(start, second - start));
}

} // namespace TalvoBridge::ShellEnvironment
