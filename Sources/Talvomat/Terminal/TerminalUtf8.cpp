/*
 * Tells whether a character may attach to its predecessor, by cheap range checks first and Qt's
 * Unicode categories only for what those leave open.
 */
#include "TalvoTerminal/TerminalUtf8.h"

#include <QChar>

bool TerminalUtf8::mayCombine(const unsigned char* data, std::size_t at, std::size_t length)
{
    std::size_t ignored = 0;
    char32_t c = 0;
    if (length == 4)
        return false; // beyond the Basic Multilingual Plane: emoji and symbols, none of which combine
    c = decodeUtf8(data, at, at + length, ignored);
    if (directWidth(c) > 0)
        return false;
    // Printable ASCII has already returned above, so below 0xa0 only controls remain, and the 0
    // decodeUtf8() gives for malformed bytes, which therefore count as combining.
    if (c < 0xa0 || (c >= 0x1160 && c <= 0x11ff) || (c >= 0x200b && c <= 0x200f))
        return true;
    return isMark(c) || QChar::category(c) == QChar::Other_Format;
}

bool TerminalUtf8::isMark(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}
