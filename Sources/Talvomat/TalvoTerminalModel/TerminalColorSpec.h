#pragma once

// Colour specifications as xterm reads them through X (OSC 4, 5, 10–19):
// "#rgb" to "#rrrrggggbbbb", "rgb:r/g/b" (1–4 hex digits each), "rgbi:"
// intensities from 0 to 1, the device-independent forms "CIEXYZ:",
// "CIEuvY:", "CIExyY:", "CIELab:", "CIELuv:" and "TekHVC:", and the X11
// colour names, all without regard to case.
//
// X turns intensities into device values through the screen's colour
// characterization; on a display that describes none (most of them) it
// takes a built-in one, and so do we (TerminalColorTables.h), so the
// answers match xterm's on such a display. A device-independent colour the
// screen cannot show is brought in by lowering its chroma at the same
// lightness and hue (CIE L*u*v*), as X does; a lightness above the white
// point's is refused.

#include <cstdint>
#include <optional>
#include <string_view>

namespace TerminalColorSpec {

/// The colour as 0xRRGGBB; nothing when X would refuse the specification.
std::optional<std::uint32_t> parse(std::string_view spec);

} // namespace TerminalColorSpec
