/*
 * Decides whether a folder is trusted by looking up its real path, then each parent, in two sets:
 * folders read from the configuration file and those accepted in this run. isTrusted() resolves
 * the path, lets refresh() reload the first set if the file changed, then asks covers(). accept()
 * changes only the answers in memory, which a reload leaves alone.
 */
#include "TalvoCore/Claude/FolderTrust.h"

#include "TalvoCore/Claude/BridgePaths.h"
#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Json/Json.h"

#include <climits>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>

namespace TalvoCore::Claude {

namespace {

// Claude Code's configuration holds little more than its project list; a
// file far larger than this is not one it wrote.
constexpr std::uint64_t kLargestConfig = 256u << 20;

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::optional<std::string> resolved(const std::string& path)
{
    // realpath would take a relative path from the process's working directory, so only absolute
    // ones are tried.
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer))
        return std::string(buffer);
    return std::nullopt;
}

} // namespace

FolderTrust::FolderTrust(std::string configFile, const std::string& homeFolder)
    : m_file(std::move(configFile))
    , m_home(resolved(homeFolder).value_or(withoutTrailingSlashes(homeFolder)))
{
}

std::string FolderTrust::configFile(const Support::Environment& environment)
{
    const std::string legacy = Files::joinPath(BridgePaths::claudeConfigDirectory(environment), ".config.json");
    if (Files::exists(legacy))
        return legacy;
    if (auto dir = environment.find("CLAUDE_CONFIG_DIR"); dir != environment.end() && !dir->second.empty())
        return Files::joinPath(dir->second, ".claude.json");
    auto home = environment.find("HOME");
    return Files::joinPath(home != environment.end() ? home->second : Support::systemHomeDirectory(), ".claude.json");
}

void FolderTrust::refresh() const
{
    // Without a file the size stays -1, as in the initial m_stamp: nothing is read at first, and a
    // file that vanishes later empties the set.
    Stamp stamp;
    struct stat st {};
    if (::stat(m_file.c_str(), &st) == 0) {
        stamp = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                 static_cast<std::int64_t>(st.st_size),
                 static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
    }
    if (stamp == m_stamp)
        return;
    // Taken before the read, so a write landing in between shows as a change at the next question.
    // It is kept even when parsing fails, which leaves the set empty until the file changes.
    m_stamp = stamp;
    m_recorded.clear();
    auto bytes = stamp.size >= 0 ? Files::readFile(m_file, kLargestConfig) : std::nullopt;
    if (!bytes)
        return;
    auto document = Json::parseObject(*bytes);
    if (!document) {
        // Claude Code writes lone surrogates as escapes at times.
        if (auto mended = Json::replacingLoneSurrogates(*bytes))
            document = Json::parseObject(*mended);
    }
    if (!document)
        return;
    auto projects = document->find("projects");
    if (projects == document->end() || !projects->is_object())
        return;
    for (const auto& [folder, project] : projects->items()) {
        if (!project.is_object() || folder.empty() || folder.front() != '/')
            continue;
        auto accepted = project.find("hasTrustDialogAccepted");
        if (accepted != project.end() && accepted->is_boolean() && accepted->get<bool>()) {
            // Folders are looked up resolved; a record written through a
            // link names the folder the link leads to. One that does not
            // resolve now (a drive not mounted) stays as written.
            m_recorded.insert(resolved(folder).value_or(withoutTrailingSlashes(folder)));
        }
    }
}

bool FolderTrust::covers(const std::string& path) const
{
    // The home answer is compared once, before the walk upwards, so it does not reach the folders
    // below.
    std::string folder = withoutTrailingSlashes(path);
    if (m_homeAccepted && folder == m_home)
        return true;
    while (!folder.empty()) {
        if (m_recorded.count(folder) || m_accepted.count(folder))
            return true;
        if (folder == "/")
            break;
        std::size_t slash = folder.rfind('/');
        if (slash == std::string::npos)
            break;
        // /a/b leads to /a, then to "/"; a plain cut at slash 0 would give an empty string and end
        // the loop before the root was looked up.
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
    return false;
}

bool FolderTrust::isTrusted(const std::string& folder) const
{
    auto real = resolved(folder);
    if (!real)
        return false;
    // Covers reload and lookup together, since refresh() rewrites the mutable members from a const
    // method.
    std::lock_guard lock(m_mutex);
    refresh();
    return covers(*real);
}

void FolderTrust::accept(const std::string& folder)
{
    auto real = resolved(folder);
    if (!real)
        return;
    std::lock_guard lock(m_mutex);
    // Kept out of m_accepted, where covers() would extend the answer to every folder below home.
    if (*real == m_home)
        m_homeAccepted = true;
    else
        m_accepted.insert(*real);
}

} // namespace TalvoCore::Claude
