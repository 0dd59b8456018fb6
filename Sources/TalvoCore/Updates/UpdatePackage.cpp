/*
 * Checks and unpacks a downloaded update, exchanges it with the installed application and clears
 * up after runs that were cut short. preparePackage fills the unpack folder and returns the
 * application folder inside it, which swapInstall puts in place while the old version becomes the
 * backup. If that stops midway, finishInterruptedSwaps finds the unpack folder by its name prefix
 * and either rescues the old version or deletes it.
 */
#include "TalvoCore/Updates/UpdatePackage.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Files/ZipArchive.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Support/FileDescriptor.h"
#include "TalvoCore/Support/UserError.h"
#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Text/Unicode.h"
#include "TalvoCore/Updates/UpdateError.h"
#include "TalvoCore/Updates/Updates.h"

#include <cerrno>
#include <dirent.h>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TalvoCore::Updates {

namespace {

constexpr std::uint64_t kInfoLimit = 1u << 20;

constexpr std::string_view kUnpackPrefix = ".talvomat-update-";

struct FolderInfo {
    std::optional<std::string> identifier;
    std::optional<std::string> version;
    bool hasProgram = false;
};

// A missing or unparsable Info.json leaves both strings unset, and an unset version never equals
// the manifest's.
FolderInfo folderInfo(const std::string& folder)
{
    FolderInfo result;
    auto info = Files::readFile(folder + "/Info.json", kInfoLimit);
    if (auto object = info ? Json::parseObject(*info) : std::nullopt) {
        result.identifier = Json::string(*object, "identifier");
        result.version = Json::string(*object, "version");
    }
    auto program = Files::info(folder + "/bin/Talvomat", false);
    result.hasProgram = program && program->isRegular;
    return result;
}

void checkInstallFolder(const std::string& folder, const UpdateManifest& manifest, const std::string& identifier)
{
    FolderInfo found = folderInfo(folder);
    if (found.identifier != identifier || found.version != manifest.version || !found.hasProgram)
        throw UpdateError("Paczka nie zawiera właściwej aplikacji Talvomat " + manifest.version + ".");
}

void removeAll(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// A move within one file system, replacing nothing that holds files.
bool renamed(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

} // namespace

// Lies beside the installation because a rename or exchange cannot cross file systems. The random
// UUID keeps two attempts apart.
std::string unpackFolderBeside(const std::string& installFolder)
{
    std::string parent = Files::parentPath(installFolder);
    return Files::joinPath(parent.empty() ? "." : parent, std::string(kUnpackPrefix) + Support::Uuid::random().text());
}

std::string preparePackage(const std::string& package, const UpdateManifest& manifest, const std::string& unpackFolder,
                           const std::string& identifier)
{
    // Compared before unpacking, so a package with another hash leaves no folder behind.
    if (sha256HexOfFile(package) != Text::lowercased(manifest.sha256))
        throw UpdateError("Skrót paczki się nie zgadza — plik uszkodzony albo podmieniony.");
    Files::createDirectories(unpackFolder, 0700);
    // Whatever fails from here on, the unpack folder is deleted before the error reaches the
    // caller; on success it stays for the swap.
    try {
        try {
            Files::extractZip(package, unpackFolder);
        } catch (const Files::ZipError& error) {
            std::string text = "Nie udało się rozpakować paczki.";
            if (!error.reason.empty())
                text += " " + error.reason;
            throw UpdateError(text);
        }
        std::string folder = unpackFolder + "/Talvomat";
        checkInstallFolder(folder, manifest, identifier);
        return folder;
    } catch (...) {
        removeAll(unpackFolder);
        throw;
    }
}

void swapInstall(const std::string& app, const std::string& replacement, const std::string& backup,
                 const std::function<void(SwapStep)>& after)
{
    auto done = [&](SwapStep step) {
        if (after)
            after(step);
    };
    // One system call: no instant without a whole version at `app`, so a
    // swap cut short anywhere leaves a program that starts.
    if (::renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, app.c_str(), RENAME_EXCHANGE) != 0) {
        // Saved at once, since building the message below may change errno.
        const int code = errno;
        throw UpdateError("Nie udało się podmienić aplikacji w " + Files::parentPath(app) + ": "
                          + (code == EINVAL || code == ENOSYS ? std::string("system plików nie pozwala zamienić "
                                                                            "folderów w jednym kroku")
                                                              : Support::errnoText(code))
                          + ".");
    }
    done(SwapStep::Exchanged);
    // From here on the new version is installed; what remains is tidying,
    // which the next start finishes when it is cut short.
    const std::string unpack = Files::parentPath(replacement);
    // The earlier backup moves into the unpack folder, to be deleted with it, and frees `backup`
    // for the next rename. ENOENT means there was none.
    if (renamed(backup, unpack + "/poprzednia") || errno == ENOENT)
        done(SwapStep::BackupCleared);
    // Since the exchange `replacement` holds the old version. If it cannot be moved, the unpack
    // folder stays, so that finishInterruptedSwaps can still make a backup of it.
    if (!renamed(replacement, backup))
        return;
    done(SwapStep::BackedUp);
    // Deletes the parent of `replacement` with everything in it, so `replacement` must lie
    // directly in its own unpack folder.
    removeAll(unpack);
    done(SwapStep::Cleaned);
}

void finishInterruptedSwaps(const std::string& app, const std::string& backup)
{
    const std::string parent = Files::parentPath(app);
    std::error_code error;
    // Collected first, because the second loop deletes entries of the folder being listed.
    std::vector<std::string> leftovers;
    for (const auto& entry : std::filesystem::directory_iterator(parent.empty() ? "." : parent, error))
        if (entry.path().filename().string().starts_with(kUnpackPrefix))
            leftovers.push_back(entry.path().string());
    const FolderInfo installed = folderInfo(app);
    for (const std::string& unpack : leftovers) {
        const std::string folder = unpack + "/Talvomat";
        // With 2.1 installed, a left 2.0 becomes the backup, while a left 2.2 is deleted.
        const FolderInfo left = folderInfo(folder);
        // Older than what is installed: the exchange happened, and this is
        // the version it replaced. Anything else (a newer version never put
        // in place, half an unpacking) goes.
        if (left.hasProgram && left.version && installed.version && isNewer(*installed.version, *left.version)
            && left.identifier == installed.identifier) {
            // A rename cannot replace a folder that holds files, so the earlier backup goes first.
            removeAll(backup);
            renamed(folder, backup);
        }
        removeAll(unpack);
    }
}

void removeLeftoverDownloads(const std::string& folder)
{
    const Support::FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory)
        return;
    // closedir() closes the descriptor it was given; the duplicate keeps `directory` open for the
    // calls below.
    DIR* listing = ::fdopendir(::dup(directory.get()));
    if (!listing)
        return;
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name.starts_with(kDownloadPrefix) && name.ends_with(".zip"))
            leftovers.emplace_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : leftovers) {
        // Never through a link, never another user's file (a shared /tmp).
        const Support::FileDescriptor file(
            ::openat(directory.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // A file locked elsewhere is passed over without waiting. The lock taken here ends when
        // `file` closes.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(directory.get(), name.c_str(), 0);
    }
}

} // namespace TalvoCore::Updates

