#include "Settings/AppPrefs.h"

#include "Settings/SettingsStore.h"

namespace AppPrefs {

bool readFlag(const QString& key, bool fallback)
{
    const QVariant value = SettingsStore::object(key);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (number == 0)
            return false;
        if (number == 1)
            return true;
        return fallback;
    }
    default:
        return fallback;
    }
}

bool notifications() { return readFlag(kNotifications, true); }
bool notificationSound() { return readFlag(kNotificationSound, true); }
bool restoreSessions() { return readFlag(kRestoreSessions, true); }
bool autoTitles() { return readFlag(kAutoTitles, true); }
bool autoTrustFolders() { return readFlag(kAutoTrustFolders, false); }

} // namespace AppPrefs
