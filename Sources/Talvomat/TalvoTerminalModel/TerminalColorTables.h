#pragma once

// The data TerminalColorSpec reads colours with: the intensity steps of
// the screen X describes when a display says nothing of its own (the
// device's red, green and blue as they rise with intensity) and the X11
// colour names. Both built into the program: nothing is read at run time.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace TerminalColorTables {

/// For each of red, green and blue, the 255 intensities (0 to 1) at which
/// the device value steps up: a channel of intensity x > 0 takes the
/// value of how many steps are at or below x; 0 gives 0.
const std::array<std::array<double, 255>, 3>& intensitySteps();

struct NamedColor {
    std::string_view name; ///< lower case, spaces as X spells them
    std::uint32_t rgb;     ///< 0xRRGGBB
};
/// The X11 colour names, sorted by name.
std::span<const NamedColor> names();

} // namespace TerminalColorTables
