#include "Claude/BridgeMessage.h"

#include "Support/RawValue.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace TalvoCore::Claude {

namespace {

// The optional text fields with their wire keys, for writing and reading alike.
using TextField = std::optional<std::string> BridgeMessage::*;
constexpr std::pair<const char*, TextField> kTextFields[] = {
    {"session", &BridgeMessage::session},
    {"event", &BridgeMessage::event},
    {"claude_session", &BridgeMessage::claudeSession},
    {"transcript_path", &BridgeMessage::transcriptPath},
    {"tool", &BridgeMessage::tool},
    {"detail", &BridgeMessage::detail},
    {"message", &BridgeMessage::message},
    {"notification_type", &BridgeMessage::notificationType},
    {"source", &BridgeMessage::source},
};

using WindowField = std::optional<UsageWindow> BridgeMessage::*;
constexpr std::pair<const char*, WindowField> kWindowFields[] = {
    {"five_hour", &BridgeMessage::fiveHour},
    {"seven_day", &BridgeMessage::sevenDay},
};

// The last value of one member as the reader met it: what the strict
// readers of a parsed object would find under its key.
struct Member {
    enum class Type { Missing, Null, Integer, Unsigned, Float, Text, Object, Other };
    Type type = Type::Missing;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double floating = 0;
    std::string text;

    bool absent() const { return type == Type::Missing || type == Type::Null; }
    bool isNumber() const { return type == Type::Integer || type == Type::Unsigned || type == Type::Float; }
    double number() const
    {
        return type == Type::Integer    ? static_cast<double>(integer)
               : type == Type::Unsigned ? static_cast<double>(unsignedInteger)
                                        : floating;
    }
};

struct WindowMembers {
    Member value; ///< the window's own value: Object when it is one
    Member usedPercentage;
    Member resetsAt;
};

// Decodes a line without building the document: each known member's last
// value is kept as it comes (a later duplicate replaces an earlier one, as in
// a parsed object), everything else is skipped, and the rules of fromJson are
// applied at the end. The bridge decodes every hook message with this; a
// document of a dozen members cost a map node and a string for each.
class LineReader {
public:
    using Value = Json::Value;

