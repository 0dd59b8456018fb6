#pragma once

// What the pane area shows when there is nothing to lay out: a greeting with
// "new session" and "open folder" when no project is active, else the
// project's name and its two ways to start a session. It follows the store
// and the theme by itself. Return starts a Claude session only in the
// no-project case (its first button is the default there).

#include "TalvoCore/Themes/UIPalette.h"

#include <QWidget>

class SessionCommands;
class QLabel;
class QPushButton;
class QShortcut;
class StoreAdapter;
class ThemeManager;

class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(StoreAdapter& store, ThemeManager& themes, SessionCommands* commands, QWidget* parent = nullptr);

    /// Re-reads the case and the theme (normally on their signals).
    void refresh();
    /// Colours from an interface palette; a colour that does not parse shows
    /// as magenta, so a broken theme shows where it is broken.
    void applyColors(const TalvoCore::Themes::UIPalette& ui);

    bool isProjectCase() const { return m_projectCase; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* lineLabel() const { return m_line; }
    QPushButton* firstButton() const { return m_first; }
    QPushButton* secondButton() const { return m_second; }

private:
    void first();
    void second();

    StoreAdapter& m_store;
    ThemeManager& m_themes;
    SessionCommands* m_commands;
    QLabel* m_title = nullptr;
    QLabel* m_line = nullptr;
    QPushButton* m_first = nullptr;
    QPushButton* m_second = nullptr;
    QShortcut* m_return = nullptr;
    QShortcut* m_enter = nullptr;
    bool m_projectCase = false;
};
