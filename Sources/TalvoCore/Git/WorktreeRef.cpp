/*
 * Converts a worktree reference to and from a JSON object of three strings; reading throws when a
 * field is missing, null or not a string.
 */
#include "TalvoCore/Git/WorktreeRef.h"

namespace TalvoCore::Git {

Json::Value WorktreeRef::toJson() const
{
    return {{"repo", repo}, {"branch", branch}, {"base", base}};
}

WorktreeRef WorktreeRef::fromJson(const Json::Value& value)
{
    Json::requireObjectValue(value, "kopia robocza");
    return WorktreeRef{Json::requireString(value, "repo"), Json::requireString(value, "branch"),
                       Json::requireString(value, "base")};
}

} // namespace TalvoCore::Git
