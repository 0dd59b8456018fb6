#include "Updates/UpdatePackage.h"

#include "Files/FileIO.h"
#include "Files/ZipArchive.h"
#include "Json/Json.h"
#include "Support/Uuid.h"
#include "Text/Unicode.h"
#include "Updates/UpdateError.h"
#include "Updates/Updates.h"

#include <filesystem>

namespace TalvoCore::Updates {

namespace {

constexpr std::uint64_t kInfoLimit = 1u << 20;

void checkInstallFolder(const std::string& folder, const UpdateManifest& manifest, const std::string& identifier)
{
    auto wrong = [&] { return UpdateError("Paczka nie zawiera właściwej aplikacji Talvomat " + manifest.version + "."); };
    auto info = Files::readFile(folder + "/Info.json", kInfoLimit);
    auto object = info ? Json::parseObject(*info) : std::nullopt;
    if (!object || Json::string(*object, "identifier") != identifier
        || Json::string(*object, "version") != manifest.version)
        throw wrong();
    auto program = Files::info(folder + "/bin/Talvomat", false);
    if (!program || !program->isRegular)
        throw wrong();
}

} // namespace

std::string unpackFolderBeside(const std::string& installFolder)
{
    std::string parent = Files::parentPath(installFolder);
    return Files::joinPath(parent.empty() ? "." : parent, ".talvomat-update-" + Support::Uuid::random().text());
}

std::string preparePackage(const std::string& package, const UpdateManifest& manifest, const std::string& unpackFolder,
                           const std::string& identifier)
{
    if (sha256HexOfFile(package) != Text::lowercased(manifest.sha256))
        throw UpdateError("Skrót paczki się nie zgadza — plik uszkodzony albo podmieniony.");
    Files::createDirectories(unpackFolder, 0700);
    try {
        try {
            Files::extractZip(package, unpackFolder);
        } catch (const Files::ZipError&) {
            throw UpdateError("Nie udało się rozpakować paczki.");
        }
        std::string folder = unpackFolder + "/Talvomat";
        checkInstallFolder(folder, manifest, identifier);
        return folder;
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(unpackFolder, ignored);
        throw;
    }
}

} // namespace TalvoCore::Updates
