#pragma once

// SGR as the terminal's emulation reads and writes it: the parameters of a
// CSI … m applied to a pen, in their semicolon and colon forms, and a colour
// stated as SGR (in answers to the program).

#include "TalvoTerminalModel/TerminalCell.h"

#include <cstdint>
#include <optional>
#include <string>

struct TerminalSequence;

namespace TerminalSgr {

/// Applies an SGR's parameters to `pen` (attributes, foreground and
/// background). The underline colour (58, 59; reset by 0) is not the pen's
/// to hold: the last one set goes to `underline` as a packed colour,
/// kDefaultColor for the text's own. A colour that cannot be read is skipped.
void apply(const TerminalSequence& sequence, TerminalCell& pen, std::optional<std::uint32_t>& underline);

/// Appends a colour as SGR parameters (";31", ";38;5;200", ";48;2;1;2;3"),
/// the extended forms' parts separated by `separator`; nothing for the default.
void appendSgrColor(std::string& bytes, std::uint32_t packed, bool foreground, char separator);

} // namespace TerminalSgr
