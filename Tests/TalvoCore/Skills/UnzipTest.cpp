#include "Skills/Unzip.h"

#include "Files/FileIO.h"
#include "Files/ZipArchive.h"
#include "Skills/SkillError.h"
#include "Support/TempFolder.h"

#include <archive.h>
#include <archive_entry.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace TalvoCore;
using TalvoTest::TempFolder;

namespace {

struct Entry {
    std::string path;
    std::string contents;
    enum Kind { File, Folder, Link } kind = File;
    unsigned mode = 0644;
};

enum class Format { Zip, TarGz, Gzip };

// Archives are written by libarchive itself, so hostile entries reach the
// reader exactly as an attacker would store them.
void writeArchive(const std::string& path, const std::vector<Entry>& entries, Format format = Format::Zip)
{
    archive* a = archive_write_new();
    if (format == Format::Zip) {
        archive_write_set_format_zip(a);
    } else if (format == Format::TarGz) {
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_gzip(a);
    } else {
        archive_write_set_format_raw(a);
        archive_write_add_filter_gzip(a);
    }
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        if (e.kind == Entry::Folder) {
            archive_entry_set_filetype(entry, AE_IFDIR);
        } else if (e.kind == Entry::Link) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.contents.c_str());
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.contents.size()));
        }
        archive_entry_set_perm(entry, e.mode);
        ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
        if (e.kind == Entry::File)
            archive_write_data(a, e.contents.data(), e.contents.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

std::vector<std::string> tree(const std::string& root)
{
    std::vector<std::string> paths;
    for (auto& entry : std::filesystem::recursive_directory_iterator(root))
        paths.push_back(entry.path().lexically_relative(root).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(Unzip, NormalTreeWithLinksInsideAndMacMetadataSkipped)
{
    TempFolder temp;
    std::string zip = temp / "skill.zip";
    writeArchive(zip, {
                          {"pdf/", "", Entry::Folder, 0755},
                          {"pdf/SKILL.md", "---\nname: pdf\n---\n"},
                          {"pdf/scripts/run.sh", "echo\n", Entry::File, 04755},
                          {"pdf/ąę.md", "polskie"},
                          {"pdf/docs", "scripts", Entry::Link},
                          {"__MACOSX/pdf/._SKILL.md", "meta"},
                          {"pdf/._SKILL.md", "meta"},
                      });
    std::string destination = temp / "nowy/folder";
    Skills::Unzip::extract(zip, destination);
    EXPECT_EQ(tree(destination), (std::vector<std::string> {"pdf", "pdf/SKILL.md", "pdf/docs", "pdf/scripts",
                                                            "pdf/scripts/run.sh", "pdf/ąę.md"}));
    EXPECT_EQ(TalvoTest::readText(destination + "/pdf/SKILL.md"), "---\nname: pdf\n---\n");
    struct stat st {};
    ASSERT_EQ(::stat((destination + "/pdf/scripts/run.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07000, 0u) << "set-id bits stripped";
    EXPECT_NE(st.st_mode & 0100, 0u) << "execute bit kept";
    EXPECT_TRUE(Files::info(destination + "/pdf/docs", false)->isSymlink);
}

struct HostileCase {
    const char* name;
    std::vector<Entry> entries;
};

TEST(Unzip, HostileArchivesAreRefusedAndNothingLandsOutside)
{
    TempFolder temp;
    std::string outside = temp / "poza";
    std::filesystem::create_directories(outside);
    const HostileCase cases[] = {
        {"dot-dot entry", {{"ok.md", "x"}, {"../evil", "zło"}}},
        {"dot-dot deeper", {{"a/../../evil", "zło"}}},
        {"absolute path", {{outside + "/evil", "zło"}}},
        {"link to an absolute folder, then a file through it", {{"wyjscie", outside, Entry::Link}, {"wyjscie/evil", "zło"}}},
        {"link that climbs out", {{"a/wyjscie", "../../poza", Entry::Link}}},
        {"link inside, then a file through it", {{"sub/", "", Entry::Folder}, {"l", "sub", Entry::Link}, {"l/evil", "x"}}},
        {"chain of links that leads out",
         {{"d/e/f/", "", Entry::Folder}, {"d/e/f/up", "../..", Entry::Link}, {"esc", "d/e/f/up/../../..", Entry::Link}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string zip = temp / "hostile.zip";
        writeArchive(zip, c.entries);
        std::string destination = temp / "cel";
        try {
            Skills::Unzip::extract(zip, destination);
            ADD_FAILURE() << "accepted";
        } catch (const Skills::SkillError& error) {
            EXPECT_STREQ(error.what(), "Nie udało się rozpakować ZIP-a.");
        }
        EXPECT_TRUE(tree(outside).empty());
        EXPECT_FALSE(Files::exists(temp / "evil"));
        std::filesystem::remove_all(destination);
    }
}

TEST(Unzip, OtherFormatsAndMissingFilesAreRefused)
{
    TempFolder temp;
    writeArchive(temp / "a.tar.gz", {{"SKILL.md", "x"}}, Format::TarGz);
    writeArchive(temp / "a.gz", {{"data", "x"}}, Format::Gzip);
    temp.write("a.txt", "to nie jest zip");
    for (const char* name : {"a.tar.gz", "a.gz", "a.txt", "brak.zip"}) {
        SCOPED_TRACE(name);
        try {
            Skills::Unzip::extract(temp / name, temp / "cel");
            ADD_FAILURE() << "accepted";
        } catch (const Skills::SkillError& error) {
            EXPECT_STREQ(error.what(), "Nie udało się rozpakować ZIP-a.");
        }
    }
}

TEST(Unzip, SizeAndEntryCaps)
{
    TempFolder temp;
    writeArchive(temp / "duzy.zip", {{"a", std::string(4000, 'a')}, {"b", std::string(4000, 'b')}});
    std::filesystem::create_directories(temp / "cel");
    EXPECT_THROW(Files::extractZip(temp / "duzy.zip", temp / "cel", {7000, 100}), Files::ZipError);
    std::filesystem::remove_all(temp / "cel");
    std::filesystem::create_directories(temp / "cel");
    EXPECT_THROW(Files::extractZip(temp / "duzy.zip", temp / "cel", {100000, 1}), Files::ZipError);
    std::filesystem::remove_all(temp / "cel");
    std::filesystem::create_directories(temp / "cel");
    EXPECT_NO_THROW(Files::extractZip(temp / "duzy.zip", temp / "cel", {8000, 2}));
}

TEST(Unzip, FolderThatCannotBeMadeIsAFileError)
{
    TempFolder temp;
    temp.write("plik", "x");
    writeArchive(temp / "a.zip", {{"x", "y"}});
    EXPECT_THROW(Skills::Unzip::extract(temp / "a.zip", temp / "plik/cel"), Files::FileError);
}

} // namespace
