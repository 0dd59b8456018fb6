#pragma once

// The program's own command-line options, read before Qt is: `--version` and
// `--help` must answer without a display, and a mistyped option must not open
// the window. Qt's own options (-platform, -style, …) pass through to
// QApplication.

#include <string>
#include <vector>

namespace CommandLine {

enum class Action { Run, PrintVersion, PrintHelp, Refuse };

struct Reading {
    Action action = Action::Run;
    /// What to print: the version or help text (standard output), or why the
    /// line was refused (standard error). Empty for Run.
    std::string text;
};

/// Reads the arguments after the program's name.
Reading read(const std::vector<std::string>& arguments);

} // namespace CommandLine
