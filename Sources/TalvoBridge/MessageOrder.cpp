/*
 * Works on indices into the vector: those of dated messages are grouped by session, and each
 * group's indices are then checked against the moments. A group already in order is not touched.
 * Groups share no place, so putting one right cannot disturb another.
 */
#include "TalvoBridge/MessageOrder.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

namespace TalvoBridge {

using TalvoCore::Claude::BridgeMessage;

void orderEachSession(std::vector<BridgeMessage>& messages)
{
    std::vector<std::size_t> dated;
    for (std::size_t i = 0; i < messages.size(); ++i)
        if (messages[i].made)
            dated.push_back(i);
    if (dated.size() < 2)
        return;
    // Must call equal just what sessionBefore leaves unordered, since the scan below finds a group
    // by comparing neighbours.
    const auto sameSession = [&messages](std::size_t a, std::size_t b) {
        const BridgeMessage& x = messages[a];
        const BridgeMessage& y = messages[b];
        return x.type == y.type && (x.type == BridgeMessage::Kind::Usage || x.session == y.session);
    };
    const auto sessionBefore = [&messages](std::size_t a, std::size_t b) {
        const BridgeMessage& x = messages[a];
        const BridgeMessage& y = messages[b];
        if (x.type != y.type)
            return x.type < y.type;
        return x.type == BridgeMessage::Kind::Hook && x.session < y.session;
    };
    const auto madeBefore = [&messages](std::size_t a, std::size_t b) { return *messages[a].made < *messages[b].made; };
    // Each session's places together, in the order they hold.
    std::stable_sort(dated.begin(), dated.end(), sessionBefore);
    std::vector<std::size_t> order;
    std::vector<BridgeMessage> moved;
    for (std::size_t first = 0; first < dated.size();) {
        std::size_t last = first + 1;
        while (last < dated.size() && sameSession(dated[first], dated[last]))
            ++last;
        const auto places = std::span(dated).subspan(first, last - first);
        if (!std::is_sorted(places.begin(), places.end(), madeBefore)) {
            // Places 1, 4, 6 with moments 30, 10, 20 give the order 4, 6, 1: message 4 goes to
            // place 1, 6 to 4 and 1 to 6.
            order.assign(places.begin(), places.end());
            std::stable_sort(order.begin(), order.end(), madeBefore);
            moved.clear();
            for (std::size_t from : order)
                moved.push_back(std::move(messages[from]));
            // Written back after the whole group has moved out, as sources and targets are the
            // same places.
            for (std::size_t k = 0; k < places.size(); ++k)
                messages[places[k]] = std::move(moved[k]);
        }
        first = last;
    }
}

} // namespace TalvoBridge
