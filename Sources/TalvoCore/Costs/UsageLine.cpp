/*
 * Extracts the usage fields of one transcript line by two routes. parse() gives the JSON walker a
 * visitor that maps a key and its context to a field, and open() and value() then store the result
 * through assign(). fromDocument() reads the same fields from an object that is already parsed.
 * The routes must stay in step: a new field needs an enum entry, a case in fieldFor() and
 * assign(), and a read in fromDocument().
 */
#include "TalvoCore/Costs/UsageLine.h"

#include "TalvoCore/Json/JsonWalk.h"

namespace TalvoCore::Costs {

namespace {

enum class Context : std::uint8_t { Top, Message, Usage, CacheCreation, Other };

enum class Field : std::uint8_t {
    None,
    Type,
    RequestId,
    Message,
    MessageId,
    Model,
    Usage,
    InputTokens,
    OutputTokens,
    CacheReadInputTokens,
    CacheCreationInputTokens,
    CacheCreation,
    Ephemeral1hInputTokens,
};

using Json::Kind;

// The context decides what a key means, since the same name can occur at several depths: "type"
// counts at the top level, but inside "message" it yields None and is dropped.
Field fieldFor(Context context, std::string_view key)
{
    switch (context) {
    case Context::Top:
        if (key == "type")
            return Field::Type;
        if (key == "requestId")
            return Field::RequestId;
        if (key == "message")
            return Field::Message;
        break;
    case Context::Message:
        if (key == "id")
            return Field::MessageId;
        if (key == "model")
            return Field::Model;
        if (key == "usage")
            return Field::Usage;
        break;
    case Context::Usage:
        if (key == "input_tokens")
            return Field::InputTokens;
        if (key == "output_tokens")
            return Field::OutputTokens;
        if (key == "cache_read_input_tokens")
            return Field::CacheReadInputTokens;
        if (key == "cache_creation_input_tokens")
            return Field::CacheCreationInputTokens;
        if (key == "cache_creation")
            return Field::CacheCreation;
        break;
    case Context::CacheCreation:
        if (key == "ephemeral_1h_input_tokens")
            return Field::Ephemeral1hInputTokens;
        break;
    case Context::Other:
        break;
    }
    return Field::None;
}

// Anything not listed leads to Other, where fieldFor() knows no key. A "usage" object nested
// inside some unrelated value is therefore never taken for the real one.
Context childContext(Field field)
{
    switch (field) {
    case Field::Message:
        return Context::Message;
    case Field::Usage:
        return Context::Usage;
    case Field::CacheCreation:
        return Context::CacheCreation;
    default:
        return Context::Other;
    }
}

// Must cover the fields that assign() fills from text, because wantsText() answers the walker from
// this list. isCountField() plays the same part for numbers.
bool isStringField(Field field)
{
    return field == Field::Type || field == Field::RequestId || field == Field::MessageId || field == Field::Model;
}

bool isCountField(Field field)
{
    return field == Field::InputTokens || field == Field::OutputTokens || field == Field::CacheReadInputTokens
        || field == Field::CacheCreationInputTokens || field == Field::Ephemeral1hInputTokens;
}

void resetCacheCreation(UsageLine& line, bool isObject)
{
    line.cacheCreationIsObject = isObject;
    line.ephemeral1hInputTokens.reset();
}

// Clears the nested cache_creation fields too, since they belonged to the usage object being
// replaced.
void resetUsage(UsageLine& line, bool isObject)
{
    line.usageIsObject = isObject;
    line.inputTokens.reset();
    line.outputTokens.reset();
    line.cacheReadInputTokens.reset();
    line.cacheCreationInputTokens.reset();
    resetCacheCreation(line, false);
}

// A key written again replaces the whole earlier value, as in a parsed document.
void assign(UsageLine& line, Field field, Kind kind, std::optional<std::string> text,
            std::optional<std::int64_t> number)
{
    // A value of the wrong kind clears the field rather than leaving an earlier one:
    // "input_tokens" written as 5 and later as "5" ends up empty.
    if (kind != Kind::String)
        text.reset();
    if (kind != Kind::Number)
        number.reset();
    switch (field) {
    case Field::None:
        break;
    case Field::Type:
        line.type = std::move(text);
        break;
    case Field::RequestId:
        line.requestId = std::move(text);
        break;
    case Field::Message:
        // Everything below "message" goes with it. After {"message":{"id":"a"},"message":{}} the
        // flag is true and messageId is empty.
        line.messageIsObject = kind == Kind::Object;
        line.messageId.reset();
        line.model.reset();
        resetUsage(line, false);
        break;
    case Field::MessageId:
        line.messageId = std::move(text);
        break;
    case Field::Model:
        line.model = std::move(text);
        break;
    case Field::Usage:
        resetUsage(line, kind == Kind::Object);
        break;
    case Field::InputTokens:
        line.inputTokens = number;
        break;
    case Field::OutputTokens:
        line.outputTokens = number;
        break;
    case Field::CacheReadInputTokens:
        line.cacheReadInputTokens = number;
        break;
    case Field::CacheCreationInputTokens:
        line.cacheCreationInputTokens = number;
        break;
    case Field::CacheCreation:
        resetCacheCreation(line, kind == Kind::Object);
        break;
    case Field::Ephemeral1hInputTokens:
        line.ephemeral1hInputTokens = number;
        break;
    }
}

// What the walk over the line keeps, by field.
struct UsageVisitor {
    using Context = Costs::Context;
    using Field = Costs::Field;
    static constexpr Context kTop = Context::Top;
    static constexpr Context kOther = Context::Other;
    static constexpr Field kNone = Field::None;

