/*
 * Empties the spool folder in rounds: each drain lists the folder, trims the list to the limits,
 * then reads what remains in the order of the spool names. A file is removed as soon as it has
 * been read or found unusable, and one that may still be being written stays and is counted as
 * left. Names whose removal failed are remembered from round to round, so that no such file is
 * delivered twice.
 */
#include "TalvoBridge/SpoolReader.h"

#include "TalvoBridge/BridgeLines.h"
#include "TalvoBridge/BridgeServer.h"

#include "TalvoCore/Files/FileIO.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TalvoBridge {

namespace BridgeSpool = TalvoCore::Claude::BridgeSpool;
using TalvoCore::Support::FileDescriptor;

namespace {

// What may be read: a regular file of this user, no larger than a connection.
bool readable(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
        && static_cast<std::uint64_t>(st.st_size) <= BridgeServer::kMaxConnectionBytes;
}

double modifiedAt(const struct stat& st)
{
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
}

} // namespace

SpoolReader::SpoolReader(SpoolFolder folder, SpoolLimits limits)
    : m_folder(std::move(folder))
    , m_limits(limits)
{
}

SpoolReader::Drained SpoolReader::drain(double now)
{
    Drained drained;
    if (!m_folder.valid())
        return drained;
    std::vector<File> files = list(now, drained.left);
    // Before any file is opened, so a file that gives way is not read.
    drained.trimmed = trim(files);
    std::string bytes;
    for (const File& file : files) {
        switch (take(file, now, bytes)) {
        case Taken::Read:
            for (auto& message : decodeLines(bytes)) {
                // A line without its own moment takes the one in its file's name, so
                // orderEachSession can place it among the dated messages.
                if (!message.made)
                    message.made = file.spoolName.made;
                drained.messages.push_back(std::move(message));
            }
            ++drained.taken;
            break;
        case Taken::Skipped:
            ++drained.taken;
            break;
        case Taken::Later:
            ++drained.left;
            break;
        }
    }
    return drained;
}

std::vector<SpoolReader::File> SpoolReader::list(double now, std::size_t& temporaries)
{
    std::vector<File> files;
    std::vector<std::string> stale;
    std::set<std::string> present;
    // A descriptor of its own, read from the start; closedir closes it.
    const int fd = ::openat(m_folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        // A failed fdopendir has not taken over the descriptor.
        if (fd >= 0)
            ::close(fd);
        return files;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        // Describes a link itself, not its target, so readable() turns it down.
        const bool known = ::fstatat(m_folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (BridgeSpool::isTemporaryName(name)) {
            // A young temporary, or one that cannot be examined, counts as left, which tells the
            // caller that the folder is not empty yet.
            if (known && now - modifiedAt(st) > BridgeSpool::kStaleTemporarySeconds)
                stale.push_back(name);
            else
                ++temporaries;
            continue;
        }
        auto spoolName = BridgeSpool::parseFileName(name);
        if (!spoolName || !known)
            continue;
        // Noted before the unremovable check: otherwise the clean-up below would forget a file
        // that is still there, and the next round would deliver it again.
        present.insert(name);
        if (m_unremovable.count(name))
            continue;
        if (!readable(st))
            stale.push_back(name); // a link, a FIFO, another user's file: never opened
        else
            files.push_back({name, std::move(*spoolName), static_cast<std::uint64_t>(st.st_size)});
    }
    ::closedir(dir);
    // Removed after the listing, so the folder does not change under readdir. A temporary that
    // cannot be removed is not in `present`, so it is forgotten below and tried again next round.
    for (const std::string& name : stale)
        remove(name);
    // Forget the unremovable files that have gone after all.
    std::erase_if(m_unremovable, [&present](const std::string& name) { return !present.count(name); });
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.spoolName < b.spoolName; });
    return files;
}

std::size_t SpoolReader::trim(std::vector<File>& files)
{
    std::vector<SpoolEntry> entries;
    entries.reserve(files.size());
    for (const File& file : files)
        entries.push_back({file.spoolName.group, file.size});
    // The indices returned refer to `files`, as entries are built in the same order; no value
    // means nothing gives way.
    const auto dropped = givingWay(entries, m_limits).value_or(std::vector<std::size_t>());
    if (dropped.empty())
        return 0;
    std::vector<bool> gone(files.size(), false);
    for (std::size_t index : dropped) {
        gone[index] = true;
        remove(files[index].name);
    }
    std::size_t index = 0;
    // The predicate counts along with the elements, so `gone` must match their order: with {false,
    // true, false} the middle file goes.
    std::erase_if(files, [&](const File&) { return gone[index++]; });
    return dropped.size();
}

SpoolReader::Taken SpoolReader::take(const File& file, double now, std::string& bytes)
{
    // Looked at again through the descriptor: the name may have been
    // replaced since it was listed.
    FileDescriptor fd(::openat(m_folder.fd(), file.name.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    Taken taken = Taken::Skipped;
    struct stat st {};
    if (fd && ::fstat(fd.get(), &st) == 0 && readable(st)) {
        // One byte more than the size just seen: a file at the limit of 1000000 bytes that has
        // grown since yields 1000001 and is skipped, not cut short.
        bytes = TalvoCore::Files::readAt(fd.get(), 0, static_cast<std::size_t>(st.st_size) + 1);
        if (bytes.size() <= BridgeServer::kMaxConnectionBytes)
            taken = Taken::Read;
        const bool unfinished = bytes.empty() || bytes.back() != '\n';
        // A file written in place may lack its end, so a young one without a final line feed waits
        // for a later round. Once older than kStaleTemporarySeconds it is read as it stands.
        if (taken == Taken::Read && unfinished && now - modifiedAt(st) <= BridgeSpool::kStaleTemporarySeconds)
            return Taken::Later;
    }
    // Also reached when the file could not be opened or is no longer readable(), so it does not
    // come back every round.
    remove(file.name);
    return taken;
}

void SpoolReader::remove(const std::string& name)
{
    // A file already gone is as good as removed. Other failures, such as a directory bearing a
    // spool name, are remembered, and list() passes over them.
    if (::unlinkat(m_folder.fd(), name.c_str(), 0) != 0 && errno != ENOENT)
        m_unremovable.insert(name);
}

} // namespace TalvoBridge
