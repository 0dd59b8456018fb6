#pragma once

// What the settings window shows and edits besides the preferences: the
// selected tab, the phone test's result, the row being recorded, the
// shortcuts message and the revision counter, none of them stored; observers
// hear only a real change. The preferences themselves are the application's
// one Preferences object, which the tabs read, write and listen to directly:
// the window holds no copy that another writer (the main menu) could leave
// stale. GUI thread only.

#include "TalvoServices/SettingsTab.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class Preferences;

class SettingsModel : public QObject {
    Q_OBJECT
public:
    /// `families` is the list of installed fixed-pitch families offered by the
    /// family picker (taken from the font database when not given), taken once.
    /// The tabs show and change `preferences`.
    explicit SettingsModel(Preferences& preferences, QObject* parent = nullptr);
    SettingsModel(Preferences& preferences, QStringList families, QObject* parent);

    Preferences& preferences() const { return m_preferences; }

    const std::optional<QString>& phoneResult() const { return m_phoneResult; }
    SettingsTab tab() const { return m_tab; }
    const std::optional<QString>& recording() const { return m_recording; }
    const std::optional<QString>& message() const { return m_message; }
    int revision() const { return m_revision; }
    const QStringList& families() const { return m_families; }

    void setPhoneResult(const std::optional<QString>& value);
    void setTab(SettingsTab value);
    void setRecording(const std::optional<QString>& value);
    void setMessage(const std::optional<QString>& value);
    void setRevision(int value);
    void bumpRevision() { setRevision(m_revision + 1); }

signals:
    void phoneResultChanged();
    void tabChanged();
    void recordingChanged();
    void messageChanged();
    void revisionChanged();

private:
    Preferences& m_preferences;
    std::optional<QString> m_phoneResult;
    SettingsTab m_tab = SettingsTab::Wyglad;
    std::optional<QString> m_recording;
    std::optional<QString> m_message;
    int m_revision = 0;
    QStringList m_families;
};
