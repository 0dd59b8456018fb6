#pragma once

// The application's preferences file: QSettings in a JSON format of our own,
// so that booleans, numbers and strings keep their types. Several reading
// rules ("a string stored under a Bool key reads as the default", "a stored
// number 0 or 1 reads as false or true") only work when the store remembers
// what type was written; INI files turn everything into text.
//
// The file is $XDG_CONFIG_HOME/Talvomat/Talvomat.json (~/.config when the
// variable is unset or not absolute). Keys are flat; a key holding "/" is a
// nested object in the file, as QSettings groups are.

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace SettingsStore {

/// The registered JSON format (registered on first use; GUI thread).
QSettings::Format jsonFormat();

/// The preferences file's path for this user.
QString defaultFilePath();

/// The shared store every preference goes through. GUI thread only.
QSettings& settings();

/// Points the shared store at another file (tests use a temporary folder);
/// an empty path returns to the default file.
void useFile(const QString& path);

/// A separate store on one file, e.g. to read back what another wrote.
std::unique_ptr<QSettings> open(const QString& path);

// Typed reads with the user-defaults store's own conversions.

/// The stored value as it is; an invalid QVariant when missing.
QVariant object(const QString& key);
/// Booleans as they are, numbers as "not zero", the strings "true"/"yes"
/// (any case) or a number text other than 0 as true; missing or else: false.
bool boolValue(const QString& key);
/// Numbers as they are, number texts parsed without the locale; else 0.
double doubleValue(const QString& key);
/// Strings only; missing or another type gives nullopt.
std::optional<QString> stringValue(const QString& key);

void setBool(const QString& key, bool value);
void setInt(const QString& key, qint64 value);
void setDouble(const QString& key, double value);
void setString(const QString& key, const QString& value);
void remove(const QString& key);

} // namespace SettingsStore
