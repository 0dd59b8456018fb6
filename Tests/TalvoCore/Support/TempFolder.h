#pragma once

// A temporary folder for one test, removed with everything in it.

#include <string>

namespace TalvoTest {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    /// path() + "/" + name
    std::string file(const std::string& name) const;
    std::string operator/(const std::string& name) const { return file(name); }
    /// Writes `bytes` to `name` (creating parent folders) and returns its path.
    std::string write(const std::string& name, const std::string& bytes, unsigned mode = 0644) const;

private:
    std::string m_path;
};

/// True once `pid` has ended (gone, or a zombie waiting for its reaper);
/// waits up to a few seconds for it.
bool waitUntilGone(int pid);

/// The text of a whole file, "" when it cannot be read.
std::string readText(const std::string& path);

} // namespace TalvoTest
