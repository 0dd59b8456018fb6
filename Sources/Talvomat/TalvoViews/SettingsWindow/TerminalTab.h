#pragma once

// "Terminal": five switches, each with its explanation under it, bound to the
// preferences (each flip is stored at once; the panes read them when they act).

#include <QWidget>

class QCheckBox;
class Preferences;
class SettingsModel;

class TerminalTab : public QWidget {
    Q_OBJECT
public:
    explicit TerminalTab(SettingsModel& model, QWidget* parent = nullptr);

    QCheckBox* copyOnSelectSwitch() const { return m_copyOnSelect; }
    QCheckBox* autoTitlesSwitch() const { return m_autoTitles; }
    QCheckBox* restoreSessionsSwitch() const { return m_restoreSessions; }
    QCheckBox* autoTrustSwitch() const { return m_autoTrust; }
    QCheckBox* textBlinkSwitch() const { return m_textBlink; }

private:
    Preferences& m_preferences;
    QCheckBox* m_copyOnSelect;
    QCheckBox* m_autoTitles;
    QCheckBox* m_restoreSessions;
    QCheckBox* m_autoTrust;
    QCheckBox* m_textBlink;
};
