/*
 * Gives tests a folder of their own under /tmp that disappears with the object, plus helpers to
 * fill it, read files back and wait for a process to end. Paths handed out stay valid only while
 * the TempFolder lives.
 */
#include "TempFolder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace TalvoTest {

TempFolder::TempFolder()
{
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's.
    char pattern[] = "/tmp/talvo-bridge-XXXXXX";
    m_path = ::mkdtemp(pattern);
}

TempFolder::~TempFolder()
{
    std::string command = "rm -rf '" + m_path + "'";
    (void)!std::system(command.c_str());
}

std::string TempFolder::file(const std::string& name) const { return m_path + "/" + name; }

std::string TempFolder::write(const std::string& name, const std::string& bytes, unsigned mode) const
{
    std::string path = file(name);
    std::string command = "mkdir -p \"$(dirname '" + path + "')\"";
    (void)!std::system(command.c_str());
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
    return path;
}

bool waitUntilGone(int pid)
{
    // At most 500 rounds of 10 ms, so about five seconds.
    for (int i = 0; i < 500; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        if (!stat)
            return true;
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        // The state letter follows ") ". A zombie, 'Z', has already ended and merely waits to be
        // reaped, so it counts as gone.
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
