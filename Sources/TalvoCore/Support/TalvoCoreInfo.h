#pragma once

namespace TalvoCore::Support::TalvoCoreInfo {

/// The logic library's version; the updater's current version when the
/// install folder's Info.json names none.
inline constexpr const char* version = "0.1.0";

} // namespace TalvoCore::Support::TalvoCoreInfo
