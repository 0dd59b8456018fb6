#include "TalvoCore/Workspace/Project.h"

namespace TalvoCore::Workspace {

Json::Value Project::toJson() const
{
    Json::Value object = {{"id", id.text()}, {"name", name}, {"path", path}};
    if (worktree)
        object["worktree"] = worktree->toJson();
    if (buttons) {
        Json::Value list = Json::Value::array();
        for (const CommandButton& button : *buttons)
            list.push_back(button.toJson());
        object["buttons"] = std::move(list);
    }
    return object;
}

Project Project::fromJson(const Json::Value& value)
{
    Json::requireObjectValue(value, "projekt");
    Project project;
    project.id = Json::requireUuid(value, "id");
    project.name = Json::requireString(value, "name");
    project.path = Json::requireString(value, "path");
    if (auto it = value.find("worktree"); it != value.end() && !it->is_null())
        project.worktree = Git::WorktreeRef::fromJson(*it);
    if (auto it = value.find("buttons"); it != value.end() && !it->is_null()) {
        if (!it->is_array())
            throw Json::DecodeError("Pole „buttons” ma zły typ (oczekiwano: tablica).");
        std::vector<CommandButton> buttons;
        for (const Json::Value& button : *it)
            buttons.push_back(CommandButton::fromJson(button));
        project.buttons = std::move(buttons);
    }
    return project;
}

} // namespace TalvoCore::Workspace
