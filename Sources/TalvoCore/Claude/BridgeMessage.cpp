#include "TalvoCore/Claude/BridgeMessage.h"

#include "TalvoCore/Support/RawValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <array>
#include <utility>

namespace TalvoCore::Claude {

namespace {

// The optional text fields with their wire keys, for writing and reading alike.
using TextField = std::optional<std::string> BridgeMessage::*;
constexpr std::pair<const char*, TextField> kTextFields[] = {
    {"session", &BridgeMessage::session},
    {"claude_session", &BridgeMessage::claudeSession},
    {"transcript_path", &BridgeMessage::transcriptPath},
    {"tool", &BridgeMessage::tool},
    {"detail", &BridgeMessage::detail},
    {"message", &BridgeMessage::message},
    {"source", &BridgeMessage::source},
};

// The names of a set Claude Code may grow, kept as they came when unknown.
constexpr const char* kEventKey = "event";
constexpr const char* kNotificationTypeKey = "notification_type";

// Calls `visit(key, field)` for each named field, for writing and reading alike.
template <typename Message, typename Visit>
void forNamedFields(Message& message, Visit&& visit)
{
    visit(kEventKey, message.event);
    visit(kNotificationTypeKey, message.notificationType);
}

// The monotonic moment the hook made the message at.
constexpr const char* kMadeKey = "made";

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
    forNamedFields(*this, [&](const char* key, const auto& name) {
        if (name)
            object[key] = std::string(name->text());
    });
    for (const auto& [key, field] : kWindowFields)
        if (const auto& window = this->*field)
            object[key] = window->toJson();
    if (made)
        object[kMadeKey] = *made;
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
    forNamedFields(message, [&](const char* key, auto& name) {
        if (auto text = Json::optionalString(value, key))
            name.emplace(std::move(*text));
    });
    for (const auto& [key, field] : kWindowFields) {
        auto it = value.find(key);
        if (it != value.end() && !it->is_null())
            message.*field = UsageWindow::fromJson(*it);
    }
    if (auto it = value.find(kMadeKey); it != value.end() && !it->is_null()) {
        // A JSON reader reads any integer without sign as unsigned; a fraction,
        // a sign or a value past 64 bits is no moment of this clock.
        if (!it->is_number_unsigned())
            throw Json::wrongTypeError(kMadeKey, "liczba całkowita nieujemna");
        message.made = it->get<std::uint64_t>();
    }
    return message;
}

namespace {

// A reader of the common form; every method returns false for anything else.
class CommonForm {
public:
    explicit CommonForm(std::string_view text)
        : m_text(text)
    {
    }

    bool atEnd() const { return m_at == m_text.size(); }

    bool take(char c)
    {
        if (m_at >= m_text.size() || m_text[m_at] != c)
            return false;
        ++m_at;
        return true;
    }

    bool peek(char c) const { return m_at < m_text.size() && m_text[m_at] == c; }

    bool key(std::string_view& out)
    {
        if (!take('"'))
            return false;
        const std::size_t start = m_at;
        while (m_at < m_text.size() && ((m_text[m_at] >= 'a' && m_text[m_at] <= 'z') || m_text[m_at] == '_'))
            ++m_at;
        out = m_text.substr(start, m_at - start);
        return m_at > start && take('"') && take(':');
    }

    bool text(std::string& out)
    {
        if (!take('"'))
            return false;
        out.clear();
        for (;;) {
            // Runs without escapes are copied whole.
            const std::size_t start = m_at;
            while (m_at < m_text.size()) {
                const auto c = static_cast<unsigned char>(m_text[m_at]);
                if (c < 0x20 || c > 0x7E || c == '"' || c == '\\')
                    break;
                ++m_at;
            }
            out.append(m_text.substr(start, m_at - start));
            if (m_at >= m_text.size())
                return false;
            const char c = m_text[m_at++];
            if (c == '"')
                return true;
            if (c != '\\' || m_at >= m_text.size())
                return false;
            const char escaped = m_text[m_at++];
            if (escaped != '/' && escaped != '"' && escaped != '\\')
                return false;
            out.push_back(escaped);
        }
    }

    // An unsigned number without exponent: digits, a fraction maybe. Short
    // enough for the integer part to be exact, whatever it is read as.
    bool number(std::string_view& token, bool& integer)
    {
        const std::size_t start = m_at;
        const auto digits = [this] {
            const std::size_t from = m_at;
            while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9')
                ++m_at;
            return m_at - from;
        };
        const std::size_t whole = digits();
        if (whole == 0 || whole > 15 || (whole > 1 && m_text[start] == '0'))
            return false;
        integer = !peek('.');
        if (!integer) {
            ++m_at;
            const std::size_t fraction = digits();
            if (fraction == 0 || fraction > 20)
                return false;
        }
        if (peek('e') || peek('E'))
            return false;
        token = m_text.substr(start, m_at - start);
        return true;
    }

