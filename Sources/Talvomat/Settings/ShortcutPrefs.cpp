/*
 * Stores the shortcut dictionary as a QSettings group in the shared store, one key per command
 * path. Reading is all or nothing, and writing replaces the whole group.
 */
#include "TalvoSettings/ShortcutPrefs.h"

#include "TalvoSettings/SettingsStore.h"

#include <QMetaType>

namespace ShortcutPrefs {

QMap<QString, QString> overrides()
{
    QSettings& settings = SettingsStore::settings();
    // A plain value under the key itself is not a dictionary.
    if (settings.contains(kOverrides))
        return {};
    QMap<QString, QString> result;
    settings.beginGroup(kOverrides);
    // Inside the group, allKeys() returns paths relative to it at any depth, such as "Plik/Nowy
    // terminal".
    const QStringList keys = settings.allKeys();
    bool valid = true;
    for (const QString& key : keys) {
        const QVariant value = settings.value(key);
        if (value.metaType().id() != QMetaType::QString) {
            valid = false;
            // Leaves the loop rather than the function: the store is shared, so without endGroup()
            // later reads and writes would land inside this group.
            break;
        }
        result.insert(key, value.toString());
    }
    settings.endGroup();
    return valid ? result : QMap<QString, QString>{};
}

void setOverrides(const QMap<QString, QString>& overrides)
{
    QSettings& settings = SettingsStore::settings();
    // Removing the key also removes everything below it, so commands absent from the new map do
    // not linger.
    settings.remove(kOverrides);
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        settings.setValue(kOverrides + QLatin1Char('/') + it.key(), it.value());
    settings.sync();
}

} // namespace ShortcutPrefs
