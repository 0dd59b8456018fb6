#pragma once

// Each id's place in a list, in one flat table: a start with tens of
// thousands of sessions fills it beside other work that allocates, and a
// node for each id, as an unordered_map has, made that work wait on malloc's
// lock as much as it ran.

#include "TalvoCore/Support/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace TalvoCore::Support {

class UuidIndex {
public:
    /// Room for `count` ids without growing.
    void reserve(std::size_t count)
    {
        if (count > capacityFor(m_slots.size()))
            rehash(count);
    }

    /// Records `place` for `id`; an id already there keeps its first place
    /// (false).
    bool emplace(const Uuid& id, std::size_t place)
    {
        reserve(m_size + 1);
        Slot& slot = m_slots[slotOf(id)];
        if (slot.place != 0)
            return false;
        slot.id = id;
        slot.place = static_cast<std::uint32_t>(place) + 1;
        ++m_size;
        return true;
    }

    std::optional<std::size_t> find(const Uuid& id) const
    {
        if (m_slots.empty())
            return std::nullopt;
        const Slot& slot = m_slots[slotOf(id)];
        if (slot.place == 0)
            return std::nullopt;
        return slot.place - 1;
    }

    std::size_t size() const { return m_size; }

    /// The same ids at the same places, however the tables grew.
    bool operator==(const UuidIndex& other) const
    {
        if (m_size != other.m_size)
            return false;
        for (const Slot& slot : m_slots)
            if (slot.place != 0 && other.find(slot.id) != slot.place - 1)
                return false;
        return true;
    }

private:
    // `place` is the place plus one: 0 marks a free slot, so that any id,
    // the nil one too, can be a key. Four bytes are enough: a workspace
    // file's kept part is capped far below four billion sessions.
    struct Slot {
        Uuid id;
        std::uint32_t place = 0;
    };

    // Three in four slots at most are taken: linear probing stays short.
    static std::size_t capacityFor(std::size_t slotCount) { return slotCount / 4 * 3; }

    // The id's slot, or the free one where it would go.
    std::size_t slotOf(const Uuid& id) const
    {
        const std::size_t mask = m_slots.size() - 1;
        // The hash's high bits spread over the table: ids are random, but a
        // product keeps only its high bits well mixed.
        std::size_t at = static_cast<std::size_t>((static_cast<std::uint64_t>(UuidHash()(id)) * 0x9e3779b97f4a7c15ull)
                                                  >> m_shift);
        while (m_slots[at].place != 0 && !(m_slots[at].id == id))
            at = (at + 1) & mask;
        return at;
    }

    void rehash(std::size_t count)
    {
        std::size_t slotCount = 16;
        int bits = 4;
        while (capacityFor(slotCount) < count) {
            slotCount *= 2;
            ++bits;
        }
        std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(slotCount));
        m_shift = 64 - bits;
        for (const Slot& slot : old)
            if (slot.place != 0)
                m_slots[slotOf(slot.id)] = slot;
    }

    std::vector<Slot> m_slots;
    std::size_t m_size = 0;
    int m_shift = 64;
};

} // namespace TalvoCore::Support
