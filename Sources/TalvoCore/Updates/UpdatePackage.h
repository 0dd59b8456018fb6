#pragma once

// Turning a downloaded update package into an install folder ready for the
// swap. The package is a ZIP holding one folder "Talvomat/" with
// "bin/Talvomat", "bin/talvomat-hook" and "Info.json"
// ({"identifier": …, "version": …}). It is unpacked beside the installed
// folder, on the same file system, so the swap is one renameat2(2) that
// exchanges the two folders.

#include <functional>
#include <string>
#include <string_view>

#include "TalvoCore/Updates/UpdateManifest.h"

namespace TalvoCore::Updates {

/// A new unpack folder's path beside `installFolder` (a hidden sibling
/// named with a random UUID). Nothing is created.
std::string unpackFolderBeside(const std::string& installFolder);

/// Checks the package's digest against the manifest, unpacks it into
/// `unpackFolder` (created 0700) and checks that "Talvomat/Info.json" names
/// `identifier` and the manifest's version and that "Talvomat/bin/Talvomat"
/// is a file. Returns the new install folder ("<unpackFolder>/Talvomat").
/// A digest mismatch creates nothing; any later failure removes the unpack
/// folder. Throws UpdateError with the sentence to show, or Files::FileError.
std::string preparePackage(const std::string& package, const UpdateManifest& manifest, const std::string& unpackFolder,
                           const std::string& identifier);

/// The steps of swapInstall, each reported when done.
enum class SwapStep {
    Exchanged,     ///< the new version at `app`, the old one where the new one was
    BackupCleared, ///< an earlier backup removed
    BackedUp,      ///< the old version at `backup`
    Cleaned,       ///< the unpack folder removed
};

/// Puts the install folder `replacement` (inside its unpack folder) at `app`
/// in one step: renameat2 with RENAME_EXCHANGE swaps the two folders, so at
/// every instant one whole version is at `app`. The old version then becomes
/// `backup` (replacing an earlier one) and the unpack folder is removed.
/// Throws UpdateError, with nothing changed, when the exchange fails (a file
/// system without it among the causes); a later step that fails is left to
/// finishInterruptedSwaps. `after` is told each step (tests stop there).
void swapInstall(const std::string& app, const std::string& replacement, const std::string& backup,
                 const std::function<void(SwapStep)>& after = {});

/// At start: every unpack folder beside `app` (".talvomat-update-…") left by
/// an update that was cut short is removed. One whose install folder holds an
/// older version than `app` was exchanged already: that old version becomes
/// `backup` first, as the swap would have done. Failures are ignored.
void finishInterruptedSwaps(const std::string& app, const std::string& backup);

/// What a downloaded package is named in the temporary folder: the prefix,
/// six characters, ".zip".
inline constexpr std::string_view kDownloadPrefix = "talvomat-paczka-";
/// At start: every download of a package in `folder` that an update cut
/// short (the program killed) left behind is removed. Only this user's
/// regular files, and only those no download in progress holds: a download
/// keeps an flock(2) on its file while it lasts. Failures are ignored.
void removeLeftoverDownloads(const std::string& folder);

} // namespace TalvoCore::Updates
