#include "TalvoCore/Claude/HookTranslator.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Support/Time.h"
#include "TalvoCore/Text/Unicode.h"

#include <cmath>

namespace TalvoCore::Claude::HookTranslator {

namespace {

// Optional hook-input keys copied verbatim into text fields.
using TextField = std::optional<std::string> BridgeMessage::*;
constexpr std::pair<const char*, TextField> kCopiedKeys[] = {
    {"session_id", &BridgeMessage::claudeSession},
    {"transcript_path", &BridgeMessage::transcriptPath},
    {"tool_name", &BridgeMessage::tool},
    {"message", &BridgeMessage::message},
    {"source", &BridgeMessage::source},
};

// A number JSON can hold; nlohmann never parses a non-finite one, but a
// window must never carry one into encodedLine, which would drop the message.
std::optional<double> finiteNumber(const Json::Value& object, std::string_view key)
{
    auto value = Json::number(object, key);
    if (value && !std::isfinite(*value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<BridgeMessage> message(std::string_view hookJSON, const std::string& session, double now)
{
    auto input = Json::parseObject(hookJSON);
    if (!input)
        return std::nullopt;
    auto event = Json::string(*input, "hook_event_name");
    if (!event)
        return std::nullopt;

    BridgeMessage result{.type = BridgeMessage::Kind::Hook, .session = session, .event = std::move(event), .ts = now};
    // Moved out of the document, not copied: a Notification's message can be
    // megabytes, and every copy of it costs the hook as much as the parse.
    for (const auto& [key, field] : kCopiedKeys) {
        auto it = input->find(key);
        if (it != input->end() && it->is_string())
            result.*field = std::move(it->get_ref<std::string&>());
    }
    if (auto type = Json::string(*input, "notification_type"))
        result.notificationType.emplace(std::move(*type));
    if (const Json::Value* toolInput = Json::object(*input, "tool_input"))
        result.detail = summarize(*toolInput);
    return result;
}

std::optional<BridgeMessage> usage(std::string_view statusLineJSON, double now)
{
    auto input = Json::parseObject(statusLineJSON);
    if (!input)
        return std::nullopt;
    const Json::Value* limits = Json::object(*input, "rate_limits");
    if (!limits)
        return std::nullopt;
    auto member = [&](const char* key) -> const Json::Value* {
        auto it = limits->find(key);
        return it == limits->end() ? nullptr : &*it;
    };
    auto fiveHour = window(member("five_hour"));
    auto sevenDay = window(member("seven_day"));
    if (!fiveHour && !sevenDay)
        return std::nullopt;
    return BridgeMessage{.type = BridgeMessage::Kind::Usage, .fiveHour = fiveHour, .sevenDay = sevenDay, .ts = now};
}

std::optional<std::string> summarize(const Json::Value& toolInput)
{
    if (auto command = Json::string(toolInput, "command"))
        return oneLine(*command, kDetailLength);
    if (auto filePath = Json::string(toolInput, "file_path"))
        return oneLine(Files::lastPathComponent(*filePath), kDetailLength);
    if (auto pattern = Json::string(toolInput, "pattern"))
        return oneLine(*pattern, kDetailLength);
    if (auto url = Json::string(toolInput, "url"))
        return oneLine(*url, kDetailLength);
    // AskUserQuestion: what Claude asks, shown while the session waits for the answer.
    if (const Json::Value* questions = Json::array(toolInput, "questions"); questions && !questions->empty())
        if (auto question = Json::string(questions->front(), "question"))
            return oneLine(*question, kDetailLength);
    return std::nullopt;
}

std::string oneLine(std::string_view text, std::size_t max)
{
    // Splitting on code points equals splitting on characters here: a line
    // break always stands alone in its grapheme cluster (CR LF only leaves an
    // extra empty piece, which is dropped).
    std::string joined;
    for (const std::string& line : Text::splitLines(text)) {
        if (!joined.empty())
            joined.push_back(' ');
        joined += line;
    }
    return Text::truncateWithEllipsis(joined, max);
}

std::optional<UsageWindow> window(const Json::Value* value)
{
    if (!value || !value->is_object())
        return std::nullopt;
    auto used = finiteNumber(*value, "used_percentage");
    if (!used)
        return std::nullopt;
    UsageWindow result{*used};
    if (auto seconds = finiteNumber(*value, "resets_at"))
        result.resetsAt = seconds;
    else if (auto text = Json::string(*value, "resets_at"))
        result.resetsAt = Support::Time::parseInternetDateTime(*text);
    return result;
}

} // namespace TalvoCore::Claude::HookTranslator
