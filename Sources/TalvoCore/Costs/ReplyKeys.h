#pragma once

// The replies a transcript reader has counted, by message id (or request id),
// kept as 64-bit fingerprints in an open-addressed table rather than as the
// ids' text: a conversation's replies must all be remembered, since one reply
// is written as several lines that need not stand together, and a session
// followed for a day adds thousands. A fingerprint takes 8 bytes in a table
// kept between three eighths and three quarters full: 11 to 22 bytes a reply,
// against about 135 for the id's text in a node-based set.
//
// Fingerprints are SipHash-2-4 under a key drawn once per process, so two ids
// share one with a chance of about n² / 2⁶⁵ (for 100,000 replies, one in
// 3.7 million million), and no transcript can be written to make them meet.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace TalvoCore::Costs {

class ReplyKeys {
public:
    using Fingerprint = std::uint64_t;

    static Fingerprint fingerprint(std::string_view key);

    bool contains(Fingerprint fingerprint) const;
    /// Adds the fingerprint; false when it was already there.
    bool insert(Fingerprint fingerprint);

    std::size_t size() const { return m_count; }
    /// Bytes the table holds (its slots).
    std::size_t bytes() const { return m_slots.capacity() * sizeof(Fingerprint); }

private:
    std::size_t slotOf(Fingerprint fingerprint) const;
    void grow();

    /// 0 marks a free slot; a fingerprint of 0 is stored as 1.
    std::vector<Fingerprint> m_slots;
    std::size_t m_count = 0;
};

} // namespace TalvoCore::Costs
