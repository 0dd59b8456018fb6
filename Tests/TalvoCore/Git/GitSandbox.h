#pragma once

// Real git in temporary folders, with a private configuration: the machine's
// or CI's own git settings, identity and environment never reach a test.

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Process/Process.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TalvoTest {

class GitSandbox {
public:
    GitSandbox();
    ~GitSandbox();
    GitSandbox(const GitSandbox&) = delete;
    GitSandbox& operator=(const GitSandbox&) = delete;

    /// The sandbox's own folder; nothing outside it is touched.
    const std::string& base() const { return m_base; }
    /// The home folder git sees ($HOME); the trash lives below it.
    std::string home() const { return m_base + "/home"; }
    std::string trash() const { return home() + "/.local/share/Trash"; }

    /// A new folder `name` below base().
    std::string folder(const std::string& name) const;
    /// A new repository on branch "main" with no commits.
    std::string newRepo(const std::string& name) const;
    /// A new repository with one commit of `files` (path → contents).
    std::string committedRepo(const std::string& name, const std::map<std::string, std::string>& files) const;

    /// Runs real git in `dir` and requires success; returns standard output.
    std::string git(const std::string& dir, const std::vector<std::string>& arguments) const;
    /// Runs real git in `dir` whatever happens.
    TalvoCore::Process::Result gitResult(const std::string& dir, const std::vector<std::string>& arguments) const;

private:
    std::string m_base;
    std::map<std::string, std::optional<std::string>> m_saved;
};

void writeFile(const std::string& path, const std::string& contents);
std::optional<std::string> readFile(const std::string& path);
/// Names of the entries of a folder, sorted; empty when it cannot be listed.
std::vector<std::string> listFolder(const std::string& path);

} // namespace TalvoTest
