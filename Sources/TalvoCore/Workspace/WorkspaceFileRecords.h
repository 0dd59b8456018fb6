#pragma once

// The members of the workspace file's records (a saved session, a project,
// its worktree copy and command buttons), each given once: its name in the
// file, the field it keeps and how. The writer, the reader that builds a
// document, the shapes that say which members a reading keeps and the reader
// that takes the file in one pass all walk these tables, so a field added to
// one is written and read by all of them, and a field of a record left out
// of its table fails to compile.
//
// A member is required exactly when its field is not optional; an optional
// field is written only when it holds a value, and reads as absent when the
// member is missing or null. Members are read in the table's order, which
// decides which fault a damaged entry is named by.

#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Text/Unicode.h"
#include "TalvoCore/Workspace/WorkspaceSnapshot.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace TalvoCore::Workspace::WorkspaceFileRecords {

template <typename T>
inline constexpr bool kIsOptional = false;
template <typename T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

/// How a member keeps its field.
enum class Form {
    /// The field's value itself.
    Plain,
    /// A file name's bytes as hexadecimal digits, written only when they are
    /// not UTF-8 (JSON holds text, a name is bytes); read after the other
    /// members, it takes the place of the name's text whatever the order.
    HexBytes,
};

template <typename Record, typename Value, Form F>
struct Member {
    using RecordType = Record;
    using ValueType = Value;
    static constexpr Form kForm = F;
    static constexpr bool kRequired = !kIsOptional<Value>;

    std::string_view name;
    Value Record::*field;
};

/// The kind of member `each` is (a parameter's type, usable where a
/// constant is needed).
template <typename Each>
using MemberOf = std::remove_cvref_t<Each>;

template <Form F = Form::Plain, typename Record, typename Value>
constexpr Member<Record, Value, F> member(std::string_view name, Value Record::*field)
{
    return {name, field};
}

using SavedSession = WorkspaceSnapshot::SavedSession;

inline constexpr std::tuple kSession{
    member("id", &SavedSession::id),
    member("projectID", &SavedSession::projectID),
    member("kind", &SavedSession::kind),
    member("title", &SavedSession::title),
    member("titleIsCustom", &SavedSession::titleIsCustom),
    member("claudeSessionID", &SavedSession::claudeSessionID),
    member("filePath", &SavedSession::filePath),
    member<Form::HexBytes>("filePathBytes", &SavedSession::filePath),
    member("showDiff", &SavedSession::showDiff),
};

inline constexpr std::tuple kWorktree{
    member("repo", &Git::WorktreeRef::repo),
    member("branch", &Git::WorktreeRef::branch),
    member("base", &Git::WorktreeRef::base),
};

inline constexpr std::tuple kButton{
    member("id", &CommandButton::id),
    member("name", &CommandButton::name),
    member("text", &CommandButton::text),
    member("target", &CommandButton::target),
};

inline constexpr std::tuple kProject{
    member("id", &Project::id),
    member("name", &Project::name),
    member("path", &Project::path),
    member("worktree", &Project::worktree),
    member("buttons", &Project::buttons),
};

template <typename Members>
inline constexpr std::size_t kCount = std::tuple_size_v<std::remove_cvref_t<Members>>;

/// `visit(member)` for each member, in order.
template <typename Members, typename Visit>
constexpr void forEach(const Members& members, Visit&& visit)
{
    std::apply([&](const auto&... each) { (visit(each), ...); }, members);
}

/// `visit(member)` for the member at `index`: a comparison per member, which
/// the compiler makes a jump.
template <typename Members, typename Visit>
constexpr void visitAt(const Members& members, std::size_t index, Visit&& visit)
{
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)((index == I && (visit(std::get<I>(members)), true)) || ...);
    }(std::make_index_sequence<kCount<Members>>());
}

template <typename Members>
constexpr auto names(const Members& members)
{
    std::array<std::string_view, kCount<Members>> result{};
    std::size_t at = 0;
    forEach(members, [&](const auto& each) { result[at++] = each.name; });
    return result;
}

/// Bit i set when the i-th member is required.
template <typename Members>
constexpr std::uint32_t requiredMask(const Members& members)
{
    static_assert(kCount<Members> < 32);
    std::uint32_t mask = 0;
    std::size_t at = 0;
    forEach(members, [&](const auto& each) {
        if (MemberOf<decltype(each)>::kRequired)
            mask |= std::uint32_t(1) << at;
        ++at;
    });
    return mask;
}

/// How many fields the members keep: a HexBytes member keeps the field of
/// the plain member before it once more.
template <typename Members>
constexpr std::size_t fieldCount(const Members& members)
{
    std::size_t count = 0;
    forEach(members, [&](const auto& each) { count += MemberOf<decltype(each)>::kForm == Form::Plain ? 1 : 0; });
    return count;
}

/// How many members of the HexBytes form: a record has at most one.
template <typename Members>
constexpr std::size_t hexBytesCount(const Members& members)
{
    return kCount<Members> - fieldCount(members);
}

