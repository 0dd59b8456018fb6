/*
 * Gives tests a scratch folder with files of a chosen mode, a way to wait for a process to end,
 * and a whole-file reader.
 */
#include "TempFolder.h"

#include <filesystem>
#include <stdexcept>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace TalvoTest {

TempFolder::TempFolder()
{
    // mkdtemp() replaces the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/talvo-test-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("mkdtemp");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    // The error_code form reports file system failures here instead of throwing them out of a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempFolder::file(const std::string& name) const { return m_path + "/" + name; }

std::string TempFolder::write(const std::string& name, const std::string& bytes, unsigned mode) const
{
    std::string path = file(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are written before
    // the mode is set, and even a read-only mode such as 0444 works.
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
    return path;
}

bool waitUntilGone(int pid)
{
    // 500 rounds of 10 ms make about five seconds.
    for (int i = 0; i < 500; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        if (!stat)
            return true;
        std::string line;
        std::getline(stat, line);
        // The process name stands in parentheses and may itself hold ')' or spaces, so the last
        // ')' is the one that ends it. In "42 (a) b) Z 1" the state letter follows two places
        // later.
        auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
            return true;
        ::usleep(10'000);
    }
    return false;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace TalvoTest
