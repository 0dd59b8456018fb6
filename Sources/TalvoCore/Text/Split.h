#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace TalvoCore::Text {

/// The pieces between separators, empty pieces dropped ("/a//b/" → a, b),
/// as views into `text`.
std::vector<std::string_view> splitNonEmpty(std::string_view text, char separator);

} // namespace TalvoCore::Text
