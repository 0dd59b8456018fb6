/*
 * Makes the destination folder, then unpacks into it and turns a ZipError into a SkillError; other
 * exceptions pass through unchanged.
 */
#include "TalvoCore/Skills/Unzip.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Files/ZipArchive.h"
#include "TalvoCore/Skills/SkillError.h"

namespace TalvoCore::Skills::Unzip {

void extract(const std::string& archive, const std::string& destination)
{
    Files::createDirectories(destination);
    try {
        Files::extractZip(archive, destination);
    } catch (const Files::ZipError& error) {
        std::string text = "Nie udało się rozpakować ZIP-a.";
        // The space comes with the reason, so an empty one leaves no trailing blank.
        if (!error.reason.empty())
            text += " " + error.reason;
        throw SkillError::failed(text);
    }
}

} // namespace TalvoCore::Skills::Unzip
