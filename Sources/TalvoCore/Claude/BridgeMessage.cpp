#include "TalvoCore/Claude/BridgeMessage.h"

#include "TalvoCore/Support/RawValue.h"

#include <cmath>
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
    auto value = Json::parseObject(line);
    if (!value)
        return std::nullopt;
    try {
        return Json::decoding([&] { return fromJson(*value); });
    } catch (const Json::DecodeError&) {
        return std::nullopt;
    }
}

} // namespace TalvoCore::Claude
