#pragma once

// "Powiadomienia": desktop notifications and their sound, and phone pushes
// through an ntfy server with a test send whose outcome stays in the model.
// Every edit (each keystroke in a field) changes one field of the phone
// configuration, which the preferences store whole; nothing is trimmed here.

#include <QStringList>
#include <QWidget>

#include <optional>

class Notifier;
class Preferences;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SettingsModel;

class NotificationsTab : public QWidget {
    Q_OBJECT
public:
    /// `notifier` sends the test push (not owned; may outlive nothing but the tab's calls).
    NotificationsTab(SettingsModel& model, Notifier* notifier, QWidget* parent = nullptr);

    /// The program that opens the desktop's notification settings: GNOME's or
    /// KDE's, when installed; none hides the button.
    static std::optional<QStringList> systemSettingsCommand();
    /// The phone help text, naming the default server's host.
    static QString phoneHelp();

    void sendTest();

    QCheckBox* notificationsSwitch() const { return m_notifications; }
    QCheckBox* soundSwitch() const { return m_sound; }
    QLineEdit* topicField() const { return m_topic; }
    QLineEdit* serverField() const { return m_server; }
    QComboBox* idlePicker() const { return m_idle; }
    QCheckBox* alsoDoneSwitch() const { return m_alsoDone; }
    QPushButton* randomButton() const { return m_random; }
    QPushButton* testButton() const { return m_test; }
    QLabel* resultLine() const { return m_result; }

private:
    void refresh();

    SettingsModel& m_model;
    Preferences& m_preferences;
    Notifier* m_notifier;
    QCheckBox* m_notifications;
    QCheckBox* m_sound;
    QLineEdit* m_topic;
    QLineEdit* m_server;
    QComboBox* m_idle;
    QCheckBox* m_alsoDone;
    QPushButton* m_random;
    QPushButton* m_test;
    QLabel* m_result;
};
