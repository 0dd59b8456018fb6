#pragma once

// Turns a colour-theme file made for another program into a Theme: a VS Code
// colour theme (JSON with comments, trailing commas and a chain of included
// files), a Ghostty theme (key = value lines) or an iTerm2 colour preset (an
// ".itermcolors" property list, XML or binary). Such files give at most a
// background, a foreground, a cursor, a selection, sixteen ANSI colours and,
// from VS Code, an accent and a sidebar colour; the twelve interface colours
// are mixed from these. The theme's id is "wlasny-" and a slug of its name.
//
// Files come from the user: at most kMaxFileBytes are read from any of them,
// and every fault gives an exception with a Polish what(), never a crash.

#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Support/UserError.h"
#include "TalvoCore/Themes/Theme.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace TalvoCore::Themes::ThemeImport {

/// Larger files are refused before anything is parsed; real themes are a few KiB.
inline constexpr std::uint64_t kMaxFileBytes = 4u << 20;

class ImportError : public Support::UserError {
public:
    enum class Kind { MissingColors, UnknownFormat };

    /// "W pliku brakuje kolorów: " + what + "."
    static ImportError missingColors(const std::string& what);
    /// "Nie rozpoznano formatu — obsługiwane: …"
    static ImportError unknownFormat();

    Kind kind() const { return m_kind; }
    const std::string& payload() const { return m_payload; }

    bool operator==(const ImportError& other) const
    {
        return m_kind == other.m_kind && m_payload == other.m_payload;
    }

private:
    ImportError(Kind kind, std::string payload, const std::string& message);

    Kind m_kind;
    std::string m_payload;
};

/// Reads the file and imports it, following a VS Code theme's include chain.
/// Throws ImportError (unknownFormat also for a file larger than
/// kMaxFileBytes or one that is not a regular file), PropertyList::PropertyListError,
/// or Files::FileError with the system's description when the file cannot be read.
Theme parse(const std::string& path);

/// Imports bytes already in memory; `fileName` is the last path component,
/// whose extension helps detection and whose stem names the theme. No
/// include chain is followed.
Theme parse(std::string_view bytes, std::string_view fileName);

// The building blocks of parse.

/// "#" and six lower-case hexadecimal digits of "#abc", "A1B2C3", "#a1b2c3d4"
/// (alpha dropped) and the like; nullopt for anything else.
std::optional<std::string> hex6(std::string_view text);

/// Each channel round((1 − t)·a + t·b); `a` unchanged when either colour does not parse.
std::string mix(std::string_view a, std::string_view b, double t);

/// Removes // and /* */ comments outside strings, then every comma that only
/// blanks separate from a closing brace or bracket (inside strings too).
std::string stripJSONComments(std::string_view bytes);

Theme vscode(const Json::Value& object, std::string_view fallbackName);
Theme ghostty(std::string_view text, std::string_view name);
Theme iterm(std::string_view bytes, std::string_view name);

/// Decides dark or light, derives the id and the twelve interface colours.
/// `ansi` has at least four entries (red, green and yellow are read).
Theme build(std::string_view name, const std::string& bg, const std::string& fg, const std::string& cursor,
            const std::optional<std::string>& selection, const std::vector<std::string>& ansi,
            const std::string& accent, const std::optional<std::string>& sidebar);

/// The ANSI colours a VS Code import uses for keys the file lacks.
const std::vector<std::string>& defaultAnsiDark();
const std::vector<std::string>& defaultAnsiLight();

} // namespace TalvoCore::Themes::ThemeImport
