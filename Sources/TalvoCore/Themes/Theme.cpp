/*
 * Checks a theme's colours and carries a theme to and from its JSON object. Validation, writing
 * and reading walk the same two constant field tables, so they name and order the single colours
 * alike. Reading fills a default Theme member by member and throws at the first one that is
 * missing or mistyped, while any text passes as a colour. Whether those texts are colours is
 * decided separately, by parsing them during validation.
 */
#include "TalvoCore/Themes/Theme.h"

#include "TalvoCore/Themes/RGB.h"

namespace TalvoCore::Themes {

namespace {

// Empty when the value parses. Otherwise the error keeps the text exactly as stored, next to the
// path that leads to it.
std::optional<ThemeError> badColor(std::string field, const std::string& value)
{
    if (RGB::parse(value))
        return std::nullopt;
    return ThemeError(ThemeError::BadColor{std::move(field), value});
}

std::string ansiPath(std::size_t index) { return "terminal.ansi[" + std::to_string(index) + "]"; }

// Strict member access for the nested objects, whose errors name the member
// by its path: "background" alone would not tell ui from terminal.
const Json::Value& memberAt(const Json::Value& object, std::string_view key, std::string_view path)
{
    auto it = object.find(key);
    // A JSON null counts as a missing member, not as one of the wrong type.
    if (it == object.end() || it->is_null())
        throw Json::missingFieldError(path);
    return *it;
}

std::string stringAt(const Json::Value& object, std::string_view key, std::string_view path)
{
    const Json::Value& value = memberAt(object, key, path);
    if (!value.is_string())
        throw Json::wrongTypeError(path, "tekst");
    return value.get<std::string>();
}

} // namespace

std::optional<ThemeError> Theme::validationError() const
{
    for (const auto& [name, member] : kUIPaletteFields)
        if (auto error = badColor("ui." + std::string(name), ui.*member))
            return error;
    for (const auto& [name, member] : kTerminalPaletteColorFields)
        if (auto error = badColor("terminal." + std::string(name), terminal.*member))
            return error;
    // The count comes before the entries: fifteen entries with a malformed one among them are
    // reported as a count of 15, not as a bad colour.
    if (terminal.ansi.size() != kAnsiColorCount)
        return ThemeError(ThemeError::AnsiCount{terminal.ansi.size()});
    for (std::size_t i = 0; i < terminal.ansi.size(); ++i)
        if (auto error = badColor(ansiPath(i), terminal.ansi[i]))
            return error;
    return std::nullopt;
}

void Theme::validate() const
{
    if (auto error = validationError())
        throw *error;
}

// Nothing is validated here, so malformed colours and an ANSI list of another length are written
// as they stand.
Json::Value Theme::toJson() const
{
    Json::Value uiObject = Json::Value::object();
    for (const auto& [name, member] : kUIPaletteFields)
        uiObject[std::string(name)] = ui.*member;
    Json::Value terminalObject = Json::Value::object();
    for (const auto& [name, member] : kTerminalPaletteColorFields)
        terminalObject[std::string(name)] = terminal.*member;
    terminalObject["ansi"] = terminal.ansi;
    return Json::Value{
        {"id", id}, {"name", name}, {"isDark", isDark}, {"ui", uiObject}, {"terminal", terminalObject}};
}

namespace {

Theme decodeTheme(const Json::Value& value)
{
    Json::requireObjectValue(value, "motyw");
    Theme theme;
    theme.id = Json::requireString(value, "id");
    theme.name = Json::requireString(value, "name");
    theme.isDark = Json::requireBool(value, "isDark");

    const Json::Value& uiObject = Json::requireObject(value, "ui");
    for (const auto& [key, member] : kUIPaletteFields)
        theme.ui.*member = stringAt(uiObject, key, "ui." + std::string(key));

    const Json::Value& terminalObject = Json::requireObject(value, "terminal");
    for (const auto& [key, member] : kTerminalPaletteColorFields)
        theme.terminal.*member = stringAt(terminalObject, key, "terminal." + std::string(key));
    const Json::Value& ansi = memberAt(terminalObject, "ansi", "terminal.ansi");
    // The length is left open: an array of three strings decodes, and validationError() then
    // reports AnsiCount with 3. An entry that is no string is refused here, under its own index.
    if (!ansi.is_array())
        throw Json::wrongTypeError("terminal.ansi", "tablica");
    theme.terminal.ansi.reserve(ansi.size());
    for (std::size_t i = 0; i < ansi.size(); ++i) {
        if (!ansi[i].is_string())
            throw Json::wrongTypeError(ansiPath(i), "tekst");
        theme.terminal.ansi.push_back(ansi[i].get<std::string>());
    }
    return theme;
}

} // namespace

Theme Theme::fromJson(const Json::Value& value)
{
    return Json::decoding([&] { return decodeTheme(value); });
}

Theme Theme::fromJsonText(std::string_view document) { return fromJson(Json::parseOrThrow(document)); }

} // namespace TalvoCore::Themes
