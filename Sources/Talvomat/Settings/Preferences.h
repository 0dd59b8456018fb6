#pragma once

// The application's general and terminal preferences: every key with its
// default and its reading rule, the one place that writes them, and one
// change signal per preference. The settings window shows them, the menu
// toggles copy on select and steps the font size, and every view reads them
// here when it acts and listens here when it shows one.
//
// Reads go to the store each time, so nothing here can go stale. A signal
// fires once for each real change of the value a reader would get, whoever
// wrote it (these setters, or anyone writing the key through SettingsStore),
// and never for a write of the value already in force.
//
// There is one object for the process, because the file behind it is one for
// the process: two objects over one store would each miss the other's writes.
// GUI thread only.

#include "Notifications/PhonePushConfig.h"

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class Preferences : public QObject {
    Q_OBJECT
public:
    static Preferences& shared();

    static inline const QString kNotifications = QStringLiteral("notifications");
    static inline const QString kNotificationSound = QStringLiteral("notificationSound");
    static inline const QString kRestoreSessions = QStringLiteral("restoreSessions");
    static inline const QString kAutoTitles = QStringLiteral("autoTitles");
    static inline const QString kAutoTrustFolders = QStringLiteral("autoTrustFolders");
    static inline const QString kPhoneServer = QStringLiteral("phoneServer");
    static inline const QString kPhoneTopic = QStringLiteral("phoneTopic");
    static inline const QString kPhoneAlsoDone = QStringLiteral("phoneAlsoDone");
    static inline const QString kPhoneIdleMinutes = QStringLiteral("phoneIdleMinutes");
    static inline const QString kCopyOnSelect = QStringLiteral("copyOnSelect");
    static inline const QString kFontFamily = QStringLiteral("terminalFontFamily");
    static inline const QString kFontSize = QStringLiteral("terminalFontSize");

    static constexpr double kDefaultFontSize = 13;
    static constexpr double kMinimumFontSize = 9;
    static constexpr double kMaximumFontSize = 28;

    // The Bool preferences are read as objects (SettingsStore::flag): a
    // boolean as it is, a number 0 or 1 as false or true, anything else the
    // default given here.
    bool notifications() const;     ///< default on
    bool notificationSound() const; ///< default on
    bool restoreSessions() const;   ///< default on
    bool autoTitles() const;        ///< default on
    bool autoTrustFolders() const;  ///< default off
    bool copyOnSelect() const;      ///< default on

    void setNotifications(bool on);
    void setNotificationSound(bool on);
    void setRestoreSessions(bool on);
    void setAutoTitles(bool on);
    void setAutoTrustFolders(bool on);
    void setCopyOnSelect(bool on);

    /// The four phone-push keys: "phoneServer" and "phoneTopic" as strings
    /// (missing: the default server, an empty topic), "phoneAlsoDone" with the
    /// store's boolean reader, "phoneIdleMinutes" as an integer (else 2).
    TalvoCore::Notifications::PhonePushConfig phonePush() const;
    /// Stores the four keys, in that order, as given: nothing is trimmed.
    void setPhonePush(const TalvoCore::Notifications::PhonePushConfig& config);

    /// The stored size, not limited; a missing size, one of 0 or less, or one
    /// beyond what a font can take (not finite, past the int range) reads as 13.
    double fontSize() const;
    /// Clamps to 9…28 and stores the number.
    void setFontSize(double size);
    /// The stored family; missing (or not text) means the system's monospaced font.
    std::optional<QString> fontFamily() const;
    /// Stores the family, or removes the key for nullopt.
    void setFontFamily(const std::optional<QString>& family);

    /// The terminal font: the stored family at the stored size (in pixels, one
    /// pixel per point), else the system's fixed-pitch font at that size.
    QFont terminalFont() const;

    /// Installed fixed-pitch families, without names starting with ".", without
    /// repeats, sorted by a case-insensitive comparison in the user's locale.
    static QStringList monospacedFamilies();

signals:
    void notificationsChanged(bool on);
    void notificationSoundChanged(bool on);
    void restoreSessionsChanged(bool on);
    void autoTitlesChanged(bool on);
    void autoTrustFoldersChanged(bool on);
    void copyOnSelectChanged(bool on);
    /// One signal for the four phone keys, which are read and written as one value.
    void phonePushChanged();
    void fontSizeChanged();
    void fontFamilyChanged();

private:
    Preferences();
    ~Preferences() override;

    /// Every value a reader can get, to tell which of them a write changed.
    struct Values {
        bool notifications;
        bool notificationSound;
        bool restoreSessions;
        bool autoTitles;
        bool autoTrustFolders;
        bool copyOnSelect;
        TalvoCore::Notifications::PhonePushConfig phonePush;
        double fontSize;
        std::optional<QString> fontFamily;
    };
    Values read() const;
    bool flag(const QString& key, bool fallback) const;
    void setFlag(const QString& key, bool on);
    /// Takes the values listeners were told last, when none are held (at the
    /// first use, and after the store moved to another file).
    void remember() const;
    /// Compares the values now in force with those listeners were told last,
    /// and tells them of each difference.
    void announce();
    /// Holds announcements back while a setter writes several keys.
    class Writing;

    mutable std::optional<Values> m_told;
    mutable bool m_remembering = false;
    int m_writing = 0;
};
