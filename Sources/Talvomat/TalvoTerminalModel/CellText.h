#pragma once

// Cells as text, for copying, search and the screen reader: continuation
// cells skipped, blank cells as spaces, combining marks after their cell.

#include "TalvoTerminalModel/TerminalCell.h"

#include <QString>

#include <vector>

namespace CellText {

/// The text of cells [from, to] (inclusive), continuation cells skipped,
/// trailing blanks trimmed unless `keepBlanks` (a row that wraps: its blanks
/// are part of the text that goes on). `combining` holds the marks of the
/// cells in column order, `TerminalCell::combining` of them per cell.
QString textOf(const std::vector<TerminalCell>& cells, const std::vector<char32_t>& combining, int from, int to,
               bool keepBlanks = false);
/// A character a word selection takes: letters, digits and the punctuation
/// of paths and URLs.
bool isWordCharacter(char32_t codePoint);
/// Appends a code point as one or two UTF-16 units.
void appendCodePoint(QString& text, char32_t codePoint);

} // namespace CellText
