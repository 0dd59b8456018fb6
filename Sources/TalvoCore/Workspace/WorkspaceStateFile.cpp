#include "TalvoCore/Workspace/WorkspaceStateFile.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Text/NumberText.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace TalvoCore::Workspace::WorkspaceStateFile {

namespace {

// Two failures within one second would otherwise clash; past this many the
// file stays where it is.
constexpr int kMaxBrokenNameAttempts = 100;

std::optional<WorkspaceSnapshot> decode(const std::string& bytes)
{
    auto value = Json::parseObject(bytes);
    if (!value)
        return std::nullopt;
    try {
        return Json::decoding([&] { return WorkspaceSnapshot::fromJson(*value); });
    } catch (const Json::DecodeError&) {
        return std::nullopt;
    }
}

void moveAside(const std::string& path, double now)
{
    const std::string folder = Files::parentPath(path);
    for (int attempt = 1; attempt <= kMaxBrokenNameAttempts; ++attempt) {
        const std::string target = Files::joinPath(folder.empty() ? "." : folder, brokenFileName(now, attempt));
        try {
            Files::moveNoReplace(path, target);
            return;
        } catch (const Files::FileError& error) {
            if (error.code() != EEXIST)
                return; // nothing else to try; the file stays, and save will not replace it
        }
    }
}

} // namespace

std::string brokenFileName(double now, int attempt)
{
    std::time_t seconds = std::isfinite(now) ? static_cast<std::time_t>(std::floor(now)) : 0;
    std::tm local{};
    char stamp[32] = "0000-00-00-000000";
    if (::localtime_r(&seconds, &local))
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    std::string name = std::string("state.broken-") + stamp;
    if (attempt > 1)
        name += "-" + Text::integerText(attempt);
    return name + ".json";
}

std::optional<WorkspaceSnapshot> load(const std::string& path, double now)
{
    auto bytes = Files::readFile(path, kMaxFileSize);
    if (!bytes)
        return std::nullopt;
    auto snapshot = decode(*bytes);
    if (!snapshot)
        moveAside(path, now);
    return snapshot;
}

std::string encoded(const WorkspaceSnapshot& snapshot)
{
    return Json::pretty(snapshot.toJson());
}

void save(const WorkspaceSnapshot& snapshot, const std::string& path)
{
    const std::string folder = Files::parentPath(path);
    if (!folder.empty())
        Files::createDirectories(folder, 0700);
    if (Files::exists(path)) {
        auto bytes = Files::readFile(path, kMaxFileSize);
        if (!bytes || !decode(*bytes))
            throw WorkspaceFileError("plik „" + path
                                     + "” nie jest czytelnym stanem obszaru roboczego; nie zastępuję go, "
                                       "żeby go nie stracić.");
    }
    Files::atomicWrite(path, encoded(snapshot));
}

} // namespace TalvoCore::Workspace::WorkspaceStateFile
