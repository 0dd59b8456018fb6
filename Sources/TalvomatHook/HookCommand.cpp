/*
 * Handles one hook call: reads standard input, translates it into a bridge message and delivers
 * that to a socket. The first argument picks the mode; the event mode needs a session from the
 * environment, while the status line mode also prints a rendered line to standard output. Input
 * that does not translate is dropped without a word, and run returns 0 on every path.
 */
#include "TalvomatHook/HookCommand.h"

#include "TalvoBridge/HookDelivery.h"
#include "TalvoBridge/StatusLineChain.h"

#include "TalvoCore/Claude/BridgeSpool.h"
#include "TalvoCore/Claude/HookTranslator.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Support/Time.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace TalvomatHook {

namespace BridgePaths = TalvoCore::Claude::BridgePaths;
namespace BridgeSpool = TalvoCore::Claude::BridgeSpool;
namespace HookTranslator = TalvoCore::Claude::HookTranslator;
namespace Json = TalvoCore::Json;

namespace {

// Claude Code writes a lone surrogate of a JavaScript string as an escape
// the JSON reader rejects; only when the input does not translate is it read
// again with those escapes replaced, so the common case costs nothing.
template <typename Translate>
auto translated(std::string_view input, Translate translate)
{
    auto message = translate(input);
    if (!message)
        if (auto repaired = Json::replacingLoneSurrogates(input))
            message = translate(*repaired);
    // Still empty when both attempts failed; the callers then deliver nothing.
    return message;
}

void deliver(TalvoCore::Claude::BridgeMessage message, const Environment& environment, std::uint64_t made)
{
    TalvoBridge::HookDelivery::deliver(std::move(message), socketPath(environment), made, kSendTimeoutMs);
}

void runEvent(const Environment& environment, std::string_view input, double now, std::uint64_t made)
{
    auto session = environment.find("TALVOMAT_SESSION");
    // The session comes from the environment, not from the input; without it nothing is sent.
    if (session == environment.end())
        return;
    auto message = translated(input, [&](std::string_view json) {
        return HookTranslator::message(json, session->second, now);
    });
    if (message)
        deliver(std::move(*message), environment, made);
}

void runStatusLine(const Environment& environment, std::string_view input, double now, std::uint64_t made)
{
    auto usage = translated(input, [now](std::string_view json) { return HookTranslator::usage(json, now); });
    // Delivery and rendering are independent: input that yields no usage still gets its line
    // printed.
    if (usage)
        deliver(std::move(*usage), environment, made);
    auto settings = TalvoBridge::StatusLineChain::settingsURLs(projectFolder(input),
                                                               BridgePaths::userClaudeSettingsURL(environment));
    std::string line = TalvoBridge::StatusLineChain::render(input, settings, TalvoCore::Support::currentEnvironment());
    writeAll(STDOUT_FILENO, line);
}

} // namespace

int run(int argc, char** argv)
{
    std::string_view mode = argc > 1 && argv[1] ? argv[1] : "";
    bool event = mode == "event";
    // An unknown or missing mode leaves before standard input is touched.
    if (!event && mode != "statusline")
        return 0;
    Environment environment = TalvoCore::Support::currentEnvironment();
    // Both times are taken before readAll, which can block until the writer closes its end.
    double now = TalvoCore::Support::Time::now();
    // When the run started, on the clock that orders a session's messages.
    const std::uint64_t made = BridgeSpool::madeNow();
    std::string input = readAll(STDIN_FILENO);
    if (event)
        runEvent(environment, input, now, made);
    else
        runStatusLine(environment, input, now, made);
    return 0;
}

std::string socketPath(const Environment& environment)
{
    // A variable that is set wins even when its value is empty.
    if (auto it = environment.find("TALVOMAT_SOCKET"); it != environment.end())
        return it->second;
    return BridgePaths::socketPath(environment, TalvoCore::Support::systemHomeDirectory());
}

std::optional<std::string> projectFolder(std::string_view statusLineJSON)
{
    auto input = Json::parseObject(statusLineJSON);
    const Json::Value* workspace = input ? Json::object(*input, "workspace") : nullptr;
    if (!workspace)
        return std::nullopt;
    // The key's presence decides: a workspace that has project_dir is not answered from
    // current_dir, whatever the value holds.
    return Json::string(*workspace, workspace->contains("project_dir") ? "project_dir" : "current_dir");
}

std::string readAll(int fd)
{
    std::string bytes;
    // Input from a file (the benchmarks, a redirected test) comes in one go.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        bytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), kMaxInputBytes));
    char piece[65536];
    for (;;) {
        ssize_t n = ::read(fd, piece, sizeof piece);
        if (n > 0) {
            // Past the limit, bytes are read and dropped, so the writer can finish instead of
            // hitting a closed pipe. With room for 10 bytes, a piece of 65536 adds 10.
            std::size_t room = kMaxInputBytes - std::min(kMaxInputBytes, bytes.size());
            bytes.append(piece, std::min(room, static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // End of input and a read error both return what has been gathered so far.
        return bytes;
    }
}

void writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            // A write may take only part: after 100 of 300 bytes the next round offers the
            // remaining 200.
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Any other error gives up the rest, and the caller is not told.
        return;
    }
}

} // namespace TalvomatHook
