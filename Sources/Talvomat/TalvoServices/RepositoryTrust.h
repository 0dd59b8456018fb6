#pragma once

// The application's one record of trusted folders (Claude Code's own record
// and the answers given in panes), and the rule that git runs no program a
// repository names for itself in a folder that is not trusted.

#include <string>

namespace RepositoryTrust {

/// Reads Claude Code's record for the user of this environment (HOME,
/// CLAUDE_CONFIG_DIR) and installs the rule for every later git call.
void install();

/// The user said yes to Claude Code's trust question for `folder` in a pane.
void accept(const std::string& folder);

/// Whether git may run the repository's programs in `folder` (true before install()).
bool isTrusted(const std::string& folder);

} // namespace RepositoryTrust
