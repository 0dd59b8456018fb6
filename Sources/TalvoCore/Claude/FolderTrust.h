#pragma once

// Which folders the user trusts, as Claude Code knows it: its own record in
// its user configuration (".claude.json": projects.<folder>.hasTrustDialogAccepted,
// a folder's trust reaching every folder below it), and the answers the user
// gave to its trust question in this run of the program, which it may record
// later. A yes in the home folder Claude Code keeps to that session alone and
// asks again below it: here it covers the home folder itself, not the
// folders below, and only for this run. Git calls in a folder that is not
// trusted run no program the repository names (see Git::setTrustCheck).
//
// A folder is judged by where it really is (links and ".." resolved), never
// by how it is spelled: a link inside a trusted folder may lead anywhere.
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
    /// `configFile`: Claude Code's user configuration (see configFile());
    /// `homeFolder`: the home folder Claude Code goes by ($HOME).
    FolderTrust(std::string configFile, const std::string& homeFolder);

    /// Where Claude Code keeps its user configuration: ".config.json" in its
    /// configuration folder when that file exists (older versions), else
    /// ".claude.json" in CLAUDE_CONFIG_DIR when set and not empty, else in $HOME.
    static std::string configFile(const Support::Environment& environment);

    /// Whether `folder`, resolved, or a folder above it is trusted; a folder
    /// that cannot be resolved (gone, unreadable) is not.
    bool isTrusted(const std::string& folder) const;

    /// The user said yes to Claude Code's question for `folder` (resolved).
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
    const std::string m_home;
    mutable std::mutex m_mutex;
    mutable Stamp m_stamp;
    mutable std::set<std::string> m_recorded;
    std::set<std::string> m_accepted;
    /// The home folder, once the user said yes there.
    bool m_homeAccepted = false;
};

} // namespace TalvoCore::Claude
