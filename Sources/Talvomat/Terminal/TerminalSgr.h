#pragma once

// SGR and CSI parameters as the terminal's emulation reads and writes them:
// the common kinds of SGR applied to a pen (in the stream scan and in the
// frames drawn past libvterm), and a pen or a colour stated as SGR (to put
// libvterm's pen in step, and in answers to the program).

#include "TalvoTerminal/TerminalCell.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace TerminalSgr {

/// Applies SGR parameters of the common kinds to `pen` as libvterm's
/// callbacks and our scan would; false for any other kind (`pen` is then
/// partly changed).
bool applySimpleSgr(std::string_view parameters, TerminalCell& pen);

/// An SGR that sets libvterm's pen to `pen` (dim and concealed are ours).
std::string penSequence(const TerminalCell& pen);
/// Appends a colour as SGR parameters (";31", ";38;5;200", ";48;2;1;2;3"),
/// the extended forms' parts separated by `separator`; nothing for the default.
void appendSgrColor(std::string& bytes, std::uint32_t packed, bool foreground, char separator);

/// The index-th parameter of a CSI's parameters; 0 when missing or empty,
/// at most 9999.
int csiParameter(std::string_view parameters, int index);

} // namespace TerminalSgr
