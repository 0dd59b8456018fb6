/*
 * Turns wheel deltas into signed line or notch counts; the caller carries precise()'s remainder
 * from one event to the next.
 */
#include "TalvoTerminal/TerminalWheel.h"

#include <algorithm>
#include <cmath>

namespace TerminalWheel {

Step precise(double deltaY, double remainder, double lineHeight)
{
    const double step = std::max(lineHeight, 8.0);
    const double total = deltaY + remainder;
    const double lines = std::trunc(total / step);
    return {static_cast<int>(lines), total - lines * step};
}

int notches(double deltaY)
{
    if (deltaY == 0 || !std::isfinite(deltaY))
        return 0;
    // Capped before the cast, as converting a double beyond int's range is undefined.
    const double magnitude = std::min(std::round(std::abs(deltaY)), 1e6);
    const int count = static_cast<int>(std::max(magnitude, 1.0));
    return deltaY > 0 ? count : -count;
}

} // namespace TerminalWheel
