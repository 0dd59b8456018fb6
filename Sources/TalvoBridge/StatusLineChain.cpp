/*
 * Turns the status-line JSON into the text to print. render looks for a command with userCommand,
 * passes it the JSON through run, and uses fallback when either step yields nothing. Nothing is
 * kept between calls, so an edited settings file counts at the next one. The guard variable links
 * two processes: run sets it for the command it starts, and render looks for it in the environment
 * it is given.
 */
#include "TalvoBridge/StatusLineChain.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Process/Process.h"
#include "TalvoCore/Text/Unicode.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace TalvoBridge::StatusLineChain {

namespace Json = TalvoCore::Json;
namespace Files = TalvoCore::Files;
namespace Process = TalvoCore::Process;

namespace {

// A settings file is a few kilobytes; anything far larger is not one.
constexpr std::uint64_t kMaxSettingsBytes = 16u << 20;
// A status line is one line; output past this is dropped.
constexpr std::size_t kMaxOutputBytes = 1u << 20;

} // namespace

std::vector<std::string> settingsURLs(const std::optional<std::string>& projectDir, const std::string& userSettings)
{
    std::vector<std::string> urls;
    if (projectDir && !projectDir->empty()) {
        // The order is the precedence, since the search stops at the first file with a command:
        // local project settings win over shared ones, and both over the user's.
        std::string claudeFolder = Files::joinPath(*projectDir, ".claude");
        urls.push_back(Files::joinPath(claudeFolder, "settings.local.json"));
        urls.push_back(Files::joinPath(claudeFolder, "settings.json"));
    }
    urls.push_back(userSettings);
    return urls;
}

std::optional<std::string> userCommand(const std::string& settingsURL)
{
    auto bytes = Files::readFile(settingsURL, kMaxSettingsBytes);
    if (!bytes)
        return std::nullopt;
    auto settings = Json::parseObject(*bytes);
    if (!settings)
        return std::nullopt;
    const Json::Value* statusLine = Json::object(*settings, "statusLine");
    auto command = statusLine ? Json::string(*statusLine, "command") : std::nullopt;
    // Trimming serves only the test for blanks; the shell gets the command as written.
    if (!command || TalvoCore::Text::trimSpacesAndTabs(*command).empty())
        return std::nullopt;
    // A match anywhere in the text counts, also inside a path or a longer pipeline. The file then
    // passes for one without a command, and the search goes on to the next.
    if (command->find("talvomat-hook") != std::string::npos)
        return std::nullopt;
    return command;
}

std::optional<std::string> userCommand(const std::vector<std::string>& settingsURLs)
{
    for (const auto& url : settingsURLs)
        if (auto command = userCommand(url))
            return command;
    return std::nullopt;
}

std::string render(std::string_view input, const std::vector<std::string>& settingsURLs,
                   const TalvoCore::Support::Environment& environment)
{
    // Presence alone decides, whatever the value, and it is tested before any file is read.
    if (environment.find(kGuardVariable) != environment.end())
        return fallback(input);
    auto command = userCommand(settingsURLs);
    if (!command)
        return fallback(input);
    auto output = run(*command, input, kTimeLimit);
    // An empty output is still an answer and is printed as such; only nullopt leads to the
    // fallback.
    return output ? *output : fallback(input);
}

std::string render(std::string_view input, const std::string& settingsURL, const TalvoCore::Support::Environment& environment)
{
    return render(input, std::vector<std::string> {settingsURL}, environment);
}

std::optional<std::string> run(const std::string& command, std::string_view input, double timeout)
{
    Process::Options options;
    options.arguments = {"/bin/sh", "-c", command};
    // The guard goes into the options' environment, not into this process's own.
    options.environment = TalvoCore::Support::currentEnvironment();
    (*options.environment)[kGuardVariable] = "1";
    options.input.assign(input.data(), input.size());
    options.timeout = timeout;
    options.outputLimit = kMaxOutputBytes;
    options.discardStandardError = true;
    auto result = Process::run(options);
    // The exit status is not looked at: a command that prints and then fails still has its output
    // shown.
    if (!result.started || result.timedOut)
        return std::nullopt;
    return TalvoCore::Text::decodeUtf8Lossy(result.standardOutput);
}

std::string drain(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string bytes;
    char piece[65536];
    for (;;) {
        ssize_t n = ::read(fd, piece, sizeof piece);
        if (n > 0) {
            bytes.append(piece, static_cast<std::size_t>(n));
            continue;
        }
        // An interrupted read is tried again. End of file, nothing waiting and any other error all
        // end the loop with the bytes gathered so far.
        if (n < 0 && errno == EINTR)
            continue;
        return bytes;
    }
}

std::string fallback(std::string_view statusLineJSON)
{
    auto input = Json::parseObject(statusLineJSON);
    if (!input)
        return "Talvomat";
    std::vector<std::string> parts;
    const Json::Value* model = Json::object(*input, "model");
    if (auto name = model ? Json::string(*model, "display_name") : std::nullopt)
        parts.push_back(*name);
    const Json::Value* workspace = Json::object(*input, "workspace");
    if (auto folder = workspace ? Json::string(*workspace, "current_dir") : std::nullopt)
        parts.push_back(Files::lastPathComponent(*folder));
    if (parts.empty())
        return "Talvomat";
    // A display_name of "Opus" and a current_dir of "/home/me/app" give "Opus · app".
    return parts.size() == 1 ? parts[0] : parts[0] + " · " + parts[1];
}

} // namespace TalvoBridge::StatusLineChain
