#pragma once

// The one way the extensions window runs `claude`: one child per call, run to
// its end with no time limit, its whole standard output and standard error
// captured in memory and handed to the completion on the GUI thread, always
// after run() has returned. No state is kept between calls and nothing is
// written to the temporary folder.
//
// The program is /usr/bin/env with "claude" first, so `claude` is found along
// the PATH of the environment given. The child gets no controlling terminal
// (its own session): `claude plugin install` runs git, and a git that cannot
// reach a terminal fails instead of waiting for a password nobody sees.

#include "TalvoCore/Support/Environment.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct CLIResult {
    bool ok = false;     ///< exited normally with status 0
    QString out;         ///< the whole standard output, UTF-8 with U+FFFD for invalid bytes, not trimmed
    QString err;         ///< the same for standard error
    int status = 0;      ///< exit status, or the signal's number for a child ended by one
    bool crashed = false;///< ended by a signal
};

namespace ClaudeCLI {

using Completion = std::function<void(const CLIResult&)>;

/// The working folder of every run: support folder + "/rozszerzenia", made before each run.
QString workDirectory();

/// Starts `claude` with `arguments` in exactly `environment`. No `input`: the
/// child reads the null device; an input (also empty): a pipe, written whole
/// and closed. A child that cannot be started completes with ok false and
/// err "Nie udało się uruchomić claude: " + the system's description.
void run(const std::vector<std::string>& arguments, const TalvoCore::Support::Environment& environment,
         const std::optional<std::string>& input, Completion completion);

/// Runs whose completion has not been called yet.
int activeRuns();

/// The program started (tests point it at a missing file); empty: /usr/bin/env.
void setProgramForTests(const QString& program);

} // namespace ClaudeCLI
