#pragma once

// What the settings window shows and edits. The preferences are read once, at
// creation, and every assignment writes its key at once, also when the value
// does not change (the font setters announce the change each time); observers
// hear only a real change. The transient members (tab, phone result, the row
// being recorded, the shortcuts message, the revision counter) are not stored.
//
// The rest of the application reads the same keys through AppPrefs and
// TerminalPrefs when it needs them. GUI thread only.

#include "Services/SettingsTab.h"

#include "Notifications/PhonePushConfig.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class SettingsModel : public QObject {
    Q_OBJECT
public:
    /// Reads every preference once; `families` is the list of installed
    /// fixed-pitch families (taken from the font database when not given).
    explicit SettingsModel(QObject* parent = nullptr);
    SettingsModel(QStringList families, QObject* parent);

    bool copyOnSelect() const { return m_copyOnSelect; }
    bool autoTitles() const { return m_autoTitles; }
    bool restoreSessions() const { return m_restoreSessions; }
    bool autoTrust() const { return m_autoTrust; }
    bool notifications() const { return m_notifications; }
    bool sound() const { return m_sound; }
    const TalvoCore::Notifications::PhonePushConfig& phone() const { return m_phone; }
    const std::optional<QString>& phoneResult() const { return m_phoneResult; }
    const QString& fontFamily() const { return m_fontFamily; }
    double fontSize() const { return m_fontSize; }
    SettingsTab tab() const { return m_tab; }
    const std::optional<QString>& recording() const { return m_recording; }
    const std::optional<QString>& message() const { return m_message; }
    int revision() const { return m_revision; }
    const QStringList& families() const { return m_families; }

    void setCopyOnSelect(bool value);
    void setAutoTitles(bool value);
    void setRestoreSessions(bool value);
    void setAutoTrust(bool value);
    void setNotifications(bool value);
    void setSound(bool value);
    /// Writes all four phone keys.
    void setPhone(const TalvoCore::Notifications::PhonePushConfig& value);
    void setPhoneResult(const std::optional<QString>& value);
    /// "" removes the stored family (terminals use the system's fixed font).
    void setFontFamily(const QString& value);
    /// Stored limited to 9…28; the model keeps the value it was given.
    void setFontSize(double value);
    void setTab(SettingsTab value);
    void setRecording(const std::optional<QString>& value);
    void setMessage(const std::optional<QString>& value);
    void setRevision(int value);
    void bumpRevision() { setRevision(m_revision + 1); }

    /// Reads the four terminal switches again without writing them: the main
    /// menu writes "Kopiuj przy zaznaczaniu" too, and the window must not show
    /// (and later write back) a value the user has since changed there.
    void reloadSwitches();

signals:
    void copyOnSelectChanged();
    void autoTitlesChanged();
    void restoreSessionsChanged();
    void autoTrustChanged();
    void notificationsChanged();
    void soundChanged();
    void phoneChanged();
    void phoneResultChanged();
    void fontFamilyChanged();
    void fontSizeChanged();
    void tabChanged();
    void recordingChanged();
    void messageChanged();
    void revisionChanged();

private:
    void storeFlag(bool& field, bool value, const QString& key, void (SettingsModel::*changed)());

    bool m_copyOnSelect;
    bool m_autoTitles;
    bool m_restoreSessions;
    bool m_autoTrust;
    bool m_notifications;
    bool m_sound;
    TalvoCore::Notifications::PhonePushConfig m_phone;
    std::optional<QString> m_phoneResult;
    QString m_fontFamily;
    double m_fontSize;
    SettingsTab m_tab = SettingsTab::wyglad;
    std::optional<QString> m_recording;
    std::optional<QString> m_message;
    int m_revision = 0;
    QStringList m_families;
};
