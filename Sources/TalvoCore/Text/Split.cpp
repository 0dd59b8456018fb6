/*
 * Cuts a text at a separator into views that copy nothing, so the text must outlive the pieces.
 */
#include "TalvoCore/Text/Split.h"

namespace TalvoCore::Text {

std::vector<std::string_view> splitNonEmpty(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        // After the last piece this is size() + 1, which ends the loop.
        start = end + 1;
    }
    return pieces;
}

} // namespace TalvoCore::Text
