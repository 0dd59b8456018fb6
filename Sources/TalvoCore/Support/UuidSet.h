#pragma once

// A set of ids kept as one sorted list: a restore's change names every
// session, tens of thousands of them, and a tree made a node for each while
// other work of the same start allocated beside it (each waiting on
// malloc's lock). Ids added in order go at the end without a search.

#include "TalvoCore/Support/Uuid.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace TalvoCore::Support {

class UuidSet {
public:
    using const_iterator = std::vector<Uuid>::const_iterator;

    UuidSet() = default;
    UuidSet(std::initializer_list<Uuid> ids) : UuidSet(std::vector<Uuid>(ids)) {}
    /// Any order, repeats allowed; ids sorted and without repeats are taken
    /// as they are.
    explicit UuidSet(std::vector<Uuid> ids) : m_ids(std::move(ids))
    {
        if (std::adjacent_find(m_ids.begin(), m_ids.end(), std::greater_equal<Uuid>()) == m_ids.end())
            return;
        std::sort(m_ids.begin(), m_ids.end());
        m_ids.erase(std::unique(m_ids.begin(), m_ids.end()), m_ids.end());
    }

    const_iterator begin() const { return m_ids.begin(); }
    const_iterator end() const { return m_ids.end(); }
    std::size_t size() const { return m_ids.size(); }
    bool empty() const { return m_ids.empty(); }

    bool contains(const Uuid& id) const { return std::binary_search(m_ids.begin(), m_ids.end(), id); }
    std::size_t count(const Uuid& id) const { return contains(id) ? 1 : 0; }

    /// False when the id is there already.
    bool insert(const Uuid& id)
    {
        if (m_ids.empty() || m_ids.back() < id) {
            m_ids.push_back(id);
            return true;
        }
        const auto at = std::lower_bound(m_ids.begin(), m_ids.end(), id);
        if (at != m_ids.end() && *at == id)
            return false;
        m_ids.insert(at, id);
        return true;
    }

    /// Adds every id of `other`, the two lists merged in one pass (added one
    /// by one, ids falling between those held would each move the rest).
    void insertAll(const UuidSet& other)
    {
        if (other.empty())
            return;
        if (m_ids.empty() || m_ids.back() < other.m_ids.front()) {
            m_ids.insert(m_ids.end(), other.m_ids.begin(), other.m_ids.end());
            return;
        }
        std::vector<Uuid> merged;
        merged.reserve(m_ids.size() + other.m_ids.size());
        std::set_union(m_ids.begin(), m_ids.end(), other.m_ids.begin(), other.m_ids.end(), std::back_inserter(merged));
        m_ids = std::move(merged);
    }

    /// How many were removed: 0 or 1.
    std::size_t erase(const Uuid& id)
    {
        const auto at = std::lower_bound(m_ids.begin(), m_ids.end(), id);
        if (at == m_ids.end() || !(*at == id))
            return 0;
        m_ids.erase(at);
        return 1;
    }

    bool operator==(const UuidSet&) const = default;

private:
    std::vector<Uuid> m_ids;
};

} // namespace TalvoCore::Support
