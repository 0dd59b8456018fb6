/*
 * Runs the update path on real files and processes: unpacking a package beside the install,
 * clearing leftover downloads, restarting the program through a shell script, and exchanging the
 * installed version. Packages are small archives built in a temporary folder, with a manifest
 * whose digest is computed from the archive, so a test can spoil one thing at a time. Failures are
 * judged by the UpdateError text and by what remains on disk. The swap tests stop a child process
 * after a chosen step, then let finishInterruptedSwaps do what the next start would do.
 */
#include "TalvoCore/Updates/UpdatePackage.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Process/Process.h"
#include "TalvoCore/Support/FileDescriptor.h"
#include "TalvoCore/Support/WriteSignals.h"
#include "Support/TempFolder.h"
#include "Support/ZipWriter.h"
#include "TalvoCore/Updates/UpdateError.h"
#include "TalvoCore/Updates/Updates.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TalvoCore;
using namespace TalvoCore::Updates;
using TalvoTest::TempFolder;
using TalvoTest::ZipEntry;

namespace {

// The digest is computed from the file as it stands, so the archive must be written before this is
// called. The package then passes the digest check and a test reaches the checks behind it.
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
    // unpackFoldersIn looks for leftovers by this same prefix, so the two must change together.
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
    // Relies on installFolder listing bin/Talvomat first; with another order a different file
    // would go missing.
    noProgram.erase(noProgram.begin());
    std::vector<ZipEntry> renamed = installFolder("talvomat", "1.4.0");
    // "Talvomat" has 8 letters, so replacing the first 8 characters renames just the top folder:
    // "Talvomat/bin/Talvomat" becomes "Inny/bin/Talvomat".
    for (auto& entry : renamed)
        entry.path.replace(0, 8, "Inny");
    // The first four packages unpack but hold the wrong application, and share one sentence. The
    // last has a path that climbs out of the folder, so the unpacking itself fails.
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
        // The unpack folder is app/.rozpakowane, so an entry named "../poza" would land exactly
        // here if its path were followed.
        EXPECT_FALSE(Files::exists(temp / "app/poza"));
    }

    TempFolder temp;
    std::string package = temp / "p.zip";
    TalvoTest::writeArchive(package, installFolder("talvomat", "1.4.0"));
    UpdateManifest manifest = manifestFor(package);
    // Changes one hex digit, so the digest keeps its length and form but no longer matches: "0"
    // becomes "1", anything else becomes "0".
    manifest.sha256[5] = manifest.sha256[5] == '0' ? '1' : '0';
    try {
        preparePackage(package, manifest, temp / "rozpakowane", "talvomat");
        ADD_FAILURE() << "accepted";
    } catch (const UpdateError& error) {
        EXPECT_STREQ(error.what(), "Skrót paczki się nie zgadza — plik uszkodzony albo podmieniony.");
    }
    EXPECT_FALSE(Files::exists(temp / "rozpakowane")) << "nothing is created before the digest matches";
}

