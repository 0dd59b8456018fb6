#pragma once

// The "Ustawienia" window itself: a top-level widget (not a dialog, so Esc
// reaches the shortcut catcher and never closes the window) holding the four
// tabs with a 16 px margin. Its selected tab is the model's; closing only
// hides it and ends a shortcut recording; its frame is remembered under
// "TalvomatSettings" and kept inside the screen (below 640 × 480 on a small
// one, the tabs then scroll).

#include <QSize>
#include <QWidget>

class AppearanceTab;
class Notifier;
class NotificationsTab;
class QTabWidget;
class SettingsModel;
class ShortcutsTab;
class TerminalTab;
class ThemeManager;
class WindowFitter;

class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kDefaultSize{760, 600};
    static constexpr QSize kMinimumSize{640, 480};

    SettingsView(ThemeManager& themes, SettingsModel& model, Notifier* notifier, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return m_tabs; }
    AppearanceTab* appearanceTab() const { return m_appearance; }
    TerminalTab* terminalTab() const { return m_terminal; }
    NotificationsTab* notificationsTab() const { return m_notifications; }
    ShortcutsTab* shortcutsTab() const { return m_shortcuts; }

    /// Centres the window at its default size, then puts back the frame of
    /// an earlier run, if one was saved, fitted to the screen; after this,
    /// moves and resizes are saved.
    void restoreFrame();
    /// Keeps the window inside the screen it lands on.
    WindowFitter* fitter() const { return m_fitter; }

protected:
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showTab();
    void saveFrame();
    void refreshIcons();

    SettingsModel& m_model;
    QTabWidget* m_tabs;
    AppearanceTab* m_appearance;
    TerminalTab* m_terminal;
    NotificationsTab* m_notifications;
    ShortcutsTab* m_shortcuts;
    WindowFitter* m_fitter;
    bool m_frameRestored = false;
};
