/*
 * Gives each test real git in a temporary folder of its own. The constructor makes the folder,
 * then sets or clears the variables git reads, keeping each old value in m_saved; the destructor
 * puts them back and deletes the folder. The repository helpers build on one another, from folder
 * to newRepo to committedRepo, and their git calls all go through gitResult. Environment, home
 * folder and git program are set for the whole process, so only one sandbox should be alive at a
 * time.
 */
#include "GitSandbox.h"

#include "TalvoCore/Git/Git.h"
#include "TalvoCore/Support/HomeFolder.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace TalvoTest {

namespace {

// Variables git reads that could point it at another repository or config.
const char* const kCleared[] = {
    "GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_COMMON_DIR", "GIT_NAMESPACE", "GIT_CONFIG", "GIT_CONFIG_COUNT", "GIT_CONFIG_PARAMETERS",
    "GIT_EXEC_PATH", "GIT_PAGER", "GIT_EDITOR", "GIT_SEQUENCE_EDITOR", "GIT_EXTERNAL_DIFF",
};

} // namespace

GitSandbox::GitSandbox()
{
    // mkdtemp writes the final name over the X's in place, so it needs a string of its own to
    // change.
    std::string pattern = (std::filesystem::temp_directory_path() / "talvo-git-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    // Git reports paths with links resolved. Without this, tests comparing them with base() would
    // fail wherever the temporary folder is reached through a link.
    m_base = std::filesystem::canonical(pattern).string();
    TalvoCore::Files::createDirectories(home());
    // With autocrlf off, line endings go into and out of the repository unchanged, so tests can
    // compare exact contents.
    writeFile(m_base + "/gitconfig", "[init]\n\tdefaultBranch = main\n[core]\n\tautocrlf = false\n");

    // nullopt means the variable is to be unset. The ceiling stops git's search for a repository
    // at the sandbox's folder.
    std::map<std::string, std::optional<std::string>> values = {
        {"HOME", home()},
        {"XDG_CONFIG_HOME", home() + "/.config"},
        {"XDG_DATA_HOME", std::nullopt},
        {"GIT_CONFIG_GLOBAL", m_base + "/gitconfig"},
        {"GIT_CONFIG_NOSYSTEM", "1"},
        {"GIT_CEILING_DIRECTORIES", m_base},
        {"GIT_AUTHOR_NAME", "Test Autor"},
        {"GIT_AUTHOR_EMAIL", "autor@example.invalid"},
        {"GIT_COMMITTER_NAME", "Test Autor"},
        {"GIT_COMMITTER_EMAIL", "autor@example.invalid"},
    };
    // These join the same map so that the loop below saves them too. A name in both lists ends up
    // unset.
    for (const char* name : kCleared)
        values[name] = std::nullopt;
    for (const auto& [name, value] : values) {
        const char* old = std::getenv(name.c_str());
        // The text is copied before setenv below can overwrite it, and nullopt keeps "was not set"
        // apart from "was empty".
        m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    TalvoCore::Support::setHomeFolder(home());
}

GitSandbox::~GitSandbox()
{
    TalvoCore::Support::setHomeFolder(std::nullopt);
    // Set whether or not the test changed it, so a test that pointed it elsewhere does not spoil
    // the next one.
    TalvoCore::Git::setExecutable("/usr/bin/git");
    for (const auto& [name, value] : m_saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    // An exception leaving a destructor would end the whole test program, so cleaning up goes as
    // far as it can and reports nothing.
    std::error_code ignored;
    // Tests make folders unreadable on purpose; give them back first.
    for (auto it = std::filesystem::recursive_directory_iterator(
             m_base, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Links are left out because changing permissions follows them and could reach a folder
        // outside the sandbox. The rights are added before the iterator steps on, which is when it
        // opens this folder.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    // The walk visits only what lies below the base folder, not the folder itself.
    std::filesystem::permissions(m_base, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(m_base, ignored);
}

std::string GitSandbox::folder(const std::string& name) const
{
    std::string path = m_base + "/" + name;
    TalvoCore::Files::createDirectories(path);
    return path;
}

std::string GitSandbox::newRepo(const std::string& name) const
{
    std::string path = folder(name);
    git(path, {"init", "-q", "-b", "main"});
    return path;
}

std::string GitSandbox::committedRepo(const std::string& name, const std::map<std::string, std::string>& files) const
{
    std::string path = newRepo(name);
    for (const auto& [file, contents] : files) {
        // Names may hold folders: "x/y/a.txt" needs x/y before the file can be written.
        TalvoCore::Files::createDirectories(TalvoCore::Files::parentPath(path + "/" + file));
        writeFile(path + "/" + file, contents);
    }
    git(path, {"add", "-A"});
    // --allow-empty gives a commit even when `files` is empty. Author and committer come from the
    // variables set in the constructor.
    git(path, {"commit", "-q", "--allow-empty", "-m", "początek"});
    return path;
}

TalvoCore::Process::Result GitSandbox::gitResult(const std::string& dir, const std::vector<std::string>& arguments) const
{
    TalvoCore::Process::Options options;
    // A fixed path, not the one given to Git::setExecutable, so tests can take git away from the
    // library and still use the sandbox.
    options.arguments = {"/usr/bin/git", "-C", dir};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.timeout = 120;
    return TalvoCore::Process::run(options);
}

std::string GitSandbox::git(const std::string& dir, const std::vector<std::string>& arguments) const
{
    auto result = gitResult(dir, arguments);
    std::string line;
    for (const auto& argument : arguments)
        line += " " + argument;
    // A failure is recorded but does not stop the test: the caller goes on with whatever output
    // there was. Commands that may fail belong in gitResult.
    EXPECT_TRUE(result.succeeded()) << "git" << line << " in " << dir << ": " << result.standardError;
    return result.standardOutput;
}

void writeFile(const std::string& path, const std::string& contents)
{
    // Replaces an existing file but makes no folders; a missing parent ends in the exception
    // below.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives nullopt, an empty one gives "", so tests can tell missing
    // from empty.
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> listFolder(const std::string& path)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (auto it = std::filesystem::directory_iterator(path, ignored); it != std::filesystem::directory_iterator();
         it.increment(ignored))
        names.push_back(it->path().filename().string());
    // Folders are listed in no fixed order; sorting lets tests compare with a written-out list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace TalvoTest