    bool number(double& out)
    {
        std::string_view token;
        bool integer = false;
        if (!number(token, integer))
            return false;
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), out);
        return error == std::errc() && end == token.data() + token.size();
    }

    // Digits alone, as a JSON reader takes an unsigned integer: no leading
    // zero, no fraction or exponent, within 64 bits.
    bool unsignedInteger(std::uint64_t& out)
    {
        const std::size_t start = m_at;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9')
            ++m_at;
        const std::size_t length = m_at - start;
        if (length == 0 || (length > 1 && m_text[start] == '0') || peek('.') || peek('e') || peek('E'))
            return false;
        const auto [end, error] = std::from_chars(m_text.data() + start, m_text.data() + m_at, out);
        return error == std::errc() && end == m_text.data() + m_at;
    }

    bool null() { return m_text.substr(m_at, 4) == "null" && (m_at += 4, true); }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

// Calls `member(key)` for each member of an object in the common form, each
// key once (at most kMostKeys of them); `member` reads the value and returns
// false to decline.
template <typename Member>
bool commonObject(CommonForm& form, Member&& member)
{
    constexpr std::size_t kMostKeys = 32;
    if (!form.take('{'))
        return false;
    if (form.take('}'))
        return true;
    std::array<std::string_view, kMostKeys> seen;
    std::size_t count = 0;
    std::string_view key;
    do {
        const auto known = seen.begin() + static_cast<std::ptrdiff_t>(count);
        if (count == kMostKeys || !form.key(key) || std::find(seen.begin(), known, key) != known)
            return false;
        seen[count++] = key;
        if (!member(key))
            return false;
    } while (form.take(','));
    return form.take('}');
}

// A value no field takes: a text or a number of the common form.
bool skipCommonValue(CommonForm& form)
{
    std::string ignored;
    double number = 0;
    return form.peek('"') ? form.text(ignored) : form.number(number);
}

std::optional<UsageWindow> commonWindow(CommonForm& form)
{
    std::optional<double> used;
    std::optional<double> resets;
    const bool read = commonObject(form, [&](std::string_view key) {
        if (key != "used_percentage" && key != "resets_at")
            return skipCommonValue(form);
        double value = 0;
        if (form.null())
            return key == "resets_at"; // absent; a null percentage is missing
        if (!form.number(value))
            return false;
        (key == "used_percentage" ? used : resets) = value;
        return true;
    });
    if (!read || !used)
        return std::nullopt;
    return UsageWindow{*used, resets};
}

} // namespace

std::optional<BridgeMessage> BridgeMessage::decode(std::string_view line)
{
    if (auto message = decodeCommonForm(line))
        return message;
    return decodeAnyForm(line);
}

std::optional<BridgeMessage> BridgeMessage::decodeCommonForm(std::string_view line)
{
    CommonForm form(line);
    BridgeMessage message;
    bool hasVersion = false;
    bool hasType = false;
    bool hasTime = false;
    const bool read = commonObject(form, [&](std::string_view key) {
        if (key == "v") {
            std::string_view token;
            bool integer = false;
            if (!form.number(token, integer) || !integer)
                return false;
            std::from_chars(token.data(), token.data() + token.size(), message.v);
            hasVersion = true;
            return true;
        }
        if (key == "ts")
            return hasTime = form.number(message.ts);
        if (key == kMadeKey) {
            std::uint64_t made = 0;
            if (!form.unsignedInteger(made))
                return false;
            message.made = made;
            return true;
        }
        if (key == "type") {
            std::string type;
            if (!form.text(type))
                return false;
            auto kind = kindFromRawValue(type);
            if (!kind)
                return false;
            message.type = *kind;
            return hasType = true;
        }
        for (const auto& [name, field] : kTextFields)
            if (key == name) {
                std::string value;
                if (!form.text(value))
                    return false;
                message.*field = std::move(value);
                return true;
            }
        std::optional<bool> named;
        forNamedFields(message, [&](const char* name, auto& field) {
            if (named || key != name)
                return;
            std::string value;
            named = form.text(value);
            if (*named)
                field.emplace(std::move(value));
        });
        if (named)
            return *named;
        for (const auto& [name, field] : kWindowFields)
            if (key == name) {
                message.*field = commonWindow(form);
                return (message.*field).has_value();
            }
        return skipCommonValue(form);
    });
    if (!read || !form.atEnd() || !hasVersion || !hasType || !hasTime)
        return std::nullopt;
    return message;
}

std::optional<BridgeMessage> BridgeMessage::decodeAnyForm(std::string_view line)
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