namespace Detail {

// Converts to anything: counts the fields an aggregate takes.
struct AnyField {
    template <typename T>
    operator T() const;
};

template <typename Record, typename... Fields>
constexpr std::size_t aggregateFields()
{
    if constexpr (requires { Record{Fields{}..., AnyField{}}; })
        return aggregateFields<Record, Fields..., AnyField>();
    else
        return sizeof...(Fields);
}

} // namespace Detail

static_assert(fieldCount(kSession) == Detail::aggregateFields<SavedSession>(),
              "every field of a saved session needs its member in kSession");
static_assert(hexBytesCount(kSession) <= 1);
static_assert(fieldCount(kWorktree) == Detail::aggregateFields<Git::WorktreeRef>(),
              "every field of a worktree copy needs its member in kWorktree");
static_assert(fieldCount(kButton) == Detail::aggregateFields<CommandButton>(),
              "every field of a command button needs its member in kButton");
static_assert(fieldCount(kProject) == Detail::aggregateFields<Project>(),
              "every field of a project needs its member in kProject");

// The JSON reading and writing of each kind of value a member holds.
namespace JsonValue {

inline Json::Value of(const Support::Uuid& id) { return id.text(); }
inline Json::Value of(const std::string& text) { return text; }
inline Json::Value of(bool flag) { return flag; }
inline Json::Value of(SessionKind kind) { return std::string(rawValue(kind)); }
inline Json::Value of(CommandButton::Target target) { return std::string(CommandButton::rawValue(target)); }
Json::Value of(const Git::WorktreeRef& worktree);
Json::Value of(const std::vector<CommandButton>& buttons);

inline void read(const Json::Value& object, std::string_view key, Support::Uuid& id) { id = Json::requireUuid(object, key); }
inline void read(const Json::Value& object, std::string_view key, std::string& text) { text = Json::requireString(object, key); }
inline void read(const Json::Value& object, std::string_view key, bool& flag) { flag = Json::requireBool(object, key); }
inline void read(const Json::Value& object, std::string_view key, std::optional<std::string>& text)
{
    text = Json::optionalString(object, key);
}
inline void read(const Json::Value& object, std::string_view key, std::optional<bool>& flag)
{
    flag = Json::optionalBool(object, key);
}
inline void read(const Json::Value& object, std::string_view key, SessionKind& kind)
{
    const std::string raw = Json::requireString(object, key);
    auto parsed = sessionKindFromRawValue(raw);
    if (!parsed)
        throw Json::DecodeError("Nieznany rodzaj sesji „" + raw + "”.");
    kind = *parsed;
}

inline void read(const Json::Value& object, std::string_view key, CommandButton::Target& target)
{
    const std::string raw = Json::requireString(object, key);
    auto parsed = CommandButton::targetFromRawValue(raw);
    if (!parsed)
        throw Json::DecodeError("Nieznany cel przycisku: „" + raw + "”.");
    target = *parsed;
}
/// Missing or null: absent.
void read(const Json::Value& object, std::string_view key, std::optional<Git::WorktreeRef>& worktree);
void read(const Json::Value& object, std::string_view key, std::optional<std::vector<CommandButton>>& buttons);

std::string hexBytes(std::string_view bytes);

} // namespace JsonValue

/// The record as a JSON object of its members.
template <typename Members, typename Record>
Json::Value toJson(const Members& members, const Record& record)
{
    Json::Value object = Json::Value::object();
    forEach(members, [&](const auto& each) {
        const auto& value = record.*each.field;
        using Each = MemberOf<decltype(each)>;
        if constexpr (Each::kForm == Form::HexBytes) {
            if (value && !Text::isValidUtf8(*value))
                object[std::string(each.name)] = JsonValue::hexBytes(*value);
        } else if constexpr (Each::kRequired) {
            object[std::string(each.name)] = JsonValue::of(value);
        } else if (value) {
            object[std::string(each.name)] = JsonValue::of(*value);
        }
    });
    return object;
}

/// The name's bytes, when a HexBytes member gave digits that decode.
template <typename Members, typename Record>
void takeHexBytes(const Members& members, Record& record, const std::optional<std::string>& digits)
{
    if (!digits)
        return;
    forEach(members, [&](const auto& each) {
        if constexpr (MemberOf<decltype(each)>::kForm == Form::HexBytes)
            if (auto bytes = SavedSession::bytesFromHex(*digits))
                record.*each.field = std::move(*bytes);
    });
}

/// The record's members read from an object; throws Json::DecodeError.
template <typename Members, typename Record>
void readJson(const Members& members, const Json::Value& object, Record& record)
{
    std::optional<std::string> digits;
    forEach(members, [&](const auto& each) {
        if constexpr (MemberOf<decltype(each)>::kForm == Form::HexBytes) {
            JsonValue::read(object, each.name, digits);
        } else {
            JsonValue::read(object, each.name, record.*each.field);
        }
    });
    takeHexBytes(members, record, digits);
}

} // namespace TalvoCore::Workspace::WorkspaceFileRecords
