/*
 * Maps session kinds to their stored text and back, searching kAllSessionKinds for the way back.
 */
#include "TalvoCore/Workspace/SessionKind.h"

#include "TalvoCore/Support/RawValue.h"

namespace TalvoCore::Workspace {

std::string_view rawValue(SessionKind kind)
{
    switch (kind) {
    case SessionKind::Claude:
        return "claude";
    case SessionKind::Shell:
        return "shell";
    case SessionKind::File:
        return "file";
    }
    // Reached only by a value outside the enum.
    return "claude";
}

bool runsProgram(SessionKind kind)
{
    switch (kind) {
    case SessionKind::Claude:
    case SessionKind::Shell:
        return true;
    case SessionKind::File:
        return false;
    }
    return false;
}

std::optional<SessionKind> sessionKindFromRawValue(std::string_view raw)
{
    // The cast picks one overload: the namespace also has a rawValue for SplitAxis.
    return Support::caseWithRawValue(kAllSessionKinds, raw, static_cast<std::string_view (*)(SessionKind)>(&rawValue));
}

} // namespace TalvoCore::Workspace
