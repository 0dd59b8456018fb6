#include "Updates/UpdatePackage.h"

#include "Files/FileIO.h"
#include "Process/Process.h"
#include "Support/TempFolder.h"
#include "Support/ZipWriter.h"
#include "Updates/UpdateError.h"
#include "Updates/Updates.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TalvoCore;
using namespace TalvoCore::Updates;
using TalvoTest::TempFolder;
using TalvoTest::ZipEntry;

namespace {

UpdateManifest manifestFor(const std::string& package, const std::string& version = "1.4.0")
{
    return {version, "https://example.invalid/p.zip", sha256HexOfFile(package), "", std::nullopt, std::nullopt};
}

std::vector<ZipEntry> installFolder(const std::string& identifier, const std::string& version)
{
    return {
        {"Talvomat/bin/Talvomat", "#!/bin/sh\n", ZipEntry::File, 0755},
        {"Talvomat/bin/talvomat-hook", "#!/bin/sh\n", ZipEntry::File, 0755},
        {"Talvomat/Info.json", R"({"identifier":")" + identifier + R"(","version":")" + version + R"("})"},
    };
}

TEST(UpdatePackage, GoodPackageUnpacksBesideTheInstall)
{
    TempFolder temp;
    std::string package = temp / "p.zip";
    TalvoTest::writeArchive(package, installFolder("talvomat", "1.4.0"));
    std::string unpack = unpackFolderBeside(temp / "app/Talvomat");
    EXPECT_EQ(Files::parentPath(unpack), temp / "app");
    EXPECT_TRUE(Files::lastPathComponent(unpack).starts_with(".talvomat-update-"));

    std::string folder = preparePackage(package, manifestFor(package), unpack, "talvomat");
    EXPECT_EQ(folder, unpack + "/Talvomat");
    EXPECT_TRUE(Files::exists(folder + "/bin/talvomat-hook"));
}

TEST(UpdatePackage, EveryDefectHasItsSentence)
{
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        std::string version;
        std::string sentence;
    };
    const std::string wrong = "Paczka nie zawiera właściwej aplikacji Talvomat 1.4.0.";
    std::vector<ZipEntry> noProgram = installFolder("talvomat", "1.4.0");
    noProgram.erase(noProgram.begin());
    std::vector<ZipEntry> renamed = installFolder("talvomat", "1.4.0");
    for (auto& entry : renamed)
        entry.path.replace(0, 8, "Inny");
    const Case cases[] = {
        {"another identifier", installFolder("inny", "1.4.0"), "1.4.0", wrong},
        {"another version", installFolder("talvomat", "1.4.1"), "1.4.0", wrong},
        {"no program", noProgram, "1.4.0", wrong},
        {"folder not named Talvomat", renamed, "1.4.0", wrong},
        {"hostile entry", {{"../poza", "x"}}, "1.4.0", "Nie udało się rozpakować paczki."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        std::string package = temp / "p.zip";
        TalvoTest::writeArchive(package, c.entries);
        std::string unpack = temp / "app/.rozpakowane";
        try {
            preparePackage(package, manifestFor(package, c.version), unpack, "talvomat");
            ADD_FAILURE() << "accepted";
        } catch (const UpdateError& error) {
            EXPECT_EQ(std::string(error.what()), c.sentence);
        }
        EXPECT_FALSE(Files::exists(unpack)) << "the unpack folder is removed";
        EXPECT_FALSE(Files::exists(temp / "app/poza"));
    }

    TempFolder temp;
    std::string package = temp / "p.zip";
    TalvoTest::writeArchive(package, installFolder("talvomat", "1.4.0"));
    UpdateManifest manifest = manifestFor(package);
    manifest.sha256[5] = manifest.sha256[5] == '0' ? '1' : '0';
    try {
        preparePackage(package, manifest, temp / "rozpakowane", "talvomat");
        ADD_FAILURE() << "accepted";
    } catch (const UpdateError& error) {
        EXPECT_STREQ(error.what(), "Skrót paczki się nie zgadza — plik uszkodzony albo podmieniony.");
    }
    EXPECT_FALSE(Files::exists(temp / "rozpakowane")) << "nothing is created before the digest matches";
}

TEST(UpdateSwapScript, QuotesPathsWithApostrophes)
{
    std::string script = swapScript(4242, "/opt/Ja's/Talvomat", "/opt/Ja's/.u/Talvomat", "/b/poprzednia-wersja/Talvomat");
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; start < script.size(); start = end + 1) {
        end = script.find('\n', start);
        lines.push_back(script.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "#!/bin/bash");
    EXPECT_EQ(lines[1], "for i in $(seq 1 300); do kill -0 4242 2>/dev/null || break; sleep 0.2; done");
    EXPECT_EQ(lines[3], R"x(if kill -0 4242 2>/dev/null; then rm -rf "$(dirname '/opt/Ja'\''s/.u/Talvomat')"; exit 1; fi)x");
    EXPECT_EQ(lines[6], R"(if mv '/opt/Ja'\''s/Talvomat' '/b/poprzednia-wersja/Talvomat'; then)");
    EXPECT_EQ(lines[9], R"(setsid -f '/opt/Ja'\''s/Talvomat'/bin/Talvomat >/dev/null 2>&1 </dev/null)");
    EXPECT_EQ(script.back(), '\n');
}

class SwapRun : public ::testing::Test {
protected:
    TempFolder temp;
    std::string app, replacement, backup, marker;

    void SetUp() override
    {
        std::string base = temp / "Ja's";
        app = base + "/Talvomat";
        replacement = base + "/.u/Talvomat";
        backup = temp / "wsparcie/poprzednia-wersja/Talvomat";
        marker = temp / "uruchomiono";
        temp.write("Ja's/Talvomat/bin/Talvomat", "stara\n", 0755);
        temp.write("Ja's/.u/Talvomat/bin/Talvomat", "#!/bin/sh\necho nowa > '" + marker + "'\n", 0755);
    }

    Process::Result run(pid_t pid, int probes)
    {
        temp.write("Ja's/.u/podmien.sh", swapScript(pid, app, replacement, backup, probes));
        Process::Options options;
        options.arguments = {"/bin/bash", temp / "Ja's/.u/podmien.sh"};
        options.timeout = 120;
        return Process::run(options);
    }
};

TEST_F(SwapRun, SwapsWhenTheOldProcessHasEnded)
{
    pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);

    auto result = run(gone, 300);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(TalvoTest::readText(app + "/bin/Talvomat").substr(0, 9), "#!/bin/sh");
    EXPECT_EQ(TalvoTest::readText(backup + "/bin/Talvomat"), "stara\n");
    EXPECT_FALSE(Files::exists(temp / "Ja's/.u"));
    for (int i = 0; i < 300 && !Files::exists(marker); ++i)
        ::usleep(10'000);
    EXPECT_EQ(TalvoTest::readText(marker), "nowa\n") << "the new version was started";
}

TEST_F(SwapRun, LeavesTheAppAloneWhileTheOldProcessRuns)
{
    auto result = run(::getpid(), 2);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(TalvoTest::readText(app + "/bin/Talvomat"), "stara\n");
    EXPECT_FALSE(Files::exists(temp / "Ja's/.u"));
    EXPECT_FALSE(Files::exists(backup));
    EXPECT_FALSE(Files::exists(marker));
}

} // namespace
