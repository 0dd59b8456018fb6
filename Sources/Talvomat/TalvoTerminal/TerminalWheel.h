#pragma once

// How far one wheel event scrolls a terminal, as pure arithmetic.

namespace TerminalWheel {

struct Step {
    int lines = 0;          ///< positive: toward older output
    double remainder = 0;   ///< precise delta not yet turned into lines
};

/// A trackpad's precise delta in pixels: whole steps of max(lineHeight, 8),
/// truncated toward zero; the rest is kept for the next event.
Step precise(double deltaY, double remainder, double lineHeight);

/// A wheel with notches (deltaY in notches, positive away from the user):
/// whole notches, at least one for any movement; 0 for none. Halves round
/// away from zero.
int notches(double deltaY);

/// At most this many arrow keys or mouse reports for one event.
inline constexpr int kMaximumReports = 10;
/// Mouse reports never name a column or row beyond this.
inline constexpr int kMaximumReportCell = 222;

} // namespace TerminalWheel
