/*
 * Turns a VS Code, Ghostty or iTerm2 colour file into a Theme. The parse functions pick a reader
 * from the file's extension and content; each reader normalises its colours to "#rrggbb" and hands
 * them to build(), which derives the remaining interface colours by mixing. Given a path, parse
 * also merges the files that a VS Code theme includes before the reader sees it, which the variant
 * taking bytes cannot do because it has no folder. Missing required colours and unrecognised
 * formats end in an ImportError, and a main file that cannot be read in a FileError.
 */
#include "TalvoCore/Themes/ThemeImport.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/PropertyList/PropertyList.h"
#include "TalvoCore/Support/FileDescriptor.h"
#include "TalvoCore/Text/Regex.h"
#include "TalvoCore/Text/Unicode.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoCore/Themes/RGB.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unistd.h>

namespace TalvoCore::Themes::ThemeImport {

namespace {

/// A VS Code theme names at most five further files, one inside the other.
constexpr int kMaxIncludes = 5;

// The error code arrives by value, so building the message cannot disturb the errno it came from.
[[noreturn]] void failRead(const std::string& path, int code)
{
    throw Files::FileError("Nie można odczytać „" + path + "”: " + Support::errnoText(code), code);
}

// The whole file, with the system's description when it cannot be read.
std::string readThemeFile(const std::string& path)
{
    // Without O_NONBLOCK, opening a named pipe that has no writer would hang. With it the open
    // returns and the file type check below refuses the pipe.
    Support::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        failRead(path, errno);
    struct stat st {};
    const int statResult = ::fstat(fd.get(), &st);
    // Saved before the descriptor is closed, because closing may overwrite errno.
    const int statError = errno;
    fd.reset();
    if (statResult != 0)
        failRead(path, statError);
    // Opening a directory for reading succeeds, so it has to be recognised here to get the
    // system's own wording.
    if (S_ISDIR(st.st_mode))
        failRead(path, EISDIR);
    // A device or a file far larger than any theme is not a theme file.
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes)
        throw ImportError::unknownFormat();
    // The descriptor served the checks; the content is read by path under the same size limit. An
    // absent result carries no cause, so it is reported as a general I/O error.
    auto bytes = Files::readFile(path, kMaxFileBytes);
    if (!bytes)
        failRead(path, EIO);
    return std::move(*bytes);
}

// The name without the extension: everything from the last "." on goes.
std::string stem(std::string_view fileName)
{
    // "my.theme.json" gives "my.theme", and ".json" gives an empty name, for which slug() has a
    // substitute.
    const std::size_t dot = fileName.rfind('.');
    return std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
}

std::string extension(std::string_view fileName)
{
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string_view::npos ? std::string() : Text::lowercased(fileName.substr(dot + 1));
}

std::string twoHexDigits(double channel)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    // Rounds first and clamps afterwards: 127.5 becomes 128 and "80", 300 becomes 255 and "ff".
    // The clamp also keeps both digit indexes within the table.
    const long value = std::clamp(std::lround(channel), 0L, 255L);
    return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

std::string hexColor(double r, double g, double b) { return "#" + twoHexDigits(r) + twoHexDigits(g) + twoHexDigits(b); }

// A background that does not parse counts as dark; exactly 0.5 is light.
bool isDarkBackground(std::string_view background)
{
    auto rgb = RGB::parse(background);
    if (!rgb)
        return true;
    // Weighted brightness on a 0 to 1 scale: "#7f7f7f" gives about 0.498 and is dark, "#808080"
    // gives about 0.502 and is light.
    return ((0.299 * rgb->r + 0.587 * rgb->g) + 0.114 * rgb->b) / 255 < 0.5;
}

bool isLetterOrNumber(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

// Lower case, diacritics folded away ("ł" has none and stays), every
// character that is neither a letter nor a number a separator.
std::string slug(std::string_view name)
{
    const icu::UnicodeString folded = Text::toUnicode(Text::removingDiacritics(Text::lowercased(name)));
    UErrorCode status = U_ZERO_ERROR;
    // Walks user-perceived characters. The first code point decides whether a cluster is kept, and
    // a kept cluster is copied whole, so marks that survived the folding stay with their letter.
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::string out;
    bool separated = false;
    auto take = [&](int32_t start, int32_t end) {
        if (!isLetterOrNumber(folded.char32At(start))) {
            separated = true;
            return;
        }
        // The hyphen is written only once another kept character follows, so a run of separators
        // collapses into one and none stands at either end: "Solarized (Light)!" becomes
        // "solarized-light".
        if (separated && !out.empty())
            out += '-';
        separated = false;
        out += Text::toUtf8(folded.tempSubString(start, end - start));
    };
    if (U_SUCCESS(status)) {
        clusters->setText(folded);
        for (int32_t start = clusters->first(), end = clusters->next(); end != icu::BreakIterator::DONE;
             start = end, end = clusters->next())
            take(start, end);
    } else {
        // Without a break iterator the same rule is applied to single code points.
        for (int32_t i = 0; i < folded.length(); i = folded.moveIndex32(i, 1))
            take(i, folded.moveIndex32(i, 1));
    }
    // A name without letters or digits still needs a non-empty slug for the theme id.
    return out.empty() ? "motyw" : out;
}

const icu::RegexPattern* trailingCommaPattern()
{
    // Matches a comma that has nothing but whitespace before a closing bracket or brace. Compiled
    // on first use and kept for later calls.
    static const std::unique_ptr<icu::RegexPattern> pattern = Text::compileRegex(R"(,(\s*[}\]]))");
    return pattern.get();
}

std::optional<Json::Value> decodeObject(std::string_view bytes)
{
    return Json::parseObject(stripJSONComments(bytes));
}

// Gives an empty object when there is no "colors" object. Entries that are not strings are
// dropped, so in a merge they cannot hide a colour from an included file.
Json::Value stringEntries(const Json::Value& object)
{
    Json::Value entries = Json::Value::object();
    const Json::Value* colors = Json::object(object, "colors");
    if (colors)
        for (const auto& [key, value] : colors->items())
            if (value.is_string())
                entries[key] = value;
    return entries;
}

// Merges the files that a VS Code theme includes, one inside the other:
// their colours under the theme's own, "type" when the theme has none.
void followIncludes(Json::Value& doc, std::filesystem::path base)
{
    // The bound also ends a cycle: a file that includes itself is read five times and then left.
    for (int depth = 0; !doc.empty() && depth < kMaxIncludes; ++depth) {
        auto include = Json::string(doc, "include");
        if (!include)
            return;
        // Appended even when it begins with "/", as VS Code resolves it.
        const std::filesystem::path path = (base.string() + "/" + *include);
        // Resolves the dots in the text alone: base "/a/b" with "./../c.json" becomes "/a/c.json".
        const std::filesystem::path file = path.lexically_normal();
        auto bytes = Files::readFile(file.string(), kMaxFileBytes);
        // An include that cannot be read or decoded ends the chain quietly, and what was merged so
        // far is kept.
        if (!bytes)
            return;
        auto parent = decodeObject(*bytes);
        if (!parent)
            return;
        Json::Value colors = stringEntries(*parent);
        const Json::Value own = stringEntries(doc);
        // The colours gathered so far overwrite the included file's, so the file nearer to the
        // theme wins. The result goes back into doc and plays the same part on the next pass.
        for (const auto& [key, value] : own.items())
            colors[key] = value;
        doc["colors"] = std::move(colors);
        if (!doc.contains("type") || doc["type"].is_null()) {
            if (parent->contains("type") && !(*parent)["type"].is_null())
                doc["type"] = (*parent)["type"];
        }
        // The included file's own "include" takes the place of the one just followed. Removing it
        // when there is none makes the next pass stop.
        if (auto next = Json::string(*parent, "include"))
            doc["include"] = *next;
        else
            doc.erase("include");
        // The next include is relative to the file that names it, not to the theme that started
        // the chain.
        base = file.parent_path();
    }
}

// NaN needs its own test: both comparisons are false for it, and it would pass through unchanged.
double clampedUnit(double c) { return (std::isnan(c) || c <= 0) ? 0 : (c > 1 ? 1 : c); }

// The sRGB transfer function, which Display P3 shares.
double linearFromEncoded(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double encodedFromLinear(double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

// Display P3 components (each 0…1) as sRGB ones, clipped to the sRGB gamut:
// read as sRGB they would be up to a hundred steps off in saturated colours.
void convertDisplayP3ToSRGB(double (&rgb)[3])
{
    // The matrix applies to linear light, hence the decoding before it and the encoding after it.
    // Each row sums to 1, so white and the greys keep their values.
    static constexpr double kP3ToSRGB[3][3] = {
        {1.2249401762805598, -0.2249401762805598, 0.0},
        {-0.04205695470968820, 1.0420569547096882, 0.0},
        {-0.01963755459033443, -0.07863604555063188, 1.0982736001409663},
    };
    double linear[3];
    // All three channels are decoded before the sums, because each sum needs all of them while rgb
    // is being overwritten.
    for (int i = 0; i < 3; ++i)
        linear[i] = linearFromEncoded(rgb[i]);
    for (int i = 0; i < 3; ++i) {
        double sum = 0;
        for (int k = 0; k < 3; ++k)
            sum += kP3ToSRGB[i][k] * linear[k];
        // Saturated colours leave the sRGB range: pure P3 red gives about 1.225, -0.042 and
        // -0.020, which clip to 1, 0 and 0.
        rgb[i] = encodedFromLinear(clampedUnit(sum));
    }
}

// Absent when the entry is missing, is not a dictionary or lacks a numeric component. A partial
// colour is thus never completed with zeros, and the caller decides between an error and a
// fallback.
std::optional<std::string> itermColor(const PropertyList::Value& top, const std::string& key)
{
    const PropertyList::Value* entry = top.find(key);
    if (!entry || entry->type != PropertyList::Value::Type::Dictionary)
        return std::nullopt;
    double components[3];
    const char* names[3] = {"Red Component", "Green Component", "Blue Component"};
    for (int i = 0; i < 3; ++i) {
        const PropertyList::Value* component = entry->find(names[i]);
        if (!component || !component->number(components[i]))
            return std::nullopt;
        components[i] = clampedUnit(components[i]);
    }
    // "sRGB", "Calibrated" and no colour space at all are taken as they are.
    const PropertyList::Value* space = entry->find("Color Space");
    if (space && space->type == PropertyList::Value::Type::String && space->text == "P3")
        convertDisplayP3ToSRGB(components);
    // Components are scaled from 0…1 to 0…255: 0.5 becomes 127.5, is rounded to 128 and written as
    // "80".
    return hexColor(components[0] * 255, components[1] * 255, components[2] * 255);
}

// A decimal integer with an optional sign and nothing else.
std::optional<long long> paletteIndex(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The sign is already consumed, and from_chars would accept a minus of its own, so without
    // this test "+-3" would be read as a number.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // A negative number is returned as such and left to the caller's range check; "-0" is plain 0.
    return negative ? -value : value;
}

} // namespace

// The message is the sentence for the user, while kind and payload let calling code tell the cases
// apart. For missing colours the payload names what was missing.
ImportError::ImportError(Kind kind, std::string payload, const std::string& message)
    : Support::UserError(message), m_kind(kind), m_payload(std::move(payload))
{
}

ImportError ImportError::missingColors(const std::string& what)
{
    return ImportError(Kind::MissingColors, what, "W pliku brakuje kolorów: " + what + ".");
}

ImportError ImportError::unknownFormat()
{
    return ImportError(Kind::UnknownFormat, {},
                       "Nie rozpoznano formatu — obsługiwane: motyw VS Code (.json), Ghostty, iTerm2 (.itermcolors).");
}

// This and its light counterpart return references into the built-in themes, which are never
// destroyed or changed while an import runs.
const std::vector<std::string>& defaultAnsiDark() { return BuiltinThemes::darkModern().terminal.ansi; }

const std::vector<std::string>& defaultAnsiLight() { return BuiltinThemes::lightModern().terminal.ansi; }

std::optional<std::string> hex6(std::string_view text)
{
    // Normalises to lower-case "#rrggbb": "#ABC" becomes "#aabbcc", and "#11223344" loses its last
    // two digits and becomes "#112233". Other lengths are refused.
    std::string digits = Text::lowercased(Text::trimWhitespaceAndNewlines(text));
    if (!digits.empty() && digits.front() == '#')
        digits.erase(0, 1);
    const std::size_t characters = Text::characterCount(digits);
    // Three characters in three bytes are ASCII, which makes indexing by byte correct here.
    if (characters == 3 && digits.size() == 3)
        digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    else if (characters == 8)
        digits = Text::prefixCharacters(digits, 6);
    // Counts bytes, so a shortened text with multi-byte characters fails here; six bytes that are
    // not hexadecimal digits fail in the loop below.
    if (digits.size() != 6)
        return std::nullopt;
    for (char c : digits)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    return "#" + digits;
}

std::string mix(std::string_view a, std::string_view b, double t)
{
    auto from = RGB::parse(a);
    auto to = RGB::parse(b);
    // When either colour does not parse, the first one is returned unchanged instead of failing.
    if (!from || !to)
        return std::string(a);
    // Interpolates each channel, 0 giving a and 1 giving b: black towards white by 0.035 is 8.925,
    // rounded to 9, hence "#090909".
    auto channel = [t](std::uint8_t x, std::uint8_t y) { return std::round((1 - t) * x + t * y); };
    return hexColor(channel(from->r, to->r), channel(from->g, to->g), channel(from->b, to->b));
}

std::string stripJSONComments(std::string_view bytes)
{
    const std::string text = Text::decodeUtf8Lossy(bytes);
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    bool escaped = false;
    // The markers are ASCII, so walking the bytes of valid UTF-8 sees the same
    // characters as walking its code points.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Inside a string everything is copied, so the slashes of a web address do not start a
        // comment. The escape flag keeps a quoted \" from ending the string early.
        if (inString) {
            out.push_back(c);
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            out.push_back(c);
            inString = true;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            std::size_t end = text.find('\n', i + 2);
            if (end == std::string::npos) {
                i = text.size();
            } else {
                // Steps back over the carriage return so that a CRLF line end survives as a pair.
                if (end > i + 2 && text[end - 1] == '\r')
                    --end;
                i = end - 1; // the line end itself stays
            }
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            // Lands on the closing slash, which the loop's increment then passes. An unclosed
            // block comment drops the rest of the text.
            i = end == std::string::npos ? text.size() : end + 1;
        } else {
            out.push_back(c);
        }
    }
    return Text::replaceAll(trailingCommaPattern(), out, "$1").text;
}

// The common last step of the three readers. ansi must hold at least four entries, as at() throws
// otherwise; the readers here pass sixteen.
Theme build(std::string_view name, const std::string& bg, const std::string& fg, const std::string& cursor,
            const std::optional<std::string>& selection, const std::vector<std::string>& ansi,
            const std::string& accent, const std::optional<std::string>& sidebar)
{
    // Decided by the background alone. The "type" of a VS Code theme has no say in isDark.
    const bool dark = isDarkBackground(bg);
    Theme theme;
    // The id depends on nothing but the name, so names with the same slug give the same id.
    theme.id = "wlasny-" + slug(name);
    theme.name = std::string(name);
    theme.isDark = dark;
    UIPalette& ui = theme.ui;
    ui.background = bg;
    // Without a sidebar colour the background moves slightly towards white in a dark theme and
    // towards black in a light one: "#1e1e1e" becomes "#262626".
    ui.sidebar = sidebar ? *sidebar : mix(bg, dark ? "#ffffff" : "#000000", 0.035);
    ui.line = mix(bg, fg, 0.14);
    ui.text = fg;
    ui.muted = mix(bg, fg, 0.6);
    ui.dim = mix(bg, fg, 0.42);
    ui.accent = accent;
    // The status colours come from the ANSI slots for yellow, green and red.
    ui.warning = ansi.at(3);
    ui.success = ansi.at(2);
    ui.error = ansi.at(1);
    ui.highlight = mix(bg, accent, 0.16);
    ui.card = mix(bg, fg, 0.06);
    theme.terminal.background = bg;
    theme.terminal.foreground = fg;
    theme.terminal.cursor = cursor;
    theme.terminal.selection = selection ? *selection : mix(bg, accent, 0.3);
    theme.terminal.ansi = ansi;
    return theme;
}

Theme vscode(const Json::Value& object, std::string_view fallbackName)
{
    const Json::Value* colorObject = Json::object(object, "colors");
    // Colour-scheme collections also ship settings snippets, whose
    // "workbench.colorCustomizations" holds the same keys as a theme's "colors".
    if (!colorObject)
        colorObject = Json::object(object, "workbench.colorCustomizations");
    if (!colorObject)
        throw ImportError::missingColors("colors");
    std::map<std::string, std::string, std::less<>> colors;
    // Values that are not strings are left out, so the lookups below treat them as absent.
    for (const auto& [key, value] : colorObject->items())
        if (value.is_string())
            colors.emplace(key, value.get<std::string>());

    // The key is chosen by presence: a malformed first key does not fall through.
    auto firstPresent = [&](std::initializer_list<std::string_view> keys) -> std::optional<std::string> {
        for (std::string_view key : keys)
            if (auto found = colors.find(key); found != colors.end())
                return hex6(found->second);
        return std::nullopt;
    };
    // Unlike firstPresent, a malformed colour counts the same as a missing one, so the optional
    // colours below move on to their fallbacks.
    auto valid = [&](std::string_view key) -> std::optional<std::string> {
        auto found = colors.find(key);
        return found == colors.end() ? std::nullopt : hex6(found->second);
    };

    const auto bg = firstPresent({"terminal.background", "editor.background"});
    const auto fg = firstPresent({"terminal.foreground", "editor.foreground", "foreground"});
    // Both are required. A malformed "terminal.background" ends here even when "editor.background"
    // is valid.
    if (!bg || !fg)
        throw ImportError::missingColors("editor.background / editor.foreground");

    bool light;
    // This choice affects just the default ANSI colours. A "type" other than the two light ones,
    // such as "dark", selects the dark set; without a type the background decides.
    if (auto type = Json::string(object, "type"))
        light = *type == "light" || *type == "hcLight";
    else
        light = !isDarkBackground(*bg);
    const std::vector<std::string>& defaults = light ? defaultAnsiLight() : defaultAnsiDark();

    static constexpr const char* kAnsiNames[] = {"Black", "Red", "Green", "Yellow",
                                                 "Blue", "Magenta", "Cyan", "White"};
    std::vector<std::string> ansi;
    for (int i = 0; i < 16; ++i) {
        // Index 1 gives "terminal.ansiRed" and index 9 "terminal.ansiBrightRed".
        const std::string key = std::string("terminal.ansi") + (i < 8 ? "" : "Bright") + kAnsiNames[i % 8];
        // Falls back slot by slot, so a theme that sets a few ANSI colours keeps those. The
        // defaults must have sixteen entries.
        ansi.push_back(valid(key).value_or(defaults[static_cast<std::size_t>(i)]));
    }

    const std::string accent = valid("focusBorder").value_or(ansi[4]);
    const std::string name = Json::string(object, "name").value_or(std::string(fallbackName));
    std::string cursor = *fg;
    if (auto c = valid("terminalCursor.foreground"))
        cursor = *c;
    else if (auto e = valid("editorCursor.foreground"))
        cursor = *e;
    auto selection = valid("terminal.selectionBackground");
    if (!selection)
        selection = valid("editor.selectionBackground");
    return build(name, *bg, *fg, cursor, selection, ansi, accent, valid("sideBar.background"));
}

Theme ghostty(std::string_view text, std::string_view name)
{
    std::map<std::string, std::string, std::less<>> values;
    std::vector<std::optional<std::string>> palette(16);
    for (const std::string& rawLine : Text::splitLines(text)) {
        const std::string line = Text::trimSpacesAndTabs(rawLine);
        const std::size_t equals = line.find('=');
        // A "#" starts a comment only at the beginning of a line, since colour values contain it
        // too.
        if (line.empty() || line.front() == '#' || equals == std::string::npos)
            continue;
        const std::string key = Text::trimSpacesAndTabs(std::string_view(line).substr(0, equals));
        const std::string value = Text::trimSpacesAndTabs(std::string_view(line).substr(equals + 1));
        if (key != "palette") {
            // A repeated key replaces the earlier value, so the last line counts.
            values[key] = value;
            continue;
        }
        // A palette value holds a second "=": "palette = 4=#0000ff" has the value "4=#0000ff",
        // which splits into slot 4 and its colour.
        const std::size_t split = value.find('=');
        if (split == std::string::npos)
            continue;
        auto index = paletteIndex(Text::trimSpacesAndTabs(std::string_view(value).substr(0, split)));
        if (!index || *index < 0 || *index > 15)
            continue;
        // A malformed colour clears the slot even after a valid one.
        palette[static_cast<std::size_t>(*index)] = hex6(std::string_view(value).substr(split + 1));
    }
    auto valid = [&](std::string_view key) -> std::optional<std::string> {
        auto found = values.find(key);
        return found == values.end() ? std::nullopt : hex6(found->second);
    };
    const auto bg = valid("background");
    const auto fg = valid("foreground");
    if (!bg || !fg)
        throw ImportError::missingColors("background / foreground");
    std::vector<std::string> ansi;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        // There are no default colours here, unlike in a VS Code theme: the first empty slot stops
        // the import and is named in the error.
        if (!palette[i])
            throw ImportError::missingColors("palette = " + std::to_string(i));
        ansi.push_back(*palette[i]);
    }
    // The cursor falls back to the foreground and the accent is ANSI blue; the absent sidebar
    // makes build() derive one.
    return build(name, *bg, *fg, valid("cursor-color").value_or(*fg), valid("selection-background"), ansi,
                 ansi[4], std::nullopt);
}

Theme iterm(std::string_view bytes, std::string_view name)
{
    const PropertyList::Value top = PropertyList::parse(bytes);
    if (top.type != PropertyList::Value::Type::Dictionary)
        throw ImportError::unknownFormat();
    std::vector<std::string> ansi;
    for (int i = 0; i < 16; ++i) {
        const std::string key = "Ansi " + std::to_string(i) + " Color";
        auto color = itermColor(top, key);
        // Each of the sixteen colours is required, and the error carries the key of the first one
        // that is absent or unusable.
        if (!color)
            throw ImportError::missingColors(key);
        ansi.push_back(*color);
    }
    const auto bg = itermColor(top, "Background Color");
    const auto fg = itermColor(top, "Foreground Color");
    if (!bg || !fg)
        throw ImportError::missingColors("Background / Foreground Color");
    return build(name, *bg, *fg, itermColor(top, "Cursor Color").value_or(*fg), itermColor(top, "Selection Color"),
                 ansi, ansi[4], std::nullopt);
}

Theme parse(std::string_view bytes, std::string_view fileName)
{
    const std::string name = stem(fileName);
    // The tests run from specific to loose. The extension settles it first, then an XML start
    // together with an iTerm2 key, then a JSON object, and last the words a Ghostty file would
    // contain.
    if (extension(fileName) == "itermcolors")
        return iterm(bytes, name);
    const std::string text = Text::decodeUtf8Lossy(bytes);
    if (bytes.starts_with("<?xml") && text.find("Ansi 0 Color") != std::string::npos)
        return iterm(bytes, name);
    // Has to precede the word search, because a VS Code theme usually contains "background" as
    // well.
    if (auto object = decodeObject(bytes))
        return vscode(*object, name);
    // The words merely select the reader; ghostty() still throws when a required colour is absent.
    if (text.find("palette") != std::string::npos || text.find("background") != std::string::npos)
        return ghostty(text, name);
    throw ImportError::unknownFormat();
}

Theme parse(const std::string& path)
{
    const std::string bytes = readThemeFile(path);
    const std::string fileName = Files::lastPathComponent(path);
    // JSON is tried before the extension here, because includes can be followed only while the
    // path is known. Other content goes to the variant that takes bytes.
    auto doc = decodeObject(bytes);
    if (!doc)
        return parse(bytes, fileName);
    std::filesystem::path base = std::filesystem::path(path).parent_path();
    // A bare file name has no parent folder. Left empty, the base would turn the include "x.json"
    // into "/x.json" at the root.
    if (base.empty())
        base = ".";
    followIncludes(*doc, base);
    return vscode(*doc, stem(fileName));
}

} // namespace TalvoCore::Themes::ThemeImport
