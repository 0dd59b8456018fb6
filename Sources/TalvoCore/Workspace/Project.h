#pragma once

// One folder the user works in.

#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Workspace/CommandButton.h"
#include "TalvoCore/Git/WorktreeRef.h"

#include <optional>
#include <string>
#include <vector>

namespace TalvoCore::Workspace {

struct Project {
    /// Identity; sessions and the project's layout refer to it.
    Support::Uuid id;
    /// Display name (the store defaults it to the folder's last component).
    std::string name;
    /// Absolute path of the folder, standardized when the project was added.
    std::string path;
    /// Present only for a worktree copy made by the program.
    std::optional<Git::WorktreeRef> worktree;
    /// The project's command buttons; absent when it has none.
    std::optional<std::vector<CommandButton>> buttons;

    bool operator==(const Project&) const = default;

    /// {"id", "name", "path", "worktree"?, "buttons"?}: absent optionals are
    /// left out, an empty button list is written as [].
    Json::Value toJson() const;
    /// Strict; unknown keys ignored; a bad button rejects the project.
    /// Throws Json::DecodeError.
    static Project fromJson(const Json::Value& value);
};

} // namespace TalvoCore::Workspace
