/*
 * Walks the bytes by index and hands each piece to the decoder as a view into them, so the
 * caller's buffer must outlive the call.
 */
#include "TalvoBridge/BridgeLines.h"

namespace TalvoBridge {

std::vector<TalvoCore::Claude::BridgeMessage> decodeLines(std::string_view bytes, bool cut)
{
    if (cut) {
        auto lastFeed = bytes.rfind('\n');
        // With three bytes "a", line feed, "b", only "a" stays.
        bytes = lastFeed == std::string_view::npos ? std::string_view() : bytes.substr(0, lastFeed);
    }
    std::vector<TalvoCore::Claude::BridgeMessage> messages;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos)
            end = bytes.size();
        if (end > start)
            if (auto message = TalvoCore::Claude::BridgeMessage::decode(bytes.substr(start, end - start)))
                messages.push_back(std::move(*message));
        // After a last piece without a line feed this is size + 1, which ends the loop.
        start = end + 1;
    }
    return messages;
}

} // namespace TalvoBridge
