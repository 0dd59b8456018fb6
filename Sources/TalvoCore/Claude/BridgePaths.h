#pragma once

// The well-known paths both programs compute the same way: the support folder
// with the bridge socket and the Claude Code settings file the application
// writes, and the user's own Claude Code folder and settings file.
//
// Support folder: $XDG_DATA_HOME/Talvomat when XDG_DATA_HOME is set and
// absolute, else <home>/.local/share/Talvomat, where <home> is the passwd
// entry's home folder (not $HOME). The hook runs under Claude Code's
// environment, which went through the user's login shell and may carry another
// XDG_DATA_HOME; that is harmless because both programs take the socket from
// TALVOMAT_SOCKET first.
//
// Socket: bridge.sock in the support folder. A socket path must fit sun_path
// (107 bytes and a NUL); when it does not, the socket moves to
// $XDG_RUNTIME_DIR/talvomat/bridge.sock.
//
// Every function here is pure text work: nothing is created, opened or tested
// on disk, except createPrivateDirectory, which exists to do exactly that.

#include "TalvoCore/Support/Environment.h"

#include <string>
#include <string_view>

namespace TalvoCore::Claude::BridgePaths {

/// The largest socket path length that fits sun_path with its NUL.
std::size_t maxSocketPathLength();

/// The support folder (no trailing slash).
std::string supportDirectory(const Support::Environment& environment, std::string_view home);
/// The support folder for this process.
std::string supportDirectory();

/// The bridge socket's path, never empty.
std::string socketPath(const Support::Environment& environment, std::string_view home);
std::string socketPath();

/// Path of the Claude Code settings file the application writes ("claude-settings.json").
std::string claudeSettingsURL(const Support::Environment& environment, std::string_view home);
std::string claudeSettingsURL();

/// Claude Code's configuration folder: CLAUDE_CONFIG_DIR when set and not
/// empty; else $HOME/.claude when HOME is in the map (even empty, which gives
/// the relative ".claude"); else <systemHome>/.claude. Values are used as they
/// are: no trimming, no "~" expansion.
std::string claudeConfigDirectory(const Support::Environment& environment, std::string_view systemHome);
std::string claudeConfigDirectory(const Support::Environment& environment);

/// The user's Claude Code settings file: "settings.json" in claudeConfigDirectory.
std::string userClaudeSettingsURL(const Support::Environment& environment, std::string_view systemHome);
std::string userClaudeSettingsURL(const Support::Environment& environment);

/// Creates `path` and missing parents with mode 0700 (an existing folder is
/// left as it is). Throws Files::FileError.
void createPrivateDirectory(const std::string& path);

} // namespace TalvoCore::Claude::BridgePaths
