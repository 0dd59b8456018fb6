#include "Skills/Unzip.h"

#include "Files/FileIO.h"
#include "Files/ZipArchive.h"
#include "Skills/SkillError.h"

namespace TalvoCore::Skills::Unzip {

void extract(const std::string& archive, const std::string& destination)
{
    Files::createDirectories(destination);
    try {
        Files::extractZip(archive, destination);
    } catch (const Files::ZipError& error) {
        std::string text = "Nie udało się rozpakować ZIP-a.";
        if (!error.reason.empty())
            text += " " + error.reason;
        throw SkillError::failed(text);
    }
}

} // namespace TalvoCore::Skills::Unzip
