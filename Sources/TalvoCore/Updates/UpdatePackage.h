#pragma once

// Turning a downloaded update package into an install folder ready for the
// swap. The package is a ZIP holding one folder "Talvomat/" with
// "bin/Talvomat", "bin/talvomat-hook" and "Info.json"
// ({"identifier": …, "version": …}). It is unpacked beside the installed
// folder, on the same file system, so the swap is one rename(2) each way.

#include <string>

#include "Updates/UpdateManifest.h"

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

} // namespace TalvoCore::Updates
