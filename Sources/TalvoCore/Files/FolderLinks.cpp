#include "TalvoCore/Files/FolderLinks.h"

#include "TalvoCore/Text/Split.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TalvoCore::Files {

namespace {

// As many links as Linux follows while resolving one path.
constexpr int kMaxLinksFollowed = 40;

std::optional<std::string> readLink(const std::string& path)
{
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

bool isSymbolicLink(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Names sorted by code points, so that the link named is always the same one.
std::optional<std::vector<std::string>> sortedEntries(const std::string& folder)
{
    std::error_code error;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    if (error)
        return std::nullopt;
    std::sort(names.begin(), names.end());
    return names;
}

std::string joinedBelow(const std::string& root, const std::vector<std::string>& place)
{
    std::string path = root;
    for (const auto& piece : place)
        path += "/" + piece;
    return path;
}

// Walks the link's target from the link's own folder the way the kernel does:
// a piece that is a link of the tree is replaced by that link's target, read
// from where that link stands, so ".." after it climbs from the target's
// place, not from the link's.
bool leadsInside(const std::string& root, std::vector<std::string> place, std::string_view target)
{
    std::deque<std::string> pending;
    auto prepend = [&](std::string_view text) {
        auto pieces = Text::splitNonEmpty(text, '/');
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
            pending.emplace_front(*it);
    };
    if (target.empty() || target.front() == '/')
        return false;
    prepend(target);
    int followed = 0;
    while (!pending.empty()) {
        std::string piece = std::move(pending.front());
        pending.pop_front();
        if (piece == ".")
            continue;
        if (piece == "..") {
            if (place.empty())
                return false;
            place.pop_back();
            continue;
        }
        place.push_back(std::move(piece));
        std::string path = joinedBelow(root, place);
        if (!isSymbolicLink(path))
            continue; // a folder, a file, or nothing yet: the walk goes on by name
        if (++followed > kMaxLinksFollowed)
            return false;
        auto next = readLink(path);
        if (!next || next->empty() || next->front() == '/')
            return false;
        place.pop_back();
        prepend(*next);
    }
    return true;
}

std::optional<std::string> firstLeaving(const std::string& root, const std::vector<std::string>& place)
{
    auto names = sortedEntries(joinedBelow(root, place));
    if (!names)
        return std::nullopt;
    for (const auto& name : *names) {
        std::vector<std::string> entry = place;
        entry.push_back(name);
        std::string path = joinedBelow(root, entry);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        std::string relative = path.substr(root.size() + 1);
        if (S_ISLNK(st.st_mode)) {
            auto target = readLink(path);
            if (!target || !leadsInside(root, place, *target))
                return relative;
        } else if (S_ISDIR(st.st_mode)) {
            if (auto found = firstLeaving(root, entry))
                return found;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> linkLeavingFolder(const std::string& folder)
{
    return firstLeaving(folder, {});
}

} // namespace TalvoCore::Files
