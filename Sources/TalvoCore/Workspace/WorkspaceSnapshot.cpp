#include "Workspace/WorkspaceSnapshot.h"

namespace TalvoCore::Workspace {

namespace {

std::optional<Support::Uuid> optionalUuid(const Json::Value& object, std::string_view key)
{
    auto text = Json::optionalString(object, key);
    if (!text)
        return std::nullopt;
    auto uuid = Support::Uuid::parse(*text);
    if (!uuid)
        throw Json::DecodeError("Pole „" + std::string(key) + "” nie jest poprawnym identyfikatorem UUID.");
    return uuid;
}

template <typename Record>
std::vector<Record> requireList(const Json::Value& object, std::string_view key)
{
    std::vector<Record> records;
    for (const Json::Value& element : Json::requireArray(object, key))
        records.push_back(Record::fromJson(element));
    return records;
}

template <typename Record>
Json::Value listJson(const std::vector<Record>& records)
{
    Json::Value list = Json::Value::array();
    for (const Record& record : records)
        list.push_back(record.toJson());
    return list;
}

} // namespace

Json::Value WorkspaceSnapshot::SavedSession::toJson() const
{
    Json::Value object = {{"id", id.text()},
                          {"projectID", projectID.text()},
                          {"kind", std::string(rawValue(kind))},
                          {"title", title},
                          {"titleIsCustom", titleIsCustom}};
    if (claudeSessionID)
        object["claudeSessionID"] = *claudeSessionID;
    if (filePath)
        object["filePath"] = *filePath;
    if (showDiff)
        object["showDiff"] = *showDiff;
    return object;
}

WorkspaceSnapshot::SavedSession WorkspaceSnapshot::SavedSession::fromJson(const Json::Value& value)
{
    Json::requireObjectValue(value, "zapisana sesja");
    SavedSession session;
    session.id = Json::requireUuid(value, "id");
    session.projectID = Json::requireUuid(value, "projectID");
    const std::string kind = Json::requireString(value, "kind");
    auto parsedKind = sessionKindFromRawValue(kind);
    if (!parsedKind)
        throw Json::DecodeError("Nieznany rodzaj sesji „" + kind + "”.");
    session.kind = *parsedKind;
    session.title = Json::requireString(value, "title");
    session.titleIsCustom = Json::requireBool(value, "titleIsCustom");
    session.claudeSessionID = Json::optionalString(value, "claudeSessionID");
    session.filePath = Json::optionalString(value, "filePath");
    session.showDiff = Json::optionalBool(value, "showDiff");
    return session;
}

Json::Value WorkspaceSnapshot::SavedLayout::toJson() const
{
    return Json::Value{{"projectID", projectID.text()}, {"layout", layout.toJson()}};
}

WorkspaceSnapshot::SavedLayout WorkspaceSnapshot::SavedLayout::fromJson(const Json::Value& value)
{
    Json::requireObjectValue(value, "zapisany układ");
    SavedLayout saved;
    saved.projectID = Json::requireUuid(value, "projectID");
    auto layout = value.find("layout");
    if (layout == value.end())
        throw Json::DecodeError("Brak wymaganego pola „layout”.");
    saved.layout = LayoutNode::fromJson(*layout);
    return saved;
}

Json::Value WorkspaceSnapshot::toJson() const
{
    Json::Value object = {{"version", version},
                          {"projects", listJson(projects)},
                          {"sessions", listJson(sessions)},
                          {"layouts", listJson(layouts)}};
    if (activeProjectID)
        object["activeProjectID"] = activeProjectID->text();
    if (focusedSessionID)
        object["focusedSessionID"] = focusedSessionID->text();
    return object;
}

WorkspaceSnapshot WorkspaceSnapshot::fromJson(const Json::Value& value)
{
    Json::requireObjectValue(value, "stan obszaru roboczego");
    WorkspaceSnapshot snapshot;
    snapshot.version = Json::requireInt(value, "version");
    snapshot.projects = requireList<Project>(value, "projects");
    snapshot.sessions = requireList<SavedSession>(value, "sessions");
    snapshot.layouts = requireList<SavedLayout>(value, "layouts");
    snapshot.activeProjectID = optionalUuid(value, "activeProjectID");
    snapshot.focusedSessionID = optionalUuid(value, "focusedSessionID");
    return snapshot;
}

} // namespace TalvoCore::Workspace
