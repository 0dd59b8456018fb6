#pragma once

// The saved workspace: projects, sessions without their live state, one
// layout per project, the active project and the focused session. The zoom,
// usage windows and costs are never saved; after a restart every session
// begins afresh.

#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Workspace/LayoutNode.h"
#include "TalvoCore/Workspace/Project.h"
#include "TalvoCore/Workspace/SessionKind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TalvoCore::Workspace {

struct WorkspaceSnapshot {
    struct SavedSession {
        Support::Uuid id;
        Support::Uuid projectID;
        SessionKind kind = SessionKind::Claude;
        std::string title;
        bool titleIsCustom = false;
        std::optional<std::string> claudeSessionID;
        std::optional<std::string> filePath;
        /// Never false in a snapshot the store builds: written only when true.
        std::optional<bool> showDiff;

        bool operator==(const SavedSession&) const = default;
        Json::Value toJson() const;
        static SavedSession fromJson(const Json::Value& value);
        /// The file name's bytes from its "filePathBytes" digits; nullopt for
        /// anything else (the name's text then stands).
        static std::optional<std::string> bytesFromHex(std::string_view hex);
    };

    struct SavedLayout {
        Support::Uuid projectID;
        LayoutNode layout;

        bool operator==(const SavedLayout&) const = default;
        Json::Value toJson() const;
        static SavedLayout fromJson(const Json::Value& value);
    };

    /// Always 1 when written; any integer is accepted when read.
    std::int64_t version = 1;
    std::vector<Project> projects;
    std::vector<SavedSession> sessions;
    /// One per project with a layout, in the order of `projects`.
    std::vector<SavedLayout> layouts;
    std::optional<Support::Uuid> activeProjectID;
    std::optional<Support::Uuid> focusedSessionID;

    /// Only sessions count: projects without sessions restore nothing worth keeping.
    bool isEmpty() const { return sessions.empty(); }

    bool operator==(const WorkspaceSnapshot&) const = default;

    Json::Value toJson() const;
    /// Strict: a missing or ill-typed required member, a bad UUID, kind, axis
    /// or layout node throws Json::DecodeError. Unknown members are ignored.
    static WorkspaceSnapshot fromJson(const Json::Value& value);
};

} // namespace TalvoCore::Workspace