    std::optional<BridgeMessage> message() const
    {
        BridgeMessage message;
        if (m_v.type == Member::Type::Integer)
            message.v = m_v.integer;
        else if (m_v.type == Member::Type::Unsigned
                 && m_v.unsignedInteger <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            message.v = static_cast<std::int64_t>(m_v.unsignedInteger);
        else
            return std::nullopt;
        if (m_type.type != Member::Type::Text)
            return std::nullopt;
        auto kind = BridgeMessage::kindFromRawValue(m_type.text);
        if (!kind)
            return std::nullopt;
        message.type = *kind;
        if (!m_ts.isNumber())
            return std::nullopt;
        message.ts = m_ts.number();
        for (std::size_t i = 0; i < std::size(kTextFields); ++i) {
            const Member& text = m_texts[i];
            if (text.type == Member::Type::Text)
                message.*kTextFields[i].second = text.text;
            else if (!text.absent())
                return std::nullopt;
        }
        for (std::size_t i = 0; i < std::size(kWindowFields); ++i) {
            const WindowMembers& window = m_windows[i];
            if (window.value.absent())
                continue;
            if (window.value.type != Member::Type::Object || !window.usedPercentage.isNumber())
                return std::nullopt;
            UsageWindow decoded{window.usedPercentage.number()};
            if (window.resetsAt.isNumber())
                decoded.resetsAt = window.resetsAt.number();
            else if (!window.resetsAt.absent())
                return std::nullopt;
            message.*kWindowFields[i].second = decoded;
        }
        return message;
    }

    // nlohmann's SAX interface. Depth 1 is the line's object, depth 2 a
    // window's; deeper values and unknown members only count their depth.
    bool null() { return scalar([](Member& member) { member.type = Member::Type::Null; }); }
    bool boolean(bool) { return scalar([](Member& member) { member.type = Member::Type::Other; }); }
    bool number_integer(Value::number_integer_t value)
    {
        return scalar([value](Member& member) {
            member.type = Member::Type::Integer;
            member.integer = value;
        });
    }
    bool number_unsigned(Value::number_unsigned_t value)
    {
        return scalar([value](Member& member) {
            member.type = Member::Type::Unsigned;
            member.unsignedInteger = value;
        });
    }
    bool number_float(Value::number_float_t value, const Value::string_t&)
    {
        return scalar([value](Member& member) {
            member.type = Member::Type::Float;
            member.floating = value;
        });
    }
    bool string(Value::string_t& value)
    {
        return scalar([&value](Member& member) {
            member.type = Member::Type::Text;
            member.text = std::move(value);
        });
    }
    bool binary(Value::binary_t&) { return scalar([](Member& member) { member.type = Member::Type::Other; }); }
    bool start_object(std::size_t)
    {
        if (m_depth == 0) {
            m_depth = 1;
            return true;
        }
        if (m_depth == 1 && m_window) {
            *m_window = WindowMembers{};
            m_window->value.type = Member::Type::Object;
            m_windowOpen = true;
        } else if (Member* member = target()) {
            member->type = Member::Type::Other;
        }
        ++m_depth;
        return true;
    }
    bool start_array(std::size_t)
    {
        // The line itself must be an object.
        if (m_depth == 0)
            return false;
        if (Member* member = target())
            member->type = Member::Type::Other;
        ++m_depth;
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(Value::string_t& name)
    {
        m_member = nullptr;
        if (m_depth == 1) {
            m_window = nullptr;
            m_windowOpen = false;
            m_member = topMember(name);
        } else if (m_depth == 2 && m_windowOpen) {
            if (name == "used_percentage")
                m_member = &m_window->usedPercentage;
            else if (name == "resets_at")
                m_member = &m_window->resetsAt;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // A scalar value: recorded when it is a known member's, else skipped.
    // One at depth 0 is a line that is not an object.
    template <class Set>
    bool scalar(Set set)
    {
        if (m_depth == 0)
            return false;
        if (Member* member = target())
            set(*member);
        return true;
    }

    // The member the value that starts now belongs to, if one is kept.
    Member* target()
    {
        if (m_depth == 1 && m_window)
            return &m_window->value;
        if (m_depth == 1 || (m_depth == 2 && m_windowOpen))
            return m_member;
        return nullptr;
    }

    Member* topMember(std::string_view key)
    {
        if (key == "v")
            return &m_v;
        if (key == "type")
            return &m_type;
        if (key == "ts")
            return &m_ts;
        for (std::size_t i = 0; i < std::size(kTextFields); ++i)
            if (key == kTextFields[i].first)
                return &m_texts[i];
        for (std::size_t i = 0; i < std::size(kWindowFields); ++i)
            if (key == kWindowFields[i].first) {
                m_window = &m_windows[i];
                return &m_window->value;
            }
        return nullptr;
    }

    bool close()
    {
        --m_depth;
        if (m_depth == 1) {
            m_member = nullptr;
            m_window = nullptr;
            m_windowOpen = false;
        }
        return true;
    }

    int m_depth = 0;
    Member* m_member = nullptr;
    WindowMembers* m_window = nullptr; ///< the window whose value is next or open
    bool m_windowOpen = false;         ///< inside the window's own object
    Member m_v;
    Member m_type;
    Member m_ts;
    std::array<Member, std::size(kTextFields)> m_texts;
    std::array<WindowMembers, std::size(kWindowFields)> m_windows;
};

} // namespace

std::string_view BridgeMessage::rawValue(Kind kind)
{
    return kind == Kind::Hook ? "hook" : "usage";
}

std::optional<BridgeMessage::Kind> BridgeMessage::kindFromRawValue(std::string_view raw)
{
    return Support::caseWithRawValue(kAllKinds, raw, &BridgeMessage::rawValue);
}

Json::Value BridgeMessage::toJson() const
{
    Json::Value object = {{"v", v}, {"type", rawValue(type)}, {"ts", ts}};
    for (const auto& [key, field] : kTextFields)
        if (const auto& text = this->*field)
            object[key] = *text;
    for (const auto& [key, field] : kWindowFields)
        if (const auto& window = this->*field)
            object[key] = window->toJson();
    return object;
}

std::string BridgeMessage::encodedLine() const
{
    // nlohmann would silently write a non-finite number as null, which the
    // receiver rejects; the message is dropped here instead, visibly empty.
    for (const auto& [key, field] : kWindowFields)
        if (const auto& window = this->*field; window && !window->isFinite())
            return "\n";
    if (!std::isfinite(ts))
        return "\n";

    // Json::compact escapes every control character (so no raw line feed can
    // appear) and replaces invalid UTF-8 instead of throwing. Outside strings
    // the compact form holds no "/", so escaping every slash afterwards only
    // touches text. The text between slashes is copied in whole runs: a
    // Notification's message can be megabytes, and a byte at a time cost the
    // hook a fifth of its run.
    std::string json = Json::compact(toJson());
    std::string line;
    line.reserve(json.size() + 8);
    std::string_view rest = json;
    for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos;) {
        line.append(rest.substr(0, slash));
        line.append("\\/");
        rest.remove_prefix(slash + 1);
    }
    line.append(rest);
    line.push_back('\n');
    return line;
}

BridgeMessage BridgeMessage::fromJson(const Json::Value& value)
{
    Json::requireObjectValue(value, "wiadomość mostu");
    BridgeMessage message;
    message.v = Json::requireInt(value, "v");
    std::string type = Json::requireString(value, "type");
    auto kind = kindFromRawValue(type);
    if (!kind)
        throw Json::DecodeError("Nieznany rodzaj wiadomości: „" + type + "”.");
    message.type = *kind;
    message.ts = Json::requireNumber(value, "ts");
    for (const auto& [key, field] : kTextFields)
        message.*field = Json::optionalString(value, key);
    for (const auto& [key, field] : kWindowFields) {
        auto it = value.find(key);
        if (it != value.end() && !it->is_null())
            message.*field = UsageWindow::fromJson(*it);
    }
    return message;
}

std::optional<BridgeMessage> BridgeMessage::decode(std::string_view line)
{
    // nlohmann takes a NUL byte for the end of its input (see Json::parse).
    if (line.find('\0') != std::string_view::npos)
        return std::nullopt;
    LineReader reader;
    if (!Json::Value::sax_parse(line.begin(), line.end(), &reader))
        return std::nullopt;
    return reader.message();
}

} // namespace TalvoCore::Claude
