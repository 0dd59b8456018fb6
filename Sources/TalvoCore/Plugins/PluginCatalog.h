#pragma once

// Claude Code plugins are listed only through the `claude` program. This
// turns the JSON of `claude plugin list --json --available` into the rows of
// the plugin list (installed plugins first) and narrows them to a search.
// Input that cannot be read gives fewer rows, never an error.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TalvoCore/Skills/GitHubSource.h"

namespace TalvoCore::Plugins {

/// One row of the plugin list, identified by `pluginID`.
struct PluginEntry {
    std::string pluginID;
    std::string name;
    std::string description;              ///< the author's text, empty when none
    std::string marketplace;              ///< empty when the listing names none
    std::optional<std::int64_t> installs; ///< install count from the catalogue
    std::optional<std::string> sourceURL;
    bool installed = false;
    bool enabled = false;                 ///< installed and enabled
    std::optional<std::string> version;   ///< installed version, else the catalogue's

    bool operator==(const PluginEntry&) const = default;
};

namespace PluginCatalog {

/// The rows of a listing: catalogue entries (first of each "pluginId"), then
/// installed ids missing from it (described by their manifest,
/// "<installPath>/.claude-plugin/plugin.json"); sorted installed first, then
/// by install count (missing counts as -1) highest first, then by name in
/// code-point order. `githubHost` builds links for "repo" sources.
std::vector<PluginEntry> parse(std::string_view listing,
                               std::string_view githubHost = Skills::GitHubSource::defaultHost());

/// The rows whose name, description and Polish text (by plugin id) hold every
/// word of the query, compared case- and diacritic-insensitively with "ł" as
/// "l"; a query without words keeps every row. Order is kept.
std::vector<PluginEntry> filter(const std::vector<PluginEntry>& rows, std::string_view query,
                                const std::map<std::string, std::string>& polish);

/// The folded search text of each row, in row order: built once when the rows
/// or the Polish texts change, so a keystroke only searches.
struct SearchIndex {
    std::vector<std::string> texts;
};
SearchIndex searchIndex(const std::vector<PluginEntry>& rows, const std::map<std::string, std::string>& polish);

/// Positions of the rows that filter() keeps, ascending; all of them for a
/// query without words.
std::vector<std::size_t> matching(const SearchIndex& index, std::string_view query);

} // namespace PluginCatalog

} // namespace TalvoCore::Plugins
