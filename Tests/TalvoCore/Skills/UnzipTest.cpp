/*
 * Unpacks archives into temporary folders and checks both what lands on disk and what is refused.
 * Ordinary archives come from writeArchive(); those whose headers contradict their data are put
 * together byte by byte with storedZip() or altered by patched(). Some tests go through
 * Skills::Unzip::extract(), which makes the destination itself and reports a bad archive as a
 * SkillError. Others call Files::extractZip() with limits of their own, make the folder first and
 * expect a ZipError. Several refusals are paired with a correct archive that must unpack, so that
 * refusing everything would not pass.
 */
#include "TalvoCore/Skills/Unzip.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Files/ZipArchive.h"
#include "TalvoCore/Skills/SkillError.h"
#include "Support/TempFolder.h"
#include "Support/ZipWriter.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace TalvoCore;
using TalvoTest::TempFolder;
using TalvoTest::ZipEntry;
using TalvoTest::ArchiveFormat;
using TalvoTest::writeArchive;

namespace {

// Lists what is below root as relative paths. Sorting is needed because a folder is read in no
// fixed order. The iterator does not enter linked folders, so a link shows as one entry, and it
// throws when root does not exist.
std::vector<std::string> tree(const std::string& root)
{
    std::vector<std::string> paths;
    for (auto& entry : std::filesystem::recursive_directory_iterator(root))
        paths.push_back(entry.path().lexically_relative(root).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The CRC-32 that ZIP headers carry, worked out bit by bit without a table, so that the tests can
// write a matching checksum or a deliberately wrong one.
std::uint32_t crc32(std::string_view bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // The subtraction makes a mask: a low bit of 1 gives all ones and applies the polynomial,
        // a low bit of 0 gives zero and leaves just the shift.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// ZIP stores numbers with the low byte first, so 0x031E is written as 1E 03. Bits above the
// sixteenth are dropped.
void put16(std::string& out, std::uint32_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// A ZIP file of one stored entry whose headers declare `declared` bytes
// unpacked, whatever `data` holds: what a hand-made archive can claim.
std::string storedZip(const std::string& name, const std::string& data, std::uint32_t declared,
                      std::optional<std::uint32_t> crc = std::nullopt)
{
    // The local header and the central directory hold this same run of fields in the same order.
    // Writing both from one place keeps them in agreement, so a false size or CRC is the same lie
    // in both.
    auto fields = [&](std::string& out) {
        put16(out, 20);     // version needed
        put16(out, 0);      // flags
        put16(out, 0);      // stored
        put16(out, 0);      // time
        put16(out, 0x21);   // date: 1980-01-01
        put32(out, crc.value_or(crc32(data)));
        // The stored size is the true one, so a reader can still find where the data ends; the
        // unpacked size after it is whatever the caller declares.
        put32(out, static_cast<std::uint32_t>(data.size()));
        put32(out, declared);
        put16(out, static_cast<std::uint32_t>(name.size()));
        put16(out, 0);      // extra field
    };
    std::string zip;
    put32(zip, 0x04034b50);
    fields(zip);
    zip += name + data;
    // Taken before the central directory is written, because the closing record has to say where
    // that directory starts.
    const auto central = static_cast<std::uint32_t>(zip.size());
    put32(zip, 0x02014b50);
    put16(zip, 0x031E); // made by: Unix
    fields(zip);
    put16(zip, 0);      // comment
    put16(zip, 0);      // disk
    put16(zip, 0);      // internal attributes
    // On Unix the file mode sits in the upper 16 bits of this field: a regular file with
    // permissions 0644.
    put32(zip, 0100644u << 16);
    // The only entry starts at the very beginning of the file, so its offset is zero.
    put32(zip, 0);      // local header offset
    zip += name;
    const auto centralSize = static_cast<std::uint32_t>(zip.size()) - central;
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    // The number of entries is written twice, for this disk and for the whole archive; both are
    // one.
    put16(zip, 1);
    put16(zip, 1);
    put32(zip, centralSize);
    put32(zip, central);
    put16(zip, 0);
    return zip;
}

TEST(Unzip, NormalTreeWithLinksInsideAndMacMetadataSkipped)
{
    TempFolder temp;
    std::string zip = temp / "skill.zip";
    // The scripts folder has no entry of its own and must be made for run.sh. The two metadata
    // entries cover both forms: a __MACOSX folder, and a "._" file beside the real one.
    writeArchive(zip, {
                          {"pdf/", "", ZipEntry::Folder, 0755},
                          {"pdf/SKILL.md", "---\nname: pdf\n---\n"},
                          {"pdf/scripts/run.sh", "echo\n", ZipEntry::File, 04755},
                          {"pdf/ąę.md", "polskie"},
                          {"pdf/docs", "scripts", ZipEntry::Link},
                          {"__MACOSX/pdf/._SKILL.md", "meta"},
                          {"pdf/._SKILL.md", "meta"},
                      });
    // Neither "nowy" nor "folder" exists yet, so extract() has to make the whole path.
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
    std::vector<ZipEntry> entries;
};

TEST(Unzip, HostileArchivesAreRefusedAndNothingLandsOutside)
{
    TempFolder temp;
    std::string outside = temp / "poza";
    std::filesystem::create_directories(outside);
    // Order matters within an archive, as later entries use earlier links. The two chains look
    // harmless as text: "L/../../poza/x" in a/b tidies to a/poza/x. But L already leads to the
    // root of the destination, so following it climbs two levels above. In the same way "up" leads
    // to d, and three more steps leave the destination. The file written through "l" is refused
    // although it would land inside.
    const HostileCase cases[] = {
        {"dot-dot entry", {{"ok.md", "x"}, {"../evil", "zło"}}},
        {"dot-dot deeper", {{"a/../../evil", "zło"}}},
        {"absolute path", {{outside + "/evil", "zło"}}},
        {"link to an absolute folder, then a file through it", {{"wyjscie", outside, ZipEntry::Link}, {"wyjscie/evil", "zło"}}},
        {"link that climbs out", {{"a/wyjscie", "../../poza", ZipEntry::Link}}},
        {"link inside, then a file through it", {{"sub/", "", ZipEntry::Folder}, {"l", "sub", ZipEntry::Link}, {"l/evil", "x"}}},
        {"chain of links out through a target that does not exist",
         {{"a/b/", "", ZipEntry::Folder}, {"a/b/L", "../..", ZipEntry::Link}, {"a/b/M", "L/../../poza/x", ZipEntry::Link}}},
        {"chain of links that leads out",
         {{"d/e/f/", "", ZipEntry::Folder}, {"d/e/f/up", "../..", ZipEntry::Link}, {"esc", "d/e/f/up/../../..", ZipEntry::Link}}},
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
        // The destination is temp/cel, so "../evil" and "a/../../evil" would both end up here.
        EXPECT_FALSE(Files::exists(temp / "evil"));
        // The next case unpacks to the same place and must not meet files or links left by this
        // one.
        std::filesystem::remove_all(destination);
    }
}

TEST(Unzip, OtherFormatsAndMissingFilesAreRefused)
{
    TempFolder temp;
    writeArchive(temp / "a.tar.gz", {{"SKILL.md", "x"}}, ArchiveFormat::TarGz);
    writeArchive(temp / "a.gz", {{"data", "x"}}, ArchiveFormat::Gzip);
    temp.write("a.txt", "to nie jest zip");
    // The first two are well-formed archives of other kinds, so being readable is not enough. The
    // last name was not written at all, and it gives the same sentence.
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
    // The limits are total bytes, then entries. Two files of 4000 bytes make 8000, over 7000,
    // while two entries are far below 100.
    EXPECT_THROW(Files::extractZip(temp / "duzy.zip", temp / "cel", {7000, 100}), Files::ZipError);
    std::filesystem::remove_all(temp / "cel");
    std::filesystem::create_directories(temp / "cel");
    EXPECT_THROW(Files::extractZip(temp / "duzy.zip", temp / "cel", {100000, 1}), Files::ZipError);
    std::filesystem::remove_all(temp / "cel");
    std::filesystem::create_directories(temp / "cel");
    // Exactly at both limits, 8000 bytes and 2 entries, is still accepted.
    EXPECT_NO_THROW(Files::extractZip(temp / "duzy.zip", temp / "cel", {8000, 2}));
}

TEST(Unzip, DeclaredSizesOverTheLimitAreRefusedBeforeAnythingIsWritten)
{
    TempFolder temp;
    writeArchive(temp / "duzy.zip", {{"a", std::string(4000, 'a')}, {"b", std::string(4000, 'b')}});
    std::filesystem::create_directories(temp / "cel");
    // One byte short of the total. The first file alone would fit, so an empty folder shows that
    // the declared sizes are added up before unpacking begins.
    EXPECT_THROW(Files::extractZip(temp / "duzy.zip", temp / "cel", {7999, 100}), Files::ZipError);
    EXPECT_TRUE(tree(temp / "cel").empty()) << "not even the first file";

    // A few bytes that declare 3 GiB: unpacked they would be a file with
    // holes of that size, which takes no room here but all of it when copied.
    temp.write("rzadki.zip", storedZip("SKILL.md", "hello", 3u << 30));
    EXPECT_THROW(Skills::Unzip::extract(temp / "rzadki.zip", temp / "rzadki"), Skills::SkillError);
    // tree() throws for a folder that is not there, so this also expects the destination to
    // remain, empty, after the refusal.
    EXPECT_TRUE(tree(temp / "rzadki").empty());
}

TEST(Unzip, AnEntryThatUnpacksToMoreThanItDeclaresIsStoppedThere)
{
    TempFolder temp;
    // Five thousand real bytes behind a header that declares 10. The declared size passes the
    // limits, so it is the unpacking itself that has to stop.
    temp.write("klamca.zip", storedZip("a.txt", std::string(5000, 'x'), 10));
    EXPECT_THROW(Skills::Unzip::extract(temp / "klamca.zip", temp / "cel"), Skills::SkillError);
    auto written = Files::info(temp / "cel/a.txt", false);
    // Either the file is gone or it holds no more than the 10 declared bytes. The size is streamed
    // just on failure, when there is a file to ask.
    EXPECT_TRUE(!written || written->size <= 10) << written->size;
    // The same entry telling the truth unpacks.
    temp.write("prawda.zip", storedZip("a.txt", std::string(5000, 'x'), 5000));
    Skills::Unzip::extract(temp / "prawda.zip", temp / "prawda");
    EXPECT_EQ(TalvoTest::readText(temp / "prawda/a.txt"), std::string(5000, 'x'));
}

TEST(Unzip, AnEntryShorterThanDeclaredOrWithAWrongCrcIsRefusedWithItsReason)
{
    struct Case {
        const char* name;
        std::string zip;
        const char* reason;
    };
    // Sixteen bytes long, which is the size declared in the cases below; cutting it to 15 leaves
    // out the last line break.
    const std::string skill = "---\nname: a\n---\n";
    // 64 shifted left by 20 is 67108864, the number in the first sentence. In the last case the
    // CRC belongs to another text of equal length, so the sizes agree and the checksum alone is
    // wrong.
    const Case cases[] = {
        // Once padded with zeros to the declared size and installed as a success.
        {"one byte declaring 64 MiB", storedZip("SKILL.md", "x", 64u << 20),
         "Nie udało się rozpakować ZIP-a. Plik „SKILL.md” w archiwum ma mniej danych (1 B), niż deklaruje (67108864 B)."},
        {"all but the last byte", storedZip("SKILL.md", skill.substr(0, 15), 16),
         "Nie udało się rozpakować ZIP-a. Plik „SKILL.md” w archiwum ma mniej danych (15 B), niż deklaruje (16 B)."},
        {"a wrong CRC", storedZip("SKILL.md", skill, 16, crc32("---\nname: b\n---\n")),
         "Nie udało się rozpakować ZIP-a. Plik „SKILL.md” w archiwum jest uszkodzony (suma kontrolna się nie "
         "zgadza)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        temp.write("a.zip", c.zip);
        try {
            Skills::Unzip::extract(temp / "a.zip", temp / "cel");
            ADD_FAILURE() << "accepted";
        } catch (const Skills::SkillError& error) {
            EXPECT_EQ(error.what(), std::string(c.reason));
        }
        auto written = Files::info(temp / "cel/SKILL.md", false);
        // Sixteen is the length of the whole skill. A file filled up to the 64 MiB declared in the
        // first case would fail here.
        EXPECT_TRUE(!written || written->size <= 16) << written->size;
    }
    // The same entry, whole and with its own CRC, unpacks.
    TempFolder temp;
    temp.write("a.zip", storedZip("SKILL.md", skill, 16));
    Skills::Unzip::extract(temp / "a.zip", temp / "cel");
    EXPECT_EQ(TalvoTest::readText(temp / "cel/SKILL.md"), skill);
}

// Every occurrence of `from` (a header field) replaced by `to`.
std::string patched(std::string zip, std::uint32_t from, std::uint32_t to)
{
    std::string before;
    std::string after;
    put32(before, from);
    put32(after, to);
    // The search goes on four bytes later, behind the replacement, so new bytes are not matched
    // again. It looks through the whole file, compressed data included, so the value must not turn
    // up there by chance.
    for (std::size_t at = zip.find(before); at != std::string::npos; at = zip.find(before, at + 4))
        zip.replace(at, 4, after);
    return zip;
}

TEST(Unzip, ADeflatedEntryIsCountedToItsLastByteWhenRefused)
{
    // Bytes deflate cannot shrink much, so the entry comes in many blocks and
    // its last one arrives together with libarchive's warning.
    std::string data(352656, '\0');
    // A fixed start value gives the same bytes on each run, so the sizes and the CRC stay the
    // same.
    std::uint32_t state = 12345;
    for (char& byte : data) {
        state = state * 1103515245u + 12345u;
        // The top eight bits are used because the low bits of such a generator repeat after short
        // cycles, which deflate could shrink.
        byte = static_cast<char>(state >> 24);
    }
    TempFolder temp;
    writeArchive(temp / "dobry.zip", {{"Talvomat/bin/Talvomat", data}});
    const std::string good = TalvoTest::readText(temp / "dobry.zip");
    const auto size = static_cast<std::uint32_t>(data.size());
    struct Case {
        const char* name;
        std::string zip;
        std::string reason;
    };
    // Changing one bit of the CRC leaves the size right. Adding 4096 to the size gives 356752
    // declared against 352656 present, so the count in the message must include the last block.
    const Case cases[] = {
        {"every byte there, the CRC wrong", patched(good, crc32(data), crc32(data) ^ 1u),
         "Plik „Talvomat/bin/Talvomat” w archiwum jest uszkodzony (suma kontrolna się nie zgadza)."},
        {"declaring more than it holds", patched(good, size, size + 4096),
         "Plik „Talvomat/bin/Talvomat” w archiwum ma mniej danych (352656 B), niż deklaruje (356752 B)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // If the field were not found, patched() would return the archive unchanged and the case
        // would test nothing.
        ASSERT_NE(c.zip, good);
        TempFolder folder;
        folder.write("a.zip", c.zip);
        std::filesystem::create_directories(folder / "cel");
        try {
            // Limits of 1 GiB and 100 entries are far above what either header declares, so they
            // cannot be the cause of the refusal.
            Files::extractZip(folder / "a.zip", folder / "cel", {1u << 30, 100});
            ADD_FAILURE() << "accepted";
        } catch (const Files::ZipError& error) {
            // At this level the reason stands alone, without the general sentence about the ZIP
            // that the SkillError above puts before it.
            EXPECT_EQ(error.reason, c.reason);
        }
    }
    std::filesystem::create_directories(temp / "cel");
    Files::extractZip(temp / "dobry.zip", temp / "cel", {1u << 30, 100});
    EXPECT_EQ(TalvoTest::readText(temp / "cel/Talvomat/bin/Talvomat"), data);
}

TEST(Unzip, FolderThatCannotBeMadeIsAFileError)
{
    TempFolder temp;
    temp.write("plik", "x");
    writeArchive(temp / "a.zip", {{"x", "y"}});
    // "plik" is an ordinary file, so no folder can be made below it. The archive is a good one,
    // hence a FileError about the disk and not a SkillError about the ZIP.
    EXPECT_THROW(Skills::Unzip::extract(temp / "a.zip", temp / "plik/cel"), Files::FileError);
}

} // namespace
