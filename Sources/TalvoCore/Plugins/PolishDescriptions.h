#pragma once

// Polish translations of plugin and skill descriptions, keyed by the item's
// id and a digest of the exact description translated, so a changed
// description is translated anew. Builds the request for one batch of
// descriptions and reads the answer back. Entries are only added or
// replaced. A plain value: the caller keeps one copy and serialises its
// changes and saves.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TalvoCore::Plugins {

struct PolishDescriptions {
    /// One item of a translation batch.
    struct Item {
        std::string id;
        std::string kind; ///< "wtyczka" or "skill"
        std::string name;
        std::string description;
    };

    std::map<std::string, std::string> items; ///< cache key → Polish text

    bool operator==(const PolishDescriptions&) const = default;

    /// id + "#" + the first 6 bytes of the description's SHA-256 in hex.
    static std::string key(std::string_view id, std::string_view description);

    /// The cached text, or nullopt.
    std::optional<std::string> text(std::string_view id, std::string_view description) const;
    void store(std::string_view id, std::string_view description, std::string polish);

    /// The cache in a file: a JSON object of strings. A missing or unusable
    /// file (any value not a string) gives an empty cache.
    static PolishDescriptions load(const std::string& path);
    /// Writes the cache as compact JSON, atomically, creating the folder.
    /// Every failure is silent and leaves the file as it was.
    void save(const std::string& path) const;

    /// The request: a fixed three-line header, then "N. [kind] name: " and
    /// the first 600 characters of each description, numbered from 1.
    static std::string prompt(const std::vector<Item>& batch);

    /// The answer's item numbers with their trimmed texts: the JSON object
    /// between the first "{" and the last "}", members whose names are decimal
    /// integers and whose values are non-empty strings.
    static std::map<std::int64_t, std::string> parseAnswer(std::string_view answer);
};

} // namespace TalvoCore::Plugins
