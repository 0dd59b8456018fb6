#pragma once

// What one plugin adds, read from the text of `claude plugin details <id>`:
// the lines "Skills (n) a, b", "Agents (n) …", "Commands (n) …", "Hooks (n) …",
// "MCP servers (n) …" and "Always-on: ~1.2k tokens". Lines that fit no rule
// are ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TalvoCore::Plugins {

struct PluginDetails {
    std::vector<std::string> skills;
    std::vector<std::string> agents;
    std::vector<std::string> commands;
    std::vector<std::string> hooks;
    std::vector<std::string> mcpServers;
    /// Tokens the plugin always occupies in Claude's context.
    std::optional<std::int64_t> alwaysOnTokens;

    bool operator==(const PluginDetails&) const = default;

    /// Never fails.
    static PluginDetails parse(std::string_view text);

    /// "1200", "-5", "1.2k", "2e1K" → a number; "k" multiplies by 1000 and
    /// truncates. Anything else, and a value outside int64, gives nullopt.
    static std::optional<std::int64_t> tokenNumber(std::string_view text);
};

} // namespace TalvoCore::Plugins
