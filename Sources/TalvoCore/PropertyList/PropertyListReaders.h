#pragma once

// The two forms' readers behind PropertyList::parse, and what they share.

#include "TalvoCore/PropertyList/PropertyList.h"

#include <cstddef>

namespace TalvoCore::PropertyList::Readers {

/// Nesting deeper than this is refused: real files nest two or three levels.
inline constexpr int kMaxDepth = 128;

[[noreturn]] void fail(const std::string& detail);

Value parseXml(std::string_view bytes);
Value parseBinary(std::string_view bytes);

/// Seconds since 2001-01-01 00:00:00 UTC of a civil date and time in UTC.
double secondsSince2001(std::int64_t year, int month, int day, int hour, int minute, double second);

} // namespace TalvoCore::PropertyList::Readers
