/*
 * Converts a workspace snapshot to and from JSON, each level delegating to the records nested in
 * it. Writing builds a fresh value from the members. Reading first requires an object, then fills
 * a local record and returns it only once every member has been read, so an exception never leaves
 * a caller with a half-filled snapshot. Sessions go through a shared member description, while
 * layouts and the top level name their keys here, so a key changed in one direction must be
 * changed in the other.
 */
#include "TalvoCore/Workspace/WorkspaceSnapshot.h"

#include "TalvoCore/Workspace/WorkspaceFileRecords.h"

namespace TalvoCore::Workspace {

namespace {

// Tells absent from malformed: no text gives nullopt, but text that does not parse throws, so a
// damaged identifier is not mistaken for an unset one.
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

// Keeps the array's order. An exception from one element abandons the whole list; an empty array
// gives an empty vector.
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
    // The same kSession drives fromJson below, which keeps the written and read members in step.
    return WorkspaceFileRecords::toJson(WorkspaceFileRecords::kSession, *this);
}

// Undoes hexBytes: "c5" gives 12 * 16 + 5 = 197, one byte. Empty input yields an empty string, not
// nullopt.
std::optional<std::string> WorkspaceSnapshot::SavedSession::bytesFromHex(std::string_view hex)
{
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        // Lowercase only, matching what hexBytes writes; "C5" is refused.
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    // Must precede the loop, which reads hex[i + 1] without a bounds check.
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

WorkspaceSnapshot::SavedSession WorkspaceSnapshot::SavedSession::fromJson(const Json::Value& value)
{
    Json::requireObjectValue(value, "zapisana sesja");
    SavedSession session;
    WorkspaceFileRecords::readJson(WorkspaceFileRecords::kSession, value, session);
    return session;
}

// JSON holds text, and a file name is bytes: a name that is not UTF-8 is
// kept a second time as hexadecimal digits, which a reader takes first.
std::string WorkspaceFileRecords::JsonValue::hexBytes(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // Unsigned, so that bytes from 128 up stay positive as table indexes: 197 gives 12 and 5,
    // hence "c5".
    for (unsigned char byte : bytes) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 15]);
    }
    return hex;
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
    // Checked before the iterator is dereferenced below.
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
    // An unset identifier leaves its key out instead of writing a null.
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
