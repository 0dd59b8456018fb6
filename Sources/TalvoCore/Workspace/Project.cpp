/*
 * Turns a project into its JSON object and back through the field table kProject, and supplies the
 * conversions for two of its fields, the worktree and the button list. Reading fills a local
 * project that is returned only at the end, so input that throws midway hands the caller nothing.
 */
#include "TalvoCore/Workspace/Project.h"

#include "TalvoCore/Workspace/WorkspaceFileRecords.h"

namespace TalvoCore::Workspace {

Json::Value Project::toJson() const
{
    return WorkspaceFileRecords::toJson(WorkspaceFileRecords::kProject, *this);
}

Project Project::fromJson(const Json::Value& value)
{
    Json::requireObjectValue(value, "projekt");
    Project project;
    WorkspaceFileRecords::readJson(WorkspaceFileRecords::kProject, value, project);
    return project;
}

namespace WorkspaceFileRecords::JsonValue {

Json::Value of(const Git::WorktreeRef& worktree)
{
    return toJson(kWorktree, worktree);
}

Json::Value of(const std::vector<CommandButton>& buttons)
{
    Json::Value list = Json::Value::array();
    for (const CommandButton& button : buttons)
        list.push_back(button.toJson());
    return list;
}

void read(const Json::Value& object, std::string_view key, std::optional<Git::WorktreeRef>& worktree)
{
    // Cleared first, so a missing key and an explicit null both end as an absent worktree.
    worktree.reset();
    auto it = object.find(std::string(key));
    if (it == object.end() || it->is_null())
        return;
    Json::requireObjectValue(*it, "kopia robocza");
    readJson(kWorktree, *it, worktree.emplace());
}

void read(const Json::Value& object, std::string_view key, std::optional<std::vector<CommandButton>>& buttons)
{
    buttons.reset();
    auto it = object.find(std::string(key));
    if (it == object.end() || it->is_null())
        return;
    if (!it->is_array())
        throw Json::wrongTypeError(key, "tablica");
    // Gathered aside and moved in at the end: a button that throws leaves the field absent, not
    // half filled. An empty array gives a present but empty list.
    std::vector<CommandButton> list;
    for (const Json::Value& button : *it)
        list.push_back(CommandButton::fromJson(button));
    buttons = std::move(list);
}

} // namespace WorkspaceFileRecords::JsonValue

} // namespace TalvoCore::Workspace
