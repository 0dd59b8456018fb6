/*
 * Extracts the typed prompt of a user line in two ways that must agree. read() walks the line with
 * PromptVisitor, which maps each key to a Field according to the Context it stands in, gathers
 * text as values pass, and judges the line only at the end in prompt(). fromDocument() applies the
 * same rules to a parsed document, so a change to one needs the same change in the other.
 */
#include "TalvoCore/Transcripts/PromptLine.h"

#include "TalvoCore/Json/JsonWalk.h"

#include <algorithm>

namespace TalvoCore::Transcripts::PromptLine {

namespace {

using Json::Kind;

enum class Context : std::uint8_t { Top, Message, Content, Part, Other };
enum class Field : std::uint8_t { None, Type, Message, Content, Part, PartType, PartText };

// Keeps what the prompt needs as the walk goes; a key written again replaces
// all that its earlier value gave.
struct PromptVisitor {
    using Context = PromptLine::Context;
    using Field = PromptLine::Field;
    static constexpr Context kTop = Context::Top;
    static constexpr Context kOther = Context::Other;
    static constexpr Field kNone = Field::None;

    enum class Content : std::uint8_t { None, String, Parts };

    bool user = false;
    bool messageIsObject = false;
    Content content = Content::None;
    std::string text; // the string content, or the text parts joined
    // Stays true for an empty array, which then gives an empty prompt.
    bool allObjects = true;
    // Kept apart from text.empty(), because an empty first part still earns a separator: the parts
    // "" and "b" give " b".
    bool firstPart = true;
    // The part being walked.
    bool partIsText = false;
    std::optional<std::string> partText;

    // A name counts only in its own context: "text" directly in the message, or "content" inside a
    // part, is Field::None and changes nothing.
    Field key(Context context, std::string_view name) const
    {
        switch (context) {
        case Context::Top:
            return name == "type" ? Field::Type : name == "message" ? Field::Message : Field::None;
        case Context::Message:
            return name == "content" ? Field::Content : Field::None;
        case Context::Part:
            return name == "type" ? Field::PartType : name == "text" ? Field::PartText : Field::None;
        default:
            return Field::None;
        }
    }
    Field element(Context context) const { return context == Context::Content ? Field::Part : Field::None; }
    bool wantsText(Field field) const
    {
        return field == Field::Type || field == Field::Content || field == Field::PartType || field == Field::PartText;
    }
    bool wantsNumber(Field) const { return false; }

    void resetContent(Content kind)
    {
        content = kind;
        text.clear();
        allObjects = true;
        firstPart = true;
    }

    // Any value in `field`; `string` is its text when it is a string.
    void assign(Field field, Kind kind, std::optional<std::string> string)
    {
        switch (field) {
        case Field::None:
            break;
        case Field::Type:
            user = string && *string == "user";
            break;
        // A second "message" key also drops the content gathered from the first, even when the
        // second has no "content".
        case Field::Message:
            messageIsObject = kind == Kind::Object;
            resetContent(Content::None);
            break;
        case Field::Content:
            resetContent(string ? Content::String : kind == Kind::Array ? Content::Parts : Content::None);
            if (string)
                text = std::move(*string);
            break;
        // Clears what the previous part left, so that a part without "type" or "text" cannot
        // inherit it.
        case Field::Part:
            allObjects = allObjects && kind == Kind::Object;
            partIsText = false;
            partText.reset();
            break;
        case Field::PartType:
            partIsText = string && *string == "text";
            break;
        // A "text" that is not a string leaves partText unset, and close() then skips the part
        // without adding a space.
        case Field::PartText:
            partText = std::move(string);
            break;
        }
    }

    // Context::Other shuts off everything nested below: a "message" that is an array, or an array
    // inside the content array, is walked without its keys being taken for fields.
    Context open(Field field, Kind kind)
    {
        assign(field, kind, std::nullopt);
        if (kind == Kind::Object)
            return field == Field::Message ? Context::Message : field == Field::Part ? Context::Part : Context::Other;
        return field == Field::Content ? Context::Content : Context::Other;
    }
    void value(Field field, Kind kind, std::optional<std::string> string, std::optional<std::int64_t>)
    {
        assign(field, kind, kind == Kind::String ? std::move(string) : std::nullopt);
    }
    // Decides only when the part ends, since "type" may follow "text": {"text":"a","type":"text"}
    // still adds "a".
    void close(Context context)
    {
        if (context != Context::Part || !partIsText || !partText)
            return;
        if (!firstPart)
            text.push_back(' ');
        text += *partText;
        firstPart = false;
    }

    // Moves the text out, so the visitor is used up. One non-object among the parts empties the
    // whole prompt; that is known only here, because it may be the last element.
    std::string prompt() &&
    {
        if (!user || !messageIsObject || content == Content::None || (content == Content::Parts && !allObjects))
            return {};
        return std::move(text);
    }
};

} // namespace

std::optional<std::string> read(std::string_view line, std::size_t longest)
{
    PromptVisitor visitor;
    if (!Json::walkObject(line, visitor, longest))
        return std::nullopt;
    return std::move(visitor).prompt();
}

std::string fromDocument(const Json::Value& object)
{
    if (Json::string(object, "type") != "user")
        return {};
    const Json::Value* message = Json::object(object, "message");
    if (!message)
        return {};
    auto content = message->find("content");
    if (content == message->end())
        return {};
    if (content->is_string())
        return content->get<std::string>();
    // The whole array is checked before any part is joined, matching `allObjects` in the visitor.
    if (!content->is_array()
        || !std::all_of(content->begin(), content->end(), [](const Json::Value& p) { return p.is_object(); }))
        return {};
    std::string joined;
    bool first = true;
    for (const Json::Value& part : *content) {
        if (Json::string(part, "type") != "text")
            continue;
        auto text = part.find("text");
        if (text == part.end() || !text->is_string())
            continue;
        if (!first)
            joined.push_back(' ');
        joined += text->get_ref<const std::string&>();
        first = false;
    }
    return joined;
}

} // namespace TalvoCore::Transcripts::PromptLine