// A tmpfs of `kilobytes` at `where`, for a real full disk; only root may
// mount one, and a container may forbid it even so.
class SmallFileSystem {
public:
    // A refused mount is no error here: m_where stays empty, mounted() returns false, and the
    // destructor leaves the folder alone.
    SmallFileSystem(const std::string& where, int kilobytes)
    {
        const std::string options = "size=" + std::to_string(kilobytes) + "k";
        if (::geteuid() == 0 && ::mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            m_where = where;
    }
    ~SmallFileSystem()
    {
        if (!m_where.empty())
            ::umount2(m_where.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time.
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return !m_where.empty(); }

private:
    std::string m_where;
};

// While alive, no file of this process grows past `bytes`: its writes fail
// with EFBIG, as they would on a full disk, with no mount needed.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default SIGXFSZ ends the process when a write passes the limit. It has to be ignored
        // before the limit is lowered, so that the write returns EFBIG instead.
        m_signal = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Starts from the old values and lowers the soft limit alone. The hard limit stays, which
        // lets the destructor raise the soft one again without privileges.
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes back before the signal handling does, so no write meets the low limit while
    // the signal could end the process.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old {};
    sighandler_t m_signal = SIG_DFL;
};

// The 2 MiB hook is larger than both the 512 KiB tmpfs and the 64 KiB size limit used below, while
// the other two files fit. That is why the expected messages name the hook.
std::vector<ZipEntry> largeInstallFolder()
{
    return {
        {"Talvomat/Info.json", R"({"identifier":"talvomat","version":"1.4.0"})"},
        {"Talvomat/bin/Talvomat", "#!/bin/sh\n", ZipEntry::File, 0755},
        {"Talvomat/bin/talvomat-hook", std::string(2 << 20, 'h'), ZipEntry::File, 0755},
    };
}

std::uint64_t freeBlocks(const std::string& path)
{
    struct statvfs st {};
    return ::statvfs(path.c_str(), &st) == 0 ? st.f_bfree : 0;
}

TEST(UpdatePackage, AFullDiskFailsTheUnpackWithItsCauseAndLeavesNothing)
{
    TempFolder temp;
    std::filesystem::create_directories(temp / "male");
    // Declared after temp, so it is destroyed first: the tmpfs is unmounted before the temporary
    // folder is removed.
    SmallFileSystem small(temp / "male", 512);
    if (!small.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here (not root, or not allowed)";
    const std::string app = temp.write("male/Talvomat/bin/Talvomat", "stara\n", 0755);
    // Measured once the old program is in place, so that file belongs to the baseline and a
    // difference later can come from the unpacking.
    const std::uint64_t before = freeBlocks(temp / "male");
    // The archive lies outside the tmpfs, so it takes none of the 512 KiB.
    const std::string package = temp / "p.zip";
    TalvoTest::writeArchive(package, largeInstallFolder());
    const std::string unpack = unpackFolderBeside(temp / "male/Talvomat");
    try {
        preparePackage(package, manifestFor(package), unpack, "talvomat");
        ADD_FAILURE() << "a truncated program was accepted";
    } catch (const UpdateError& error) {
        EXPECT_STREQ(error.what(), "Nie udało się rozpakować paczki. Nie można zapisać „Talvomat/bin/talvomat-hook”: "
                                   "brak miejsca na dysku.");
    }
    EXPECT_FALSE(Files::exists(unpack));
    EXPECT_EQ(TalvoTest::readText(app), "stara\n");
    EXPECT_EQ(freeBlocks(temp / "male"), before) << "the disk is not left full";
}

TEST(UpdatePackage, AWriteRefusedMidwayFailsTheUnpackWithItsCause)
{
    TempFolder temp;
    const std::string package = temp / "p.zip";
    TalvoTest::writeArchive(package, largeInstallFolder());
    const std::string unpack = unpackFolderBeside(temp / "app/Talvomat");
    // Stays empty if the package is accepted, and then the comparison with the expected sentence
    // fails.
    std::optional<std::string> message;
    {
        // The limit covers the whole process, so the archive is written before it and the block
        // ends it before the second unpack. 64 << 10 is 65,536 bytes, well under the hook's
        // 2,097,152.
        FileSizeLimit limit(64 << 10);
        try {
            preparePackage(package, manifestFor(package), unpack, "talvomat");
        } catch (const UpdateError& error) {
            message = error.what();
        }
    }
    EXPECT_EQ(message, "Nie udało się rozpakować paczki. Nie można zapisać „Talvomat/bin/talvomat-hook”: plik "
                       "przekracza największy dozwolony rozmiar.");
    EXPECT_FALSE(Files::exists(unpack));
    // Within the limit, the same package unpacks.
    EXPECT_NO_THROW(preparePackage(package, manifestFor(package), unpack, "talvomat"));
    // The full 2 MiB shows that the second attempt wrote the hook anew, with nothing cut short by
    // the first.
    EXPECT_EQ(Files::info(unpack + "/Talvomat/bin/talvomat-hook", false)->size, 2u << 20);
}

// The program as it starts (its write signals ignored) under `ulimit -f`:
// the unpacking fails with its cause, and the process lives to say it.
TEST(UpdatePackage, AFileSizeLimitFailsTheUnpackInsteadOfEndingTheProgram)
{
    TempFolder temp;
    const std::string package = temp / "p.zip";
    TalvoTest::writeArchive(package, largeInstallFolder());
    const std::string unpack = unpackFolderBeside(temp / "app/Talvomat");
    // Made before the fork so that both processes hold it. The child reports through it, because a
    // test failure recorded in the child's memory would not reach the parent.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe[0]);
        // Must come before the limit is lowered, or the first write past it would end the child.
        // Signals and limits are changed in the child, so the test process keeps its own.
        Support::ignoreWriteSignals();
        rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 64 << 10;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string said = "accepted";
        try {
            preparePackage(package, manifestFor(package), unpack, "talvomat");
        } catch (const UpdateError& error) {
            said = error.what();
        }
        // The child leaves through _exit, without running destructors, so it does not remove the
        // temporary folder the parent still uses. Status 0 means the whole message went into the
        // pipe.
        const bool written = ::write(pipe[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(pipe[1]);
    std::string said;
    char buffer[512];
    // Reads until end of file, which comes when the last write end is closed. The parent has
    // closed its own above; left open, it would keep this loop waiting forever.
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The point of the test: a child ended by SIGXFSZ would show up here as signalled rather than
    // exited.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(said, "Nie udało się rozpakować paczki. Nie można zapisać „Talvomat/bin/talvomat-hook”: plik przekracza "
                    "największy dozwolony rozmiar.");
    EXPECT_FALSE(Files::exists(unpack));
}

TEST(UpdatePackage, ADownloadLeftByAKillIsRemovedAtTheNextStart)
{
    TempFolder temp;
    // Each neighbour differs from this file in one way that must spare it: XyZ789 is locked, the
    // notes end in .txt, moja.zip lacks the prefix, and the folder and the link have a fitting
    // name but are not regular files.
    const std::string left = temp.write("talvomat-paczka-AbC123.zip", "PK");
    const std::string going = temp.write("talvomat-paczka-XyZ789.zip", "PK");
    const std::string other = temp.write("talvomat-paczka-notes.txt", "moje");
    const std::string mine = temp.write("moja.zip", "PK");
    std::filesystem::create_directories(temp / "talvomat-paczka-folder.zip");
    std::filesystem::create_symlink(mine, temp / "talvomat-paczka-link01.zip");
    // A download in progress holds its file locked.
    const Support::FileDescriptor held(::open(going.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(held);
    // An flock lock belongs to the open file description, so it also conflicts with a separate
    // open of the file in this same process. LOCK_NB fails at once instead of waiting.
    ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);

    removeLeftoverDownloads(temp.path());

    EXPECT_FALSE(Files::exists(left));
    EXPECT_TRUE(Files::exists(going));
    EXPECT_TRUE(Files::exists(other));
    EXPECT_TRUE(Files::exists(mine)) << "a link is never followed";
    EXPECT_TRUE(std::filesystem::is_symlink(temp / "talvomat-paczka-link01.zip"));
    EXPECT_TRUE(std::filesystem::is_directory(temp / "talvomat-paczka-folder.zip"));
    // Once the download has ended, its file is a leftover too.
    ::flock(held.get(), LOCK_UN);
    removeLeftoverDownloads(temp.path());
    EXPECT_FALSE(Files::exists(going));
}

TEST(UpdateRestartScript, QuotesPathsWithApostrophes)
{
    std::string script = restartScript(4242, "/opt/Ja's/Talvomat");
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; start < script.size(); start = end + 1) {
        end = script.find('\n', start);
        lines.push_back(script.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "#!/bin/bash");
    // kill -0 sends no signal and just tells whether the process can be signalled. With 300 probes
    // 0.2 s apart, the script waits about 60 seconds at most.
    EXPECT_EQ(lines[1], "for i in $(seq 1 300); do kill -0 4242 2>/dev/null || break; sleep 0.2; done");
    // The loop ends either because the process is gone or because the probes ran out. This second
    // check tells them apart and starts nothing in the latter case.
    EXPECT_EQ(lines[3], "if kill -0 4242 2>/dev/null; then exit 1; fi");
    // A single-quoted shell string cannot hold an apostrophe, so '\'' closes the string, adds an
    // escaped one and opens it again. setsid -f starts the program in a session of its own, so it
    // does not depend on the script.
    EXPECT_EQ(lines[4], R"(setsid -f '/opt/Ja'\''s/Talvomat'/bin/Talvomat >/dev/null 2>&1 </dev/null)");
    EXPECT_EQ(script.back(), '\n');
}

// Runs the restart script in a real bash with a small shell script as the program. Starting it
// writes a marker file, so a start can be seen on disk. The path holds an apostrophe, which puts
// the quoting to use as well.
class RestartRun : public ::testing::Test {
protected:
    TempFolder temp;
    std::string app, marker;

    void SetUp() override
    {
        app = temp / "Ja's/Talvomat";
        marker = temp / "uruchomiono";
        temp.write("Ja's/Talvomat/bin/Talvomat", "#!/bin/sh\necho nowa > '" + marker + "'\n", 0755);
    }

    // The number of probes sets how long the script waits for the old process: 300 give about 60
    // seconds, 2 about 0.4. The timeout of 120 seconds leaves room for the longer one.
    Process::Result run(pid_t pid, int probes)
    {
        Process::Options options;
        options.arguments = {"/bin/bash", "-c", restartScript(pid, app, probes)};
        options.timeout = 120;
        return Process::run(options);
    }
};

TEST_F(RestartRun, StartsTheNewVersionWhenTheOldProcessHasEnded)
{
    // The child must also be reaped with waitpid: until then it remains as a zombie, kill -0 still
    // finds it, and the script would go on waiting.
    pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);

    auto result = run(gone, 300);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    // The program is started detached, so the script may return before the marker is written. This
    // waits up to 3000 times 10 ms, about 30 seconds.
    for (int i = 0; i < 3000 && !Files::exists(marker); ++i)
        ::usleep(10'000);
    EXPECT_EQ(TalvoTest::readText(marker), "nowa\n") << "the new version was started";
}

TEST_F(RestartRun, StartsNothingWhileTheOldProcessRuns)
{
    // The test's own process is sure to be running throughout, and two probes keep the wait short.
    auto result = run(::getpid(), 2);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(Files::exists(marker));
}

// An install folder as the swap sees it: a version in Info.json and a program
// saying the same.
void writeInstall(const TempFolder& temp, const std::string& folder, const std::string& version)
{
    temp.write(folder + "/Info.json", R"({"identifier":"talvomat","version":")" + version + R"("})");
    // wholeVersionAt takes the version from the end of this script, so it must stay the last word,
    // followed by one line feed.
    temp.write(folder + "/bin/Talvomat", "#!/bin/sh\necho " + version + "\n", 0755);
}

// The version at `folder`, when its two files agree on one; else "broken".
std::string wholeVersionAt(const std::string& folder)
{
    auto info = Files::readFile(folder + "/Info.json", 1 << 16);
    auto program = Files::readFile(folder + "/bin/Talvomat", 1 << 16);
    if (!info || !program)
        return "broken";
    // Takes what lies between the last space and the final line feed. For "#!/bin/sh\necho
    // 2.0.0\n" the size is 21 and the last space is at 14, so 21 - 14 - 2 = 5 characters from
    // position 15 give "2.0.0".
    const std::string version = program->substr(program->rfind(' ') + 1, program->size() - program->rfind(' ') - 2);
    // The quotes make the whole value match, so "1.0.0" is not found inside "11.0.0".
    return info->find("\"" + version + "\"") != std::string::npos ? version : "broken";
}

std::vector<std::string> unpackFoldersIn(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".talvomat-update-"))
            found.push_back(entry.path().filename().string());
    return found;
}

TEST(UpdateSwap, EveryStepLeavesOneWholeVersionAndTheNextStartFinishesTheSwap)
{
    struct Case {
        const char* name;
        std::optional<SwapStep> stop; ///< where the swap is killed; none: before it began
        std::string installed;        ///< at the install path while stopped, and after the next start
        std::string backup;           ///< after the next start
    };
    // The exchange is the dividing line. Stopped before it, the old version and its 0.9.0 backup
    // stay; stopped at any step from it on, 2.0.0 stays installed and 1.0.0 ends up as the backup.
    const Case cases[] = {
        {"killed before the exchange", std::nullopt, "1.0.0", "0.9.0"},
        {"killed after the exchange", SwapStep::Exchanged, "2.0.0", "1.0.0"},
        {"killed after the old backup went", SwapStep::BackupCleared, "2.0.0", "1.0.0"},
        {"killed after the backup", SwapStep::BackedUp, "2.0.0", "1.0.0"},
        {"killed at the very end", SwapStep::Cleaned, "2.0.0", "1.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const std::string app = temp / "lib/talvomat";
        const std::string backup = temp / "lib/.Talvomat-poprzednia";
        const std::string unpack = unpackFolderBeside(app);
        writeInstall(temp, "lib/talvomat", "1.0.0");
        // An older backup with its own version shows whether the swap replaced it or left it
        // alone.
        writeInstall(temp, "lib/.Talvomat-poprzednia", "0.9.0");
        writeInstall(temp, "lib/" + Files::lastPathComponent(unpack) + "/Talvomat", "2.0.0");
        if (c.stop) {
            // A process of its own, killed right after the step: no unwinding, no tidying.
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // The callback runs in the child after each step and exits with 0 at the chosen
                // one. If that step never comes, the child ends with 3 and the check on its status
                // fails.
                swapInstall(app, unpack + "/Talvomat", backup, [&](SwapStep step) {
                    if (step == *c.stop)
                        ::_exit(0);
                });
                ::_exit(3);
            }
            int status = -1;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the step was reached";
        }
        EXPECT_EQ(wholeVersionAt(app), c.installed) << "stopped";

        // Stands for the next start of the program. If the exchange never happened, all that
        // changes is that the unpacked version is dropped; otherwise the old version still has to
        // become the backup.
        finishInterruptedSwaps(app, backup);
        EXPECT_EQ(wholeVersionAt(app), c.installed);
        EXPECT_EQ(wholeVersionAt(backup), c.backup);
        EXPECT_TRUE(unpackFoldersIn(temp / "lib").empty());
    }
}

TEST(UpdateSwap, ASwapRunToItsEndKeepsTheOldVersionAsTheBackup)
{
    TempFolder temp;
    const std::string app = temp / "lib/talvomat";
    const std::string unpack = unpackFolderBeside(app);
    writeInstall(temp, "lib/talvomat", "1.0.0");
    writeInstall(temp, "lib/" + Files::lastPathComponent(unpack) + "/Talvomat", "2.0.0");
    std::vector<SwapStep> steps;
    swapInstall(app, unpack + "/Talvomat", temp / "lib/.Talvomat-poprzednia",
                [&](SwapStep step) { steps.push_back(step); });
    // The order matters: the new version is in place before the old backup is cleared, so the
    // install path holds a whole version at each of these steps.
    EXPECT_EQ(steps, (std::vector<SwapStep> {SwapStep::Exchanged, SwapStep::BackupCleared, SwapStep::BackedUp,
                                             SwapStep::Cleaned}));
    EXPECT_EQ(wholeVersionAt(app), "2.0.0");
    EXPECT_EQ(wholeVersionAt(temp / "lib/.Talvomat-poprzednia"), "1.0.0");
    EXPECT_TRUE(unpackFoldersIn(temp / "lib").empty());
}

TEST(UpdateSwap, AnExchangeThatFailsChangesNothing)
{
    TempFolder temp;
    const std::string unpack = unpackFolderBeside(temp / "lib/talvomat");
    writeInstall(temp, "lib/" + Files::lastPathComponent(unpack) + "/Talvomat", "2.0.0");
    // No install folder to exchange with.
    try {
        swapInstall(temp / "lib/talvomat", unpack + "/Talvomat", temp / "lib/.Talvomat-poprzednia");
        ADD_FAILURE() << "swapped with nothing";
    } catch (const UpdateError& error) {
        // The slash binds tighter than the plus, so the path to lib is formed first and then
        // joined into the sentence.
        EXPECT_EQ(std::string(error.what()),
                  "Nie udało się podmienić aplikacji w " + temp / "lib" + ": nie ma takiego pliku ani folderu.");
    }
    EXPECT_FALSE(Files::exists(temp / "lib/talvomat"));
    // The unpacked version is still whole in its own folder, and nothing has appeared at the
    // install path.
    EXPECT_EQ(wholeVersionAt(unpack + "/Talvomat"), "2.0.0");
}

} // namespace
