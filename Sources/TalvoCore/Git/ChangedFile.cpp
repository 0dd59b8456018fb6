/*
 * Totals a snapshot's line counts afresh on each call; a member pointer picks which count the
 * shared loop adds.
 */
#include "TalvoCore/Git/ChangedFile.h"

namespace TalvoCore::Git {

namespace {

long long sum(const std::vector<ChangedFile>& files, std::optional<int> ChangedFile::*count)
{
    // Wider than the int counts, so large files together don't overflow.
    long long total = 0;
    for (const auto& file : files)
        if (file.*count)
            total += *(file.*count);
    return total;
}

} // namespace

long long GitSnapshot::added() const { return sum(files, &ChangedFile::added); }
long long GitSnapshot::removed() const { return sum(files, &ChangedFile::removed); }

} // namespace TalvoCore::Git
