/*
 * Ties the library's error types to the text a user reads. Compile-time checks keep the listed
 * exceptions derived from the common base, errnoText() turns an errno value into a Polish phrase
 * or falls back to the system's text, and failed file moves show that phrase at the end of what().
 */
#include "TalvoCore/Support/UserError.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Git/Git.h"
#include "TalvoCore/Git/WorktreeError.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoCore/PropertyList/PropertyList.h"
#include "Support/TempFolder.h"
#include "TalvoCore/Themes/ThemeError.h"
#include "TalvoCore/Themes/ThemeImport.h"
#include "TalvoCore/Workspace/WorkspaceStateFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <type_traits>

using namespace TalvoCore;
using TalvoTest::TempFolder;

// The application shows what() of these and nothing else, so each one must
// be a user error.
static_assert(std::is_base_of_v<Support::UserError, Files::FileError>);
static_assert(std::is_base_of_v<Support::UserError, Git::RestoreError>);
static_assert(std::is_base_of_v<Support::UserError, Git::WorktreeError>);
static_assert(std::is_base_of_v<Support::UserError, Json::DecodeError>);
static_assert(std::is_base_of_v<Support::UserError, PropertyList::PropertyListError>);
static_assert(std::is_base_of_v<Support::UserError, Themes::ThemeError>);
static_assert(std::is_base_of_v<Support::UserError, Themes::ThemeImport::ImportError>);
static_assert(std::is_base_of_v<Support::UserError, Workspace::WorkspaceFileError>);

TEST(UserError, CommonErrnoValuesReadInPolish)
{
    struct Case {
        const char* name;
        int code;
        const char* text;
    };
    // EACCES and EPERM share one phrase on purpose of the table: two codes may map to the same
    // text, so the phrase alone does not tell which code occurred.
    const Case cases[] = {
        {"missing file", ENOENT, "nie ma takiego pliku ani folderu"},
        {"no access", EACCES, "brak uprawnień"},
        {"operation not permitted reads the same", EPERM, "brak uprawnień"},
        {"full disk", ENOSPC, "brak miejsca na dysku"},
        {"file size limit", EFBIG, "plik przekracza największy dozwolony rozmiar"},
        {"name taken", EEXIST, "plik już istnieje"},
        {"busy", EBUSY, "zasób jest zajęty"},
        {"read-only file system", EROFS, "system plików jest tylko do odczytu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Support::errnoText(c.code), c.text);
    }
}

TEST(UserError, RareErrnoValuesKeepTheSystemText)
{
    // EXDEV stands for the codes without a Polish phrase: the result must equal strerror() word
    // for word.
    EXPECT_EQ(Support::errnoText(EXDEV), std::strerror(EXDEV));
    // Even a number that is no known errno must give some text, or a message built from it would
    // end in nothing.
    EXPECT_FALSE(Support::errnoText(12345).empty());
}

TEST(UserError, FileErrorsEndInThePolishDescription)
{
    TempFolder folder;
    std::string taken = folder / "zajęty";
    Files::atomicWrite(taken, "x");
    try {
        // The source does not exist and the target does, so this also settles which problem is
        // reported: the missing source, not the taken name.
        Files::moveNoReplace(folder / "brak", taken);
        // FAIL() returns from the test rather than throwing, so the catch below cannot swallow it.
        FAIL() << "moving a missing file succeeded";
    } catch (const Support::UserError& error) {
        std::string text = error.what();
        // The message must name the source path right after an opening Polish quotation mark; what
        // stands between the path and the final phrase is left open.
        EXPECT_NE(text.find("„" + (folder / "brak")), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with(": nie ma takiego pliku ani folderu")) << text;
    }
    // This time the source exists, which leaves the taken target as the only reason to fail.
    Files::atomicWrite(folder / "drugi", "y");
    try {
        Files::moveNoReplace(folder / "drugi", taken);
        FAIL() << "moving onto a taken name succeeded";
    } catch (const Files::FileError& error) {
        // Caught as FileError here because the errno value must survive beside the text, so that
        // callers can branch on the code and need not compare Polish phrases.
        EXPECT_EQ(error.code(), EEXIST);
        EXPECT_TRUE(std::string(error.what()).ends_with(": plik już istnieje")) << error.what();
    }
}
