#pragma once

// The errors of the worktree copy operations. what() is the finished Polish
// sentence shown to the user; reason() tells the cases apart.

#include "TalvoCore/Support/UserError.h"

#include <compare>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace TalvoCore::Git {

class WorktreeError : public Support::UserError {
public:
    /// A git failure, or a sentence of our own about git's state; the text as it is shown.
    struct Git {
        std::string text;
        auto operator<=>(const Git&) const = default;
    };
    /// The merge met conflicts in these files and was aborted.
    struct Conflict {
        std::vector<std::string> files;
        auto operator<=>(const Conflict&) const = default;
    };
    /// git refused to merge over uncommitted changes of the main folder.
    struct MainDirty {
        std::string text;
        auto operator<=>(const MainDirty&) const = default;
    };
    struct NotRepo {
        auto operator<=>(const NotRepo&) const = default;
    };
    struct NoCommits {
        auto operator<=>(const NoCommits&) const = default;
    };
    using Reason = std::variant<Git, Conflict, MainDirty, NotRepo, NoCommits>;

    explicit WorktreeError(Reason reason);

    const Reason& reason() const { return m_reason; }

    /// The sentence for a reason, as what() gives it.
    static std::string describe(const Reason& reason);

    bool operator==(const WorktreeError& other) const { return m_reason == other.m_reason; }

private:
    Reason m_reason;
};

} // namespace TalvoCore::Git
