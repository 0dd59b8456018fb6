#include "TalvoCore/Workspace/CommandButton.h"

#include "TalvoCore/Support/RawValue.h"
#include "TalvoCore/Text/Unicode.h"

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
    return Support::caseWithRawValue(kAllTargets, raw, &CommandButton::rawValue);
}

Json::Value CommandButton::toJson() const
{
    return {{"id", id.text()}, {"name", name}, {"text", text}, {"target", rawValue(target)}};
}

CommandButton CommandButton::fromJson(const Json::Value& value)
{
    Json::requireObjectValue(value, "przycisk polecenia");
    CommandButton button;
    button.id = Json::requireUuid(value, "id");
    button.name = Json::requireString(value, "name");
    button.text = Json::requireString(value, "text");
    std::string target = Json::requireString(value, "target");
    auto parsed = targetFromRawValue(target);
    if (!parsed)
        throw Json::DecodeError("Nieznany cel przycisku: „" + target + "”.");
    button.target = *parsed;
    return button;
}

} // namespace TalvoCore::Workspace
