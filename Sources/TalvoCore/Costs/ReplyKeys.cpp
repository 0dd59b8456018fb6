/*
 * Keeps a set of 64-bit fingerprints in one flat table with linear probing. Callers hash a key
 * with fingerprint() and pass the result to insert() or contains(); both map zero through stored()
 * and find the place with slotOf(). Fingerprints compare only within one process, because the hash
 * key is random.
 */
#include "TalvoCore/Costs/ReplyKeys.h"

#include <sodium.h>

#include <array>

namespace TalvoCore::Costs {

namespace {

constexpr std::size_t kFirstSlots = 16;

ReplyKeys::Fingerprint stored(ReplyKeys::Fingerprint fingerprint)
{
    return fingerprint == 0 ? 1 : fingerprint;
}

} // namespace

ReplyKeys::Fingerprint ReplyKeys::fingerprint(std::string_view key)
{
    // randombytes_buf initialises libsodium's generator itself when needed.
    static const std::array<unsigned char, crypto_shorthash_KEYBYTES> secret = [] {
        std::array<unsigned char, crypto_shorthash_KEYBYTES> bytes;
        randombytes_buf(bytes.data(), bytes.size());
        return bytes;
    }();
    std::array<unsigned char, crypto_shorthash_BYTES> out;
    crypto_shorthash(out.data(), reinterpret_cast<const unsigned char*>(key.data()), key.size(), secret.data());
    Fingerprint value = 0;
    for (unsigned char byte : out)
        value = value << 8 | byte;
    return value;
}

std::size_t ReplyKeys::slotOf(Fingerprint fingerprint) const
{
    // The fingerprint is already uniform: its low bits pick the slot.
    std::size_t mask = m_slots.size() - 1;
    // The mask needs a power-of-two slot count, which grow() keeps by doubling from 16. With 16
    // slots, 0x2F starts at slot 15 and wraps to slot 0 if another fingerprint is there.
    std::size_t slot = static_cast<std::size_t>(fingerprint) & mask;
    while (m_slots[slot] != 0 && m_slots[slot] != fingerprint)
        slot = (slot + 1) & mask;
    return slot;
}

bool ReplyKeys::contains(Fingerprint fingerprint) const
{
    // The count is tested first because an empty table has no slot to index.
    return m_count != 0 && m_slots[slotOf(stored(fingerprint))] != 0;
}

bool ReplyKeys::insert(Fingerprint fingerprint)
{
    // With 16 slots, the thirteenth entry gives 13 * 4 = 52 > 48, so the table doubles first.
    fingerprint = stored(fingerprint);
    // At most three quarters full, so a probe ends soon at a free slot.
    if ((m_count + 1) * 4 > m_slots.size() * 3)
        grow();
    std::size_t slot = slotOf(fingerprint);
    if (m_slots[slot] != 0)
        return false;
    m_slots[slot] = fingerprint;
    ++m_count;
    return true;
}

void ReplyKeys::grow()
{
    std::vector<Fingerprint> old;
    old.swap(m_slots);
    m_slots.assign(old.empty() ? kFirstSlots : old.size() * 2, 0);
    for (Fingerprint fingerprint : old) {
        if (fingerprint != 0)
            m_slots[slotOf(fingerprint)] = fingerprint;
    }
}

} // namespace TalvoCore::Costs
