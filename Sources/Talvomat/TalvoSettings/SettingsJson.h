#pragma once

// The preferences file's JSON, to and from QSettings' flat map.
//
// Members that are objects become groups ("a/b"); a member whose name holds
// "/" stays one key (the slash is escaped in the map), so a file written back
// keeps the shape it was read in. What the map cannot hold as a plain value
// (null, lists, empty objects, numbers beyond 64 bits) is kept as its JSON
// text and written back unchanged: keys of other programs and of newer
// versions survive our own writes.
//
// Reading never throws and never gives up on the whole file for one fault:
// a value that cannot be read (invalid UTF-8, nesting deeper than any
// preference needs) is left out and reading goes on after it; a file cut off
// or broken keeps every member read before the break. Either way the result
// says the file was damaged.

#include <QByteArray>
#include <QByteArrayView>
#include <QMetaType>
#include <QSettings>

namespace SettingsJson {

/// Containers deeper than this are damage: no preference comes near it.
inline constexpr int kLargestDepth = 16;

/// A value kept as the JSON text it was read as (compact, without spaces).
struct Raw {
    QByteArray text;
    bool operator==(const Raw&) const = default;
};

struct ReadResult {
    QSettings::SettingsMap map;
    /// Something was left out, or the file broke off.
    bool damaged = false;
};

ReadResult read(QByteArrayView bytes);

/// The whole file, indented by two spaces, with a final line feed.
QByteArray write(const QSettings::SettingsMap& map);

} // namespace SettingsJson

Q_DECLARE_METATYPE(SettingsJson::Raw)
