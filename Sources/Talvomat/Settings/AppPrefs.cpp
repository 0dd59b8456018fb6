/*
 * Reads and writes the general preferences through SettingsStore, with nothing cached, so a
 * changed setting shows at the next call. The on/off getters share readFlag, which looks at the
 * stored type before its value. The phone settings travel as one struct that is filled and saved
 * field by field, with a default for what is missing or unusable.
 */
#include "TalvoSettings/AppPrefs.h"

#include "TalvoSettings/SettingsStore.h"

#include "TalvoCore/Notifications/PhonePush.h"

#include <cmath>

namespace AppPrefs {

bool readFlag(const QString& key, bool fallback)
{
    const QVariant value = SettingsStore::object(key);
    // The type decides first because QVariant::toBool is too generous: it would turn 2 or the text
    // "yes" into true, where here both give the fallback.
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
// The only flag here that is off by default, so a missing or unusable value does not turn it on.
bool autoTrustFolders() { return readFlag(kAutoTrustFolders, false); }

TalvoCore::Notifications::PhonePushConfig phonePush()
{
    TalvoCore::Notifications::PhonePushConfig config;
    config.server = SettingsStore::stringValue(kPhoneServer)
                        .value_or(QString::fromUtf8(TalvoCore::Notifications::PhonePush::defaultServer.data(),
                                                    static_cast<qsizetype>(TalvoCore::Notifications::PhonePush::defaultServer.size())))
                        .toStdString();
    config.topic = SettingsStore::stringValue(kPhoneTopic).value_or(QString()).toStdString();
    config.alsoDone = SettingsStore::boolValue(kPhoneAlsoDone);
    // Stays in force unless one of the cases below accepts the stored value.
    config.idleMinutes = 2;
    const QVariant minutes = SettingsStore::object(kPhoneIdleMinutes);
    switch (minutes.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        config.idleMinutes = minutes.toLongLong();
        break;
    case QMetaType::Double: {
        // A whole number written as a floating-point value is still an integer.
        const double value = minutes.toDouble();
        // 5.0 is taken as 5, while 5.5, infinity and NaN leave the 2. The bound keeps the cast
        // within the 64-bit range and below the point where a double skips whole numbers. Negative
        // whole numbers pass.
        if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 1e15)
            config.idleMinutes = static_cast<std::int64_t>(value);
        break;
    }
    default:
        break;
    }
    return config;
}

// Writes every field even if it equals its default, so a server that came from the default is a
// stored one afterwards.
void setPhonePush(const TalvoCore::Notifications::PhonePushConfig& config)
{
    SettingsStore::setString(kPhoneServer, QString::fromStdString(config.server));
    SettingsStore::setString(kPhoneTopic, QString::fromStdString(config.topic));
    SettingsStore::setBool(kPhoneAlsoDone, config.alsoDone);
    SettingsStore::setInt(kPhoneIdleMinutes, config.idleMinutes);
}

} // namespace AppPrefs
