/*
 * Works on tallies alone and touches no file: entries are sorted into groups, then indexes are
 * popped from the groups' fronts until the totals fit. The caller applies the result to the same
 * list it passed in. The overall totals and each group's own change together, in hold and drop.
 */
#include "TalvoBridge/SpoolTrim.h"

#include <algorithm>
#include <deque>
#include <map>

namespace TalvoBridge {

namespace BridgeSpool = TalvoCore::Claude::BridgeSpool;

std::optional<std::vector<std::size_t>> givingWay(const std::vector<SpoolEntry>& entries, const SpoolLimits& limits,
                                                  const std::optional<SpoolAddition>& adding)
{
    // Each group's files that may give way, oldest first, and all it holds.
    struct Group {
        std::deque<std::size_t> files;
        std::size_t count = 0;
        std::uint64_t bytes = 0;
    };
    std::map<std::string, Group> groups;
    std::size_t count = 0;
    std::uint64_t bytes = 0;
    const auto hold = [&](const std::string& group, std::size_t files, std::uint64_t size) -> Group& {
        Group& held = groups[group];
        held.count += files;
        held.bytes += size;
        count += files;
        bytes += size;
        return held;
    };
    for (std::size_t i = 0; i < entries.size(); ++i)
        hold(entries[i].group, 1, entries[i].size).files.push_back(i);
    // The addition weighs on its group but has no index there, so it can never be picked.
    if (adding)
        hold(adding->group, adding->files, adding->bytes);
    const auto over = [&] { return count > limits.files || bytes > limits.bytes; };
    std::vector<std::size_t> dropped;
    if (!over())
        return dropped;
    const auto drop = [&](Group& group) {
        const std::size_t index = group.files.front();
        group.files.pop_front();
        --group.count;
        group.bytes -= entries[index].size;
        --count;
        bytes -= entries[index].size;
        dropped.push_back(index);
    };
    // An added usage message counts here, so every older one goes; without it the newest stays.
    if (auto usage = groups.find(std::string(BridgeSpool::kUsageGroup)); usage != groups.end())
        while (usage->second.count > 1 && !usage->second.files.empty())
            drop(usage->second);
    while (over()) {
        const bool byFiles = count > limits.files;
        // With a limit of 4 files, A holding 3, B 1 and one added to B make 5: A's oldest goes.
        auto largest = std::max_element(groups.begin(), groups.end(), [byFiles](const auto& a, const auto& b) {
            return byFiles ? a.second.count < b.second.count : a.second.bytes < b.second.bytes;
        });
        const bool addedTo = adding && largest->first == adding->group;
        // The added message's own group may lose its last listed file, because the addition is
        // then its newest.
        if (largest->second.files.empty() || (adding && !addedTo && largest->second.files.size() == 1))
            return std::nullopt;
        drop(largest->second);
    }
    return dropped;
}

} // namespace TalvoBridge