    UsageLine& line;

    Field key(Context context, std::string_view name) const { return fieldFor(context, name); }
    // Array elements have no key, so none of them maps to a field.
    Field element(Context) const { return Field::None; }
    bool wantsText(Field field) const { return isStringField(field); }
    bool wantsNumber(Field field) const { return isCountField(field); }
    Context open(Field field, Kind kind)
    {
        // The reset must happen here, before the members of the new object arrive; done at the
        // end, it would wipe the values just read.
        assign(line, field, kind, std::nullopt, std::nullopt);
        // An array under "message" or "usage" gets Other, so objects inside it cannot supply
        // fields.
        return kind == Kind::Object ? childContext(field) : Context::Other;
    }
    void value(Field field, Kind kind, std::optional<std::string> text, std::optional<std::int64_t> number)
    {
        assign(line, field, kind, std::move(text), number);
    }
    // Nothing is pending at the end of a container, because values are stored as they arrive.
    void close(Context) {}
};

} // namespace

std::optional<UsageLine> UsageLine::parse(std::string_view text)
{
    UsageLine line;
    UsageVisitor visitor{line};
    // A line may be partly filled when the walk fails; it is discarded whole.
    if (!Json::walkObject(text, visitor))
        return std::nullopt;
    return line;
}

UsageLine UsageLine::fromDocument(const Json::Value& object)
{
    UsageLine line;
    line.type = Json::string(object, "type");
    line.requestId = Json::string(object, "requestId");
    // Nested reads happen only inside their parent object. When "message" or "usage" is absent or
    // of another kind, the flags stay false and the fields empty, which is the state the resets in
    // assign() produce.
    if (const Json::Value* message = Json::object(object, "message")) {
        line.messageIsObject = true;
        line.messageId = Json::string(*message, "id");
        line.model = Json::string(*message, "model");
        if (const Json::Value* usage = Json::object(*message, "usage")) {
            line.usageIsObject = true;
            line.inputTokens = Json::integer(*usage, "input_tokens");
            line.outputTokens = Json::integer(*usage, "output_tokens");
            line.cacheReadInputTokens = Json::integer(*usage, "cache_read_input_tokens");
            line.cacheCreationInputTokens = Json::integer(*usage, "cache_creation_input_tokens");
            if (const Json::Value* creation = Json::object(*usage, "cache_creation")) {
                line.cacheCreationIsObject = true;
                line.ephemeral1hInputTokens = Json::integer(*creation, "ephemeral_1h_input_tokens");
            }
        }
    }
    return line;
}

} // namespace TalvoCore::Costs
