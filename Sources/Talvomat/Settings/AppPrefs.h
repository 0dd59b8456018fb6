#pragma once

// The application's general preferences, each with its default and its reading
// rule. The settings window writes the Bool keys itself with
// SettingsStore::setBool under these names.

#include "TalvoCore/Notifications/PhonePushConfig.h"

#include <QString>

namespace AppPrefs {

inline const QString kNotifications = QStringLiteral("notifications");
inline const QString kNotificationSound = QStringLiteral("notificationSound");
inline const QString kRestoreSessions = QStringLiteral("restoreSessions");
inline const QString kAutoTitles = QStringLiteral("autoTitles");
inline const QString kAutoTrustFolders = QStringLiteral("autoTrustFolders");
inline const QString kPhoneServer = QStringLiteral("phoneServer");
inline const QString kPhoneTopic = QStringLiteral("phoneTopic");
inline const QString kPhoneAlsoDone = QStringLiteral("phoneAlsoDone");
inline const QString kPhoneIdleMinutes = QStringLiteral("phoneIdleMinutes");

bool notifications();
bool notificationSound();
bool restoreSessions();
bool autoTitles();
bool autoTrustFolders();

/// The four phone-push keys: "phoneServer" and "phoneTopic" as strings
/// (missing: the default server, an empty topic), "phoneAlsoDone" with the
/// store's boolean reader, "phoneIdleMinutes" as an integer (else 2).
TalvoCore::Notifications::PhonePushConfig phonePush();
/// Stores the four keys, in that order. Announces nothing.
void setPhonePush(const TalvoCore::Notifications::PhonePushConfig& config);

/// A Bool preference read as an object: a boolean as it is, a number 0 or 1
/// as false or true; missing, any other number or another type: `fallback`.
bool readFlag(const QString& key, bool fallback);

} // namespace AppPrefs
