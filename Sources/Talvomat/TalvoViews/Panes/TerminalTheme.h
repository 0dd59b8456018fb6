#pragma once

// The terminal's colours from a theme: the terminal takes them as values.

#include "TalvoCore/Themes/TerminalPalette.h"
#include "TalvoTerminal/TerminalColors.h"

/// A theme's terminal palette as the terminal's colours; a colour text that
/// does not parse (or a missing ANSI entry) is magenta, so the fault shows.
TerminalColors terminalColors(const TalvoCore::Themes::TerminalPalette& palette);
