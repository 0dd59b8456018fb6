/*
 * Checks a command button's content, converts the button to and from JSON and its target to and
 * from text.
 */
#include "TalvoCore/Workspace/CommandButton.h"

#include "TalvoCore/Support/RawValue.h"
#include "TalvoCore/Text/Unicode.h"
#include "TalvoCore/Workspace/WorkspaceFileRecords.h"

namespace TalvoCore::Workspace {

bool CommandButton::isValid() const
{
    return !Text::trimWhitespaceAndNewlines(name).empty() && !Text::trimWhitespaceAndNewlines(text).empty();
}

std::string_view CommandButton::rawValue(Target target)
{
    return target == Target::Claude ? "claude" : "shell";
}

std::optional<CommandButton::Target> CommandButton::targetFromRawValue(std::string_view raw)
{
    // The lookup goes through `rawValue`, so the target names are spelled in one place.
    return Support::caseWithRawValue(kAllTargets, raw, &CommandButton::rawValue);
}

Json::Value CommandButton::toJson() const
{
    return WorkspaceFileRecords::toJson(WorkspaceFileRecords::kButton, *this);
}

CommandButton CommandButton::fromJson(const Json::Value& value)
{
    Json::requireObjectValue(value, "przycisk polecenia");
    // `isValid` is not asked here; `CommandButtons::cleaned` is what drops buttons with a blank
    // name or text.
    CommandButton button;
    WorkspaceFileRecords::readJson(WorkspaceFileRecords::kButton, value, button);
    return button;
}

} // namespace TalvoCore::Workspace
