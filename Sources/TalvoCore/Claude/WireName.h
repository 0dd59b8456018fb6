#pragma once

// A name Claude Code sends from a set that grows with its versions (hook
// events, notification types): one the application knows, as a value of
// `Enum`, or `Enum::Other` keeping the name as it came. Code that acts on a
// name switches over the enum, decided once where the line is read, and a
// message passed on still carries every name byte for byte, the ones a newer
// Claude Code sends included.
//
// `Enum` has an `Other` value, and beside it (found by argument-dependent
// lookup) `wireName(Enum)`, the exact name of each other value, and
// `knownValues(Enum)`, every value but Other.

#include <string>
#include <string_view>
#include <utility>

namespace TalvoCore::Claude {

template <typename Enum>
class WireName {
public:
    /// Other, with the empty name.
    WireName() = default;
    /// A known value (not Other, whose name would be lost).
    WireName(Enum known)
        : m_value(known)
    {
    }
    /// The name as it came: the known value it names exactly, else Other
    /// keeping it.
    WireName(std::string text)
        : m_value(lookUp(text))
    {
        if (m_value == Enum::Other)
            m_other = std::move(text);
    }
    WireName(std::string_view text)
        : WireName(std::string(text))
    {
    }
    WireName(const char* text)
        : WireName(std::string(text))
    {
    }

    Enum value() const { return m_value; }
    /// The name on the wire.
    std::string_view text() const { return m_value == Enum::Other ? std::string_view(m_other) : wireName(m_value); }

    bool operator==(const WireName& other) const { return m_value == other.m_value && m_other == other.m_other; }
    bool operator==(Enum known) const { return m_value == known; }

private:
    static Enum lookUp(std::string_view text)
    {
        for (Enum known : knownValues(Enum::Other))
            if (wireName(known) == text)
                return known;
        return Enum::Other;
    }

    Enum m_value = Enum::Other;
    std::string m_other; ///< the name, for Other only
};

} // namespace TalvoCore::Claude
