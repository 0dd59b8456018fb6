#pragma once

// Why a theme failed validation: the first bad colour (by its path in the
// theme, "ui.card", "terminal.selection", "terminal.ansi[10]") or a wrong
// number of ANSI colours. what() is a Polish sentence fit for the theme
// import's alert; callers that want their own wording read reason().

#include "TalvoCore/Support/UserError.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <variant>

namespace TalvoCore::Themes {

class ThemeError : public Support::UserError {
public:
    struct BadColor {
        std::string field; ///< path of the colour in the theme
        std::string value; ///< the rejected text, untrimmed
        bool operator==(const BadColor&) const = default;
    };
    struct AnsiCount {
        std::size_t count = 0; ///< the number of entries found
        bool operator==(const AnsiCount&) const = default;
    };
    using Reason = std::variant<BadColor, AnsiCount>;

    explicit ThemeError(Reason reason);

    const Reason& reason() const { return m_reason; }

    bool operator==(const ThemeError& other) const { return m_reason == other.m_reason; }

private:
    Reason m_reason;
};

} // namespace TalvoCore::Themes
