#pragma once

// "Skróty": every command of the main menu bar with its shortcut right now,
// by menu. A click on a row's key button records a new combination from the
// keyboard (ShortcutRules decides), an accepted one is stored as an override
// and given to the live item at once, a clash with other items is told, a
// row's reset symbol brings back the built-in shortcut and "Przywróć
// domyślne" all of them. The list is rebuilt from the live menu whenever the
// model's revision rises; which row records is the model's.

#include <QKeyCombination>
#include <QPointer>
#include <QWidget>

class KeyCatcher;
class QAction;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class SettingsModel;

class ShortcutRow : public QWidget {
    Q_OBJECT
public:
    ShortcutRow(QString path, QString title, QAction* action, bool overridden, SettingsModel& model,
                QWidget* parent = nullptr);

    const QString& path() const { return m_path; }
    QPushButton* keyButton() const { return m_key; }
    QToolButton* resetButton() const { return m_reset; }
    KeyCatcher* catcher() const { return m_catcher; }

    /// Decides on and applies one captured combination.
    void finish(QKeyCombination keys);

private:
    void refresh();

    QString m_path;
    QString m_title;
    QPointer<QAction> m_action;
    SettingsModel& m_model;
    QPushButton* m_key;
    QToolButton* m_reset = nullptr;
    QPointer<KeyCatcher> m_catcher;
};

class ShortcutsTab : public QWidget {
    Q_OBJECT
public:
    /// Works on the main window's menu bar (Shortcuts::mainMenu()).
    explicit ShortcutsTab(SettingsModel& model, QWidget* parent = nullptr);

    QPushButton* resetAllButton() const { return m_resetAll; }
    QLabel* messageLine() const { return m_message; }
    /// The row of a command path, or nullptr.
    ShortcutRow* row(const QString& path) const;

    /// Reads the menu and the overrides again.
    void rebuild();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshMessage();

    SettingsModel& m_model;
    QPushButton* m_resetAll;
    QLabel* m_message;
    QScrollArea* m_scroll;
};
