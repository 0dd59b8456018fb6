#pragma once

// A colour theme and its JSON form.
//
// The theme JSON is one object {"id", "name", "isDark", "ui", "terminal"}
// whose keys are the field names. Reading is strict: every key at every level
// is required and must have its JSON type, else the whole document is refused
// with a Json::DecodeError naming the member by path ("ui.card"). Reading does
// not check the colours: a reader that accepts a theme from a file calls
// validate() next. Writing emits exactly the known keys; Json::pretty sorts them.

#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Themes/TerminalPalette.h"
#include "TalvoCore/Themes/ThemeError.h"
#include "TalvoCore/Themes/UIPalette.h"

#include <optional>
#include <string>
#include <string_view>

namespace TalvoCore::Themes {

struct Theme {
    std::string id;     ///< identity in lists and in the stored theme choice
    std::string name;   ///< display name, shown as it is
    bool isDark = false;
    UIPalette ui;
    TerminalPalette terminal;

    /// The first problem, in this order: the twelve interface colours, the four
    /// terminal colours, the ANSI count, the sixteen ANSI colours. Absent when
    /// the theme is valid. id, name and isDark are not checked.
    std::optional<ThemeError> validationError() const;
    /// Throws validationError() when there is one.
    void validate() const;

    Json::Value toJson() const;
    /// Throws Json::DecodeError.
    static Theme fromJson(const Json::Value& value);
    /// Parses a whole theme document (plain JSON, no comments). Throws Json::DecodeError.
    static Theme fromJsonText(std::string_view document);

    bool operator==(const Theme&) const = default;
};

} // namespace TalvoCore::Themes
