#pragma once

// The application's one main window: the sidebar and the pane area side by
// side in a splitter (the sidebar 200–420 wide, 250 after start and after
// being shown again), a search button at the right end of the menu bar that
// opens the palette, and the chrome (palette, title) kept in step with the
// theme, the active project and the focused session in one pass per
// event-loop turn. It is the pane factory and hands the commands itself and
// the themes (CommandTargets). Closing it asks the application to quit: on
// Linux no menu bar or dock would be left to bring it back.

#include "TalvoServices/OncePerTurn.h"
#include "TalvoServices/SidebarMode.h"
#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Themes/Theme.h"

#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QSize>

class QTimer;

#include <functional>
#include <optional>
#include <vector>

class Commands;
class Preferences;
class MainMenu;
class PaneAreaView;
class QPushButton;
class QSplitter;
class SidebarView;
class StoreAdapter;
class PaneView;
class TerminalPaneView;
class TerminalSessions;
class ThemeManager;
class WindowFitter;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kSidebarWidth = 250;
    static constexpr QSize kDefaultSize{1280, 800};
    static constexpr QSize kMinimumSize{640, 400};

    /// `placed` is called once the window has its restored size, before its
    /// contents are made.
    MainWindow(StoreAdapter& adapter, ThemeManager& themes, Commands& commands, Preferences& preferences,
               const std::function<void(QWidget*)>& placed = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    /// The title the chrome pass computes now.
    QString computedTitle() const;

    /// The pane a session's kind needs, wired to the window and the commands.
    PaneView* makePane(const TalvoCore::Support::Uuid& sessionID);
    TerminalPaneView* makeTerminalPane(const TalvoCore::Support::Uuid& sessionID);
    void toggleSidebar();
    /// Shows the sidebar when it is hidden, on `mode`, with the keyboard focus in it.
    void showSidebar(SidebarMode mode);
    bool isSidebarVisible() const;
    int sidebarWidth() const;

    PaneAreaView* paneArea() const { return m_paneArea; }
    /// The terminal sessions of the panes, shown or not.
    TerminalSessions& terminals() const { return *m_terminals; }
    SidebarView* sidebar() const { return m_sidebar; }
    QPushButton* searchButton() const { return m_search; }
    QSplitter* mainSplit() const { return m_split; }
    MainMenu* mainMenu() const { return m_menu; }
    /// Runs the chrome pass now instead of at the next turn (tests).
    void applyChrome();
    /// Keeps the frame (place, size, maximized) for the next start; every way
    /// out calls it. Nothing for a window never shown.
    void saveFrame();
    /// Moves and shrinks the window (its normal frame when maximized) into
    /// the available area of the screen it lands on; showing it fits it once
    /// more when the window manager first frames it.
    void fitToScreen();

signals:
    /// The user closed the window: the application decides whether to quit.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildMenus();
    void updateSearchHint();
    /// Picks the longest of m_searchTexts that leaves every menu in the bar.
    void fitSearchButton();
    /// The command targets this window provides: itself and the themes.
    void handOverTargets();
    void scheduleChrome();
    /// Queues the held pane's start once the PATH is known and the pane
    /// area makes no panes.
    void startWhenFree(TerminalPaneView* pane);
    void queueStart(TerminalPaneView* pane);
    void startNextHeld();
    /// A session's program ended (seen by its pane, or unseen).
    void sessionExited(const TalvoCore::Support::Uuid& sessionID, int code);

    StoreAdapter& m_adapter;
    ThemeManager& m_themes;
    Commands& m_commands;
    Preferences& m_preferences;
    QSplitter* m_split = nullptr;
    SidebarView* m_sidebar = nullptr;
    TerminalSessions* m_terminals = nullptr;
    PaneAreaView* m_paneArea = nullptr;
    QPushButton* m_search = nullptr;
    QStringList m_searchTexts; // longest first
    MainMenu* m_menu = nullptr;
    OncePerTurn m_chrome{this, [this] { applyChrome(); }};
    // The theme the colours and the icon were last drawn for: a pass caused
    // by the store alone only retitles the window.
    std::optional<TalvoCore::Themes::Theme> m_chromeTheme;
    // Panes whose processes waited for the login shell's PATH, started one a
    // turn of the event loop (see queueStart).
    std::vector<QPointer<TerminalPaneView>> m_heldStarts;
    QTimer* m_startTimer = nullptr;
    WindowFitter* m_fitter = nullptr;
    bool m_everShown = false;
};
