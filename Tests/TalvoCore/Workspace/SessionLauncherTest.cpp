/*
 * Checks how a session becomes a LaunchSpec: the executable, its arguments, the folder and a
 * sorted list of NAME=value texts. The first tests call the launcher's functions on tables of
 * cases and compare exact strings; the inherited environment, passwd shell and resolved PATH are
 * passed in as plain values. The LaunchRunTest fixture then runs such specs with a temporary home
 * folder, where a fake program writes down what reached it and run() reads that record back. Those
 * tests must put the profile and the fake program in place before calling run().
 */
#include "TalvoCore/Workspace/SessionLauncher.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Process/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace TalvoCore;
using namespace TalvoCore::Workspace;
namespace Launcher = TalvoCore::Workspace::SessionLauncher;

namespace {

// Written in lower case here, while the expectations below want the upper-case form in
// TALVOMAT_SESSION.
const Support::Uuid kSessionID = *Support::Uuid::parse("6a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

// The session id is fixed so that tests can expect it in the environment. The project id is random
// and unrelated to the one projectAt makes, as no expectation here reads it.
Session sessionOf(SessionKind kind)
{
    Session session;
    session.id = kSessionID;
    session.projectID = Support::Uuid::random();
    session.kind = kind;
    session.title = "Claude";
    return session;
}

Project projectAt(std::string path)
{
    Project project;
    project.id = Support::Uuid::random();
    project.name = "p";
    project.path = std::move(path);
    return project;
}

std::optional<std::string> variable(const LaunchSpec& spec, const std::string& name)
{
    // The "=" is part of the comparison, so asking for "A" skips "A-B=..." and finds "A=1". A
    // variable set to nothing gives an empty string, an absent one gives nullopt, and the tests
    // rely on that difference.
    for (const std::string& entry : spec.environment)
        if (entry.compare(0, name.size() + 1, name + "=") == 0)
            return entry.substr(name.size() + 1);
    return std::nullopt;
}

TEST(SessionLauncherTest, Environment)
{
    // The base mixes names that must go, names the launcher sets itself and names that pass
    // through. LANG is left out on purpose of the check below: without an inherited value the
    // default has to appear.
    const Launcher::Environment base = {
        {"CLAUDECODE", "1"},
        {"CLAUDE_CODE_SESSION_ID", "abc"},
        {"CLAUDE_CODE_EXPERIMENTAL_AGENT_TEAMS", ""},
        {"CLAUDE_CONFIG_DIR", "/home/u/.claude-work"},
        {"TERM", "dumb"},
        {"TERM_PROGRAM", "vscode"},
        {"TALVOMAT_SESSION", "00000000-0000-0000-0000-000000000000"},
        {"TALVOMAT_SOCKET", "/old.sock"},
        {"SHELL", "/bin/bash"},
        {"A-B", "dash sorts before ="},
        {"A", "1"},
        {"PATH", "/usr/bin:/bin"},
    };
    const LaunchSpec spec = Launcher::spec(sessionOf(SessionKind::Claude), projectAt("/p"), "/s.json", "/run/t.sock",
                                           base, std::nullopt);

    for (std::string_view stripped : Launcher::kStrippedVariables)
        EXPECT_FALSE(variable(spec, std::string(stripped))) << stripped;
    EXPECT_EQ(variable(spec, "CLAUDE_CONFIG_DIR"), "/home/u/.claude-work") << "only Claude Code's own are removed";
    EXPECT_EQ(variable(spec, "TERM"), "xterm-256color");
    EXPECT_EQ(variable(spec, "COLORTERM"), "truecolor");
    EXPECT_EQ(variable(spec, "TERM_PROGRAM"), "Talvomat");
    EXPECT_EQ(variable(spec, "LANG"), std::string(Launcher::kDefaultLang));
    EXPECT_EQ(variable(spec, "TALVOMAT_SESSION"), "6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    EXPECT_EQ(variable(spec, "TALVOMAT_SOCKET"), "/run/t.sock");
    EXPECT_EQ(variable(spec, "PATH"), "/usr/bin:/bin");

    EXPECT_TRUE(std::is_sorted(spec.environment.begin(), spec.environment.end()));
    // "-" is byte 0x2D and "=" is 0x3D, so "A-B=..." comes before "A=1". Sorting by name alone
    // would put A first, and this line would fail.
    EXPECT_EQ(spec.environment.front(), "A-B=dash sorts before =") << "sorted as whole texts, bytewise";
    std::vector<std::string> names;
    for (const std::string& entry : spec.environment)
        names.push_back(entry.substr(0, entry.find('=')));
    // adjacent_find compares neighbours, so equal names must stand side by side first; reaching
    // the end means that no name occurs twice.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "each variable once";

    EXPECT_EQ(spec.executable, "/bin/bash");
    EXPECT_EQ(spec.directory, "/p");
}

TEST(SessionLauncherTest, InheritedLangIsKeptEvenWhenEmpty)
{
    // For LANG it is presence that counts: an inherited empty value stays empty and does not turn
    // into the default. SHELL works the other way, as the next test shows.
    for (const char* lang : {"pl_PL.UTF-8", ""}) {
        SCOPED_TRACE(lang);
        const LaunchSpec spec = Launcher::spec(sessionOf(SessionKind::Shell), projectAt("/p"), "/s", "/t",
                                               {{"LANG", lang}, {"SHELL", "/bin/sh"}}, std::nullopt);
        EXPECT_EQ(variable(spec, "LANG"), lang);
    }
}

TEST(SessionLauncherTest, LoginShellFallsBackToPasswdThenSh)
{
    struct Case {
        const char* name;
        Launcher::Environment environment;
        std::optional<std::string> passwdShell;
        const char* expected;
    };
    // The order is SHELL, then the passwd entry, then /bin/sh, and an empty text at either of the
    // first two steps counts as missing.
    const Case cases[] = {
        {"SHELL wins", {{"SHELL", "/usr/bin/fish"}}, "/bin/bash", "/usr/bin/fish"},
        {"no SHELL: the passwd entry", {}, "/bin/bash", "/bin/bash"},
        {"empty SHELL counts as none", {{"SHELL", ""}}, "/bin/dash", "/bin/dash"},
        {"neither: /bin/sh", {}, std::nullopt, "/bin/sh"},
        {"empty passwd shell: /bin/sh", {}, "", "/bin/sh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Launcher::loginShell(c.environment, c.passwdShell), c.expected);
    }
}

// One row of the table below. The args leave out the executable, which the spec holds separately.
struct ArgumentsCase {
    const char* name;
    SessionKind kind;
    const char* shell;
    const char* settingsPath;
    std::optional<std::string> resume;
    std::vector<std::string> args;
};

TEST(SessionLauncherTest, Arguments)
{
    const ArgumentsCase cases[] = {
        {"shell session", SessionKind::Shell, "/bin/bash", "/s", std::nullopt, {"-l"}},
        {"shell session ignores resume", SessionKind::Shell, "/bin/bash", "/s", "abc", {"-l"}},
        {"file session", SessionKind::File, "/bin/bash", "/s", "abc", {"-l"}},
        {"claude without resume", SessionKind::Claude, "/bin/bash", "/home/u/s.json", std::nullopt,
         {"-l", "-c", "exec claude --settings '/home/u/s.json'"}},
        {"claude with resume", SessionKind::Claude, "/bin/zsh", "/s.json", "1a2b3c4d-0000-4000-8000-00000000abcd",
         {"-l", "-c", "exec claude --settings '/s.json' --resume '1a2b3c4d-0000-4000-8000-00000000abcd'"}},
        {"spaces need only the quotes", SessionKind::Claude, "/bin/sh", "/My Files/s.json", std::nullopt,
         {"-l", "-c", "exec claude --settings '/My Files/s.json'"}},
        {"a quote in the settings path", SessionKind::Claude, "/bin/sh", "/it's/s.json", "x_y-Z9",
         {"-l", "-c", "exec claude --settings '/it'\\''s/s.json' --resume 'x_y-Z9'"}},
        {"unsafe conversation id is not resumed", SessionKind::Claude, "/bin/sh", "/s", "a'; rm -rf ~; '",
         {"-l", "-c", "exec claude --settings '/s'"}},
        {"fish: backslash and quote escaped the fish way", SessionKind::Claude, "/usr/bin/fish", "/a\\'b\\", "abc",
         {"-l", "-c", "exec claude --settings '/a\\\\\\'b\\\\' --resume 'abc'"}},
        {"tcsh: no -l before -c", SessionKind::Claude, "/bin/tcsh", "/s", std::nullopt,
         {"-c", "exec claude --settings '/s'"}},
        {"tcsh shell session stays a login shell", SessionKind::Shell, "/bin/tcsh", "/s", std::nullopt, {"-l"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchSpec spec = Launcher::spec(sessionOf(c.kind), projectAt("/p"), c.settingsPath, "/t",
                                               {{"SHELL", c.shell}}, c.resume);
        EXPECT_EQ(spec.executable, c.shell);
        EXPECT_EQ(spec.args, c.args);
    }
}

TEST(SessionLauncherTest, SafeConversationIDs)
{
    struct Case {
        std::string id;
        bool safe;
    };
    // Accepted ids hold ASCII letters, digits, "-" and "_", from 1 to 128 characters; the two
    // built strings sit on either side of that upper limit. Anything the shell could read as
    // syntax, and also a line break, a slash or a non-ASCII letter, makes the id unsafe.
    const Case cases[] = {
        {"120bac0a-1623-40ba-8835-33da3ce021e9", true},
        {"ABC_def-123", true},
        {std::string(128, 'a'), true},
        {std::string(129, 'a'), false},
        {"", false},
        {"a b", false},
        {"$(id)", false},
        {"a'b", false},
        {"a\nb", false},
        {"zażółć", false},
        {"../x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Launcher::isSafeConversationID(c.id), c.safe);
    }
}

TEST(SessionLauncherTest, MergedPath)
{
    struct Case {
        const char* name;
        const char* base;
        std::optional<std::string> resolved;
        const char* expected;
    };
    // With a resolved PATH, the base and the two fixed bin folders drop out, but the home's
    // .local/bin still goes first: "/a:/b::/a" gives "/h/.local/bin:/a:/b", losing the empty entry
    // and the second /a. Without one, the three fixed folders lead, and a base entry that repeats
    // one of them is dropped. An empty entry in PATH means the current folder to a shell, so it
    // must not slip in, even from an empty base.
    const Case cases[] = {
        {"resolved PATH replaces base and the fixed folders", "/ignored", "/a:/b::/a", "/h/.local/bin:/a:/b"},
        {"without resolved: fixed folders, then base", "/usr/bin:/bin", std::nullopt,
         "/h/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin"},
        {"no repeats of the fixed folders", "/usr/local/bin:/h/.local/bin:/bin", std::nullopt,
         "/h/.local/bin:/opt/homebrew/bin:/usr/local/bin:/bin"},
        {"resolved holding .local/bin already", "", "/h/.local/bin:/usr/bin", "/h/.local/bin:/usr/bin"},
        {"empty base", "", std::nullopt, "/h/.local/bin:/opt/homebrew/bin:/usr/local/bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Launcher::mergedPath(c.base, c.resolved, "/h"), c.expected);
    }
}

TEST(SessionLauncherTest, WithFallbackPath)
{
    struct Case {
        const char* name;
        const char* path;
        const char* fallback;
        const char* expected;
    };
    // The first list keeps its order and its priority; the fallback adds what is missing at the
    // end. In the first case /usr/bin is already there, so /opt/x/bin and /snap/bin are appended.
    const Case cases[] = {
        {"missing folders come last, in their order", "/h/.local/bin:/usr/bin", "/opt/x/bin:/usr/bin:/snap/bin",
         "/h/.local/bin:/usr/bin:/opt/x/bin:/snap/bin"},
        {"nothing missing", "/a:/b", "/b:/a", "/a:/b"},
        {"empty entries and repeats dropped", "/a::/a", ":/b::/b:", "/a:/b"},
        {"empty fallback", "/a", "", "/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Launcher::withFallbackPath(c.path, c.fallback), c.expected);
    }
}

TEST(SessionLauncherTest, ClaudeByItsAbsolutePath)
{
    struct Case {
        const char* shell;
        std::vector<std::string> args;
    };
    // The path given as the last argument of spec() takes the place of the bare word claude. It
    // goes through the same quoting as the settings path, so its quote is written one way for bash
    // and tcsh and another for fish.
    const Case cases[] = {
        {"/bin/bash", {"-l", "-c", "exec '/opt/it'\\''s/claude' --settings '/s' --resume 'abc'"}},
        {"/usr/bin/fish", {"-l", "-c", "exec '/opt/it\\'s/claude' --settings '/s' --resume 'abc'"}},
        {"/bin/tcsh", {"-c", "exec '/opt/it'\\''s/claude' --settings '/s' --resume 'abc'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shell);
        const LaunchSpec spec = Launcher::spec(sessionOf(SessionKind::Claude), projectAt("/p"), "/s", "/t",
                                               {{"SHELL", c.shell}}, "abc", "/opt/it's/claude");
        EXPECT_EQ(spec.args, c.args);
    }
    // A shell session has no program to replace.
    EXPECT_EQ(Launcher::spec(sessionOf(SessionKind::Shell), projectAt("/p"), "/s", "/t", {{"SHELL", "/bin/sh"}},
                             std::nullopt, "/opt/claude")
                  .args,
              std::vector<std::string>{"-l"});
}

// The real thing: run the built command line through sh and bash, as login
// shells reading a Debian-style profile, with a fake `claude` that records
// what it received. Proves the quoting and the folder for hostile paths.
class LaunchRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/talvo-launch-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_home = m_root + "/home";
        Files::createDirectories(m_home);
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    void write(const std::string& path, const std::string& text, unsigned mode = 0644)
    {
        Files::createDirectories(Files::parentPath(path));
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before the mode is set. The chmod gives the exact mode, whatever the umask, which the
        // script needs to be executable.
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
    }

    // Records each argument, the folder and two variables, NUL-terminated.
    void installFakeClaude(const std::string& folder)
    {
        // printf repeats its format for each argument, so each one ends in its own NUL; a line
        // break could not separate them, since paths here contain some. Command substitution
        // strips trailing line breaks, and the "echo ." protects them: for /p the field is
        // "cwd=/p", a line break and a dot. RECORD names the output file and comes from
        // baseEnvironment.
        write(folder + "/claude",
              "#!/bin/sh\n{ printf '%s\\0' \"$@\"; printf 'cwd=%s\\0' \"$(pwd -P; echo .)\";"
              " printf 'session=%s\\0' \"$TALVOMAT_SESSION\"; printf 'socket=%s\\0' \"$TALVOMAT_SOCKET\";"
              " printf 'term=%s\\0' \"$TERM\"; } > \"$RECORD\"\n",
              0755);
    }

    // Runs the spec as a real process and returns the fields the fake program recorded, in the
    // order it wrote them.
    std::vector<std::string> run(const LaunchSpec& spec)
    {
        Process::Options options;
        options.arguments = {spec.executable};
        options.arguments.insert(options.arguments.end(), spec.args.begin(), spec.args.end());
        TalvoCore::Support::Environment environment;
        for (const std::string& entry : spec.environment) {
            // Cuts at the first "=", so a value that contains one stays whole.
            auto equals = entry.find('=');
            environment[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        options.environment = environment;
        options.workingDirectory = spec.directory;
        options.timeout = 120;
        auto result = Process::run(options);
        EXPECT_TRUE(result.succeeded()) << result.standardError;
        std::vector<std::string> fields;
        // No record means that the fake program did not run. The empty list then fails the
        // caller's comparison, with the shell's error output already reported above.
        auto record = Files::readFile(m_root + "/record", 1 << 20);
        if (!record)
            return fields;
        std::size_t start = 0;
        // Each NUL closes a field: "a", NUL, "b", NUL gives a and b. Empty fields are kept, and
        // text after the last NUL is ignored.
        for (std::size_t end; (end = record->find('\0', start)) != std::string::npos; start = end + 1)
            fields.push_back(record->substr(start, end - start));
        return fields;
    }

    // HOME points into the temporary folder, so a login shell reads the profile the test wrote and
    // not the user's own. PATH leaves out the folder of the fake program, which therefore has to
    // be reached through that profile or by an absolute path.
    Launcher::Environment baseEnvironment(const std::string& shell)
    {
        return {{"HOME", m_home}, {"SHELL", shell}, {"RECORD", m_root + "/record"}, {"PATH", "/usr/bin:/bin"}};
    }

    std::string m_root;
    std::string m_home;
};

TEST_F(LaunchRunTest, HostileProjectPathsAndSettingsPathsReachClaudeIntact)
{
    // Debian's default ~/.profile: a login shell finds ~/.local/bin only through it.
    write(m_home + "/.profile", "if [ -d \"$HOME/.local/bin\" ] ; then\n    PATH=\"$HOME/.local/bin:$PATH\"\nfi\n");
    // zsh reads its own login file instead.
    write(m_home + "/.zprofile", "path=(\"$HOME/.local/bin\" $path)\n");
    installFakeClaude(m_home + "/.local/bin");
    std::vector<std::string> shells = {"/bin/sh", "/bin/bash"};
    // zsh may not be installed, so it joins the list when it can be run.
    if (::access("/usr/bin/zsh", X_OK) == 0)
        shells.push_back("/usr/bin/zsh");

    // Each name would break in its own way if quoting failed: split at spaces, end a quoted text
    // early, run a command, or lose a line break or a final backslash.
    const std::string names[] = {
        "with spaces",
        "it's quoted \"twice\"",
        "$(touch pwned) `touch pwned2` ${HOME}",
        "new\nline",
        "zażółć gęślą jaźń ✓",
        "trailing backslash\\",
        "-l",
    };
    const std::string conversation = "120bac0a-1623-40ba-8835-33da3ce021e9";
    for (const std::string& shell : shells) {
        for (const std::string& name : names) {
            SCOPED_TRACE(shell + " / " + name);
            const std::string project = m_root + "/" + name;
            // This file is never created; the fake program records the path as an argument and
            // does not open it.
            const std::string settings = project + "/claude's settings.json";
            Files::createDirectories(project);
            // A record left by the previous case could hide a run that wrote nothing, so it goes
            // first.
            std::filesystem::remove(m_root + "/record");
            const std::string socket = project + "/bridge.sock";
            const LaunchSpec spec = Launcher::spec(sessionOf(SessionKind::Claude), projectAt(project), settings,
                                                   socket, baseEnvironment(shell), conversation);
            EXPECT_EQ(spec.directory, project);
            // The order follows the script: the arguments, then folder, session, socket and
            // terminal. The line break and dot after the folder come from its "echo .".
            const std::vector<std::string> expected = {
                "--settings", settings, "--resume", conversation, "cwd=" + project + "\n.",
                "session=6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", "socket=" + socket, "term=xterm-256color"};
            EXPECT_EQ(run(spec), expected);
            // The project is the working folder, so a touch run from the unquoted name would leave
            // its file here.
            EXPECT_FALSE(std::filesystem::exists(project + "/pwned"));
            EXPECT_FALSE(std::filesystem::exists(project + "/pwned2"));
        }
    }
}

TEST_F(LaunchRunTest, ClaudeFromAnNpmPrefixIsFoundThroughTheUsersProfile)
{
    // What npm's documentation has users add for a global prefix in the home folder.
    write(m_home + "/.profile", "export PATH=\"$HOME/.npm-global/bin:$PATH\"\n");
    // The folder is missing from the PATH in baseEnvironment, so the bare word claude resolves
    // only if the login shell has read the profile above.
    installFakeClaude(m_home + "/.npm-global/bin");
    const LaunchSpec spec = Launcher::spec(sessionOf(SessionKind::Claude), projectAt(m_root), "/s.json", "/t",
                                           baseEnvironment("/bin/bash"), std::nullopt);
    // No conversation id was given, so the record must hold no --resume.
    const std::vector<std::string> expected = {"--settings", "/s.json", "cwd=" + m_root + "\n.",
                                               "session=6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", "socket=/t",
                                               "term=xterm-256color"};
    EXPECT_EQ(run(spec), expected);
}

TEST_F(LaunchRunTest, ClaudeOutsideTheLoginShellsPathStartsByItsAbsolutePath)
{
    // A profile that sets PATH outright, as Debian's /etc/profile does: the
    // folder the application found `claude` in is gone inside the login shell.
    write(m_home + "/.profile", "PATH=/usr/bin:/bin\nexport PATH\n");
    // The space and the quote make the absolute path depend on the quoting as well.
    const std::string folder = m_root + "/it's apps/bin";
    installFakeClaude(folder);
    Launcher::Environment environment = baseEnvironment("/bin/bash");
    // The launcher is given a PATH with the folder in it, but the profile replaces that value
    // before the command runs. Looking up the bare name would fail, and the path passed as the
    // last argument gets round the lookup.
    environment["PATH"] = folder + ":/usr/bin:/bin";
    const LaunchSpec spec = Launcher::spec(sessionOf(SessionKind::Claude), projectAt(m_root), "/s.json", "/t",
                                           environment, std::nullopt, folder + "/claude");
    const std::vector<std::string> expected = {"--settings", "/s.json", "cwd=" + m_root + "\n.",
                                               "session=6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", "socket=/t",
                                               "term=xterm-256color"};
    EXPECT_EQ(run(spec), expected);
}

} // namespace
