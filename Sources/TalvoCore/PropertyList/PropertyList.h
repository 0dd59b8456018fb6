#pragma once

// A reader for property lists, the format of iTerm2 colour presets, in both
// of their forms: XML ("<?xml … <plist>") and binary ("bplist00"). It reads
// what such files hold (dictionaries, arrays, strings, numbers, booleans,
// data and dates) and refuses everything else with a Polish message.
//
// Input comes from files the user picks, so every count, offset and nesting
// level is checked against the data before it is used: a broken or hostile
// file gives PropertyListError, never a crash, a loop or a huge allocation.

#include "TalvoCore/Support/UserError.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace TalvoCore::PropertyList {

/// what() is a finished Polish sentence.
class PropertyListError : public Support::UserError {
public:
    explicit PropertyListError(const std::string& message) : Support::UserError(message) {}
};

struct Value {
    enum class Type { Boolean, Integer, Real, String, Data, Date, Array, Dictionary };

    Type type = Type::String;
    bool boolean = false;
    std::int64_t integer = 0;
    double real = 0;          ///< also a date, in seconds since 2001-01-01 00:00:00 UTC
    std::string text;         ///< a string (UTF-8) or the bytes of data
    std::vector<Value> items; ///< array elements, or dictionary values
    std::vector<std::string> keys; ///< dictionary keys, parallel to items

    /// The dictionary member under `key` (the last one when repeated); nullptr
    /// when absent or when this is not a dictionary.
    const Value* find(std::string_view key) const;
    /// An integer or a real as a double; false for any other type.
    bool number(double& out) const;

    bool operator==(const Value&) const = default;
};

/// Reads an XML or binary property list. Throws PropertyListError.
Value parse(std::string_view bytes);

} // namespace TalvoCore::PropertyList
