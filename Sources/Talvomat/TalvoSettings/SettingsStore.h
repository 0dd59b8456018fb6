#pragma once

// The application's preferences file: QSettings in a JSON format of our own,
// so that booleans, numbers and strings keep their types. Several reading
// rules ("a string stored under a Bool key reads as the default", "a stored
// number 0 or 1 reads as false or true") only work when the store remembers
// what type was written; INI files turn everything into text.
//
// The file is $XDG_CONFIG_HOME/Talvomat/Talvomat.json (~/.config when the
// variable is unset or not absolute). Keys are flat; a key holding "/" is a
// nested object in the file, as QSettings groups are. Keys the program does
// not know are written back as they were read (TalvoSettings/SettingsJson.h).
//
// A damaged file, one over 1 MiB, or anything but a regular file in its place
// (a FIFO, a folder) is moved aside as
// "Talvomat.json.uszkodzony-<date>-<time>" and replaced at once by what could
// be read from it (nothing, for one too large); the damage handler then tells
// the user.
//
// Only the preferences (Preferences.h) read and write it, so that one place
// knows every key, its default and who hears of its change; the tests reach
// it to set up and inspect files. Anyone else's include stops the build.
#ifndef TALVO_SETTINGS_STORE
#error "SettingsStore.h is the preferences' own: read and write them through Preferences"
#endif

#include <QList>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <functional>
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

/// A preferences file found damaged or too large when it was read.
struct Damage {
    QString file;
    QString copy; ///< where the file was moved aside; empty when that failed
    bool tooLarge = false;
};
inline const QString kDamageTitle = QStringLiteral("Plik ustawień był uszkodzony");
/// What the user is told: what happened and where the copy is.
QString damageMessage(const Damage& damage);
/// The damage found since the last call, oldest first.
QList<Damage> takeDamage();
/// `handler` runs from the event loop after each damage found from now on,
/// and soon for damage found before; an empty handler stops it.
void setDamageHandler(std::function<void()> handler);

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
/// A Bool preference read as an object: a boolean as it is, a number 0 or 1
/// as false or true; missing, any other number or another type: `fallback`.
bool flag(const QString& key, bool fallback);

void setBool(const QString& key, bool value);
void setInt(const QString& key, qint64 value);
void setDouble(const QString& key, double value);
void setString(const QString& key, const QString& value);
void remove(const QString& key);

/// Hears the store change under its readers: `written` runs after every write
/// and removal made above, `replaced` when useFile points the store at another
/// file. The listeners are the preferences objects, each telling its own
/// listeners what really changed; every one hears every write, so that two
/// objects over the one file never miss each other's. The number returned
/// stops the listener (removeChangeListener).
int addChangeListener(std::function<void()> written, std::function<void()> replaced);
void removeChangeListener(int id);

/// Holds `written` back while several keys are written as one value (the
/// phone push's four): between the first beginWrites and the last endWrites
/// the listeners hear nothing, and at the last endWrites they hear once, also
/// for writes made straight to settings() in between.
void beginWrites();
void endWrites();

} // namespace SettingsStore
