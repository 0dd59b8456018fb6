#include "TalvoCore/Themes/ThemeError.h"

#include "TalvoCore/Text/Unicode.h"

namespace TalvoCore::Themes {

namespace {

std::string describe(const ThemeError::Reason& reason)
{
    if (const auto* bad = std::get_if<ThemeError::BadColor>(&reason)) {
        // The value comes from a file: keep the sentence readable whatever it holds.
        std::string shown = Text::truncateWithEllipsis(Text::decodeUtf8Lossy(bad->value), 40);
        return "Niepoprawny kolor w polu „" + bad->field + "”: „" + shown
            + "” (oczekiwano # i sześciu cyfr szesnastkowych).";
    }
    const auto& count = std::get<ThemeError::AnsiCount>(reason);
    return "Paleta ANSI musi mieć 16 kolorów, a ma " + std::to_string(count.count) + ".";
}

} // namespace

ThemeError::ThemeError(Reason reason)
    : Support::UserError(describe(reason))
    , m_reason(std::move(reason))
{
}

} // namespace TalvoCore::Themes
