#pragma once

// What a pane's process is: built by SessionLauncher, started by the pane on
// a pseudo-terminal.

#include <string>
#include <vector>

namespace TalvoCore::Workspace {

struct LaunchSpec {
    /// Absolute path of the program.
    std::string executable;
    /// Arguments after the program name.
    std::vector<std::string> args;
    /// The complete environment as "NAME=value" texts, sorted bytewise.
    std::vector<std::string> environment;
    std::string directory;

    bool operator==(const LaunchSpec&) const = default;
};

} // namespace TalvoCore::Workspace
