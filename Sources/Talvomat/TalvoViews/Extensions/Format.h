#pragma once

// Short Polish number texts of the extensions window.

#include <QString>

#include <cstdint>

namespace Format {

/// 999 → "999", 1250 → "1,2 tys.", 999 950 → "1000,0 tys.", 12 345 678 →
/// "12,3 mln": one decimal rounded like C's "%.1f" on the exact binary value,
/// with a decimal comma whatever the locale.
QString count(std::int64_t n);

/// "W każdej sesji zajmuje ok. …": what a plugin always takes of Claude's memory.
QString tokenLine(std::int64_t tokens);

} // namespace Format
