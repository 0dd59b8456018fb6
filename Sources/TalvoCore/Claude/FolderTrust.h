#pragma once

// Which folders the user trusts, as Claude Code knows it: its own record in
// its user configuration (".claude.json": projects.<folder>.hasTrustDialogAccepted,
// a folder's trust reaching every folder below it), and the answers the user
// gave to its trust question in this run of the program, which it may record
// later or, for the home folder, never. Git calls in a folder that is not
// trusted run no program the repository names (see Git::setTrustCheck).
//
// The record is read again whenever the file changed (its identity, size or
// time), checked at each question: Claude Code writes it at any moment, and
// a question must see the answer the user gave a moment ago. Thread-safe.

#include "TalvoCore/Support/Environment.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace TalvoCore::Claude {

class FolderTrust {
public:
    /// `configFile`: Claude Code's user configuration (see configFile()).
    explicit FolderTrust(std::string configFile);

    /// Where Claude Code keeps its user configuration: ".config.json" in its
    /// configuration folder when that file exists (older versions), else
    /// ".claude.json" in CLAUDE_CONFIG_DIR when set and not empty, else in $HOME.
    static std::string configFile(const Support::Environment& environment);

    /// Whether `folder` or a folder above it is trusted. `folder` is taken as
    /// given and resolved (links), so either spelling finds the record.
    bool isTrusted(const std::string& folder) const;

    /// The user said yes to Claude Code's question for `folder`.
    void accept(const std::string& folder);

private:
    struct Stamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = -1;
        std::int64_t modified = 0;
        bool operator==(const Stamp&) const = default;
    };

    void refresh() const;
    bool covers(const std::string& path) const;

    const std::string m_file;
    mutable std::mutex m_mutex;
    mutable Stamp m_stamp;
    mutable std::set<std::string> m_recorded;
    std::set<std::string> m_accepted;
};

} // namespace TalvoCore::Claude
