#pragma once

// The sessions tab: every project's header followed by its sessions' rows,
// then the button for a new Claude session and the footer with "Wznów
// rozmowę…" and "Otwórz folder…". Rows and headers are kept by id and
// updated in place: a hook message repaints the one row of its session, a
// new focus the two rows it moves between. The layout is only rearranged
// when projects or sessions come, go or move. One 30-second timer refreshes
// every badge, so a working session's elapsed time stays current.
//
// A column of more than kWindowedFrom headers and rows makes only those in
// and near the view, the selected session's row and the one holding the
// keyboard: the others keep their room (each as tall as one made) and are
// made when scrolled to or reached by the arrows, and those far from the
// view go again. Thousands of sessions then cost the window a screenful of
// widgets, not a dozen widgets each.

#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Themes/UIPalette.h"

#include "TalvoViews/Sidebar/ProjectHeader.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class Commands;
class QAbstractButton;
class QMenu;
class QScrollArea;
class QVBoxLayout;
class SessionRow;
class StoreAdapter;

namespace TalvoCore::Workspace {
struct Project;
struct Session;
} // namespace TalvoCore::Workspace

/// The "+ Nowa sesja Claude" button: muted text inside a dashed rounded
/// outline. Space or Enter presses it when focused.
class DashedButton : public QAbstractButton {
    Q_OBJECT

public:
    DashedButton(const QString& text, QWidget* parent = nullptr);
    void setColors(const QColor& text, const QColor& line, const QColor& ring);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QColor m_textColor;
    QColor m_lineColor;
    QColor m_ringColor;
};

class SessionList : public QWidget {
    Q_OBJECT

public:
    /// Seconds since 1970; replaced by tests.
    using Clock = std::function<double()>;

    /// A project of the store with its sessions in store order, as the column
    /// lists them (both the store's own, valid until it changes).
    struct ProjectRows {
        const TalvoCore::Workspace::Project* project;
        std::vector<const TalvoCore::Workspace::Session*> sessions;
    };

    SessionList(StoreAdapter& adapter, Commands& commands, QWidget* parent = nullptr);

    void setColors(const TalvoCore::Themes::UIPalette& ui);
    void setClock(Clock clock);

    SessionRow* rowOf(const TalvoCore::Support::Uuid& sessionID) const;
    ProjectHeader* headerOf(const TalvoCore::Support::Uuid& projectID) const;
    /// The widgets of the column from top to bottom (headers, rows, button, footer).
    QList<QWidget*> columnWidgets() const;
    /// The context menu of a session row (the caller owns it).
    QMenu* sessionMenu(const TalvoCore::Support::Uuid& sessionID, QWidget* parent);
    static QString rowToolTip(bool claude);
    DashedButton* newSessionButton() const { return m_newSession; }
    QAbstractButton* resumeButton() const { return m_resume; }
    QAbstractButton* openFolderButton() const { return m_openFolder; }

    /// Above this many headers and rows the column is windowed (see above).
    static constexpr std::size_t kWindowedFrom = 500;

    /// A restored workspace's first arrangement makes only the headers and
    /// rows the window's first frame can show, and keeps the room of the rest;
    /// this makes the rest (once that frame is out), a slice a turn, and shows
    /// them in their places when all are made. Nothing held: no-op. A
    /// windowed column holds nothing of this kind.
    void showHeldRows();
    bool holdsRows() const { return m_rowsHeld; }
    /// The column makes only the headers and rows near the view.
    bool isWindowed() const { return m_windowed; }

    /// How often a row was shown again, and how often the column was rearranged (tests).
    int rowUpdates() const { return m_rowUpdates; }
    int arrangements() const { return m_arrangements; }
    /// Applies what changed now instead of at the next turn (tests).
    void flush();
    /// The 30-second refresh of the working sessions' badges, now (tests);
    /// with none working the timer stops until one works again.
    void refreshBadges();
    const QTimer& badgeTimer() const { return m_badges; }

    /// Gives the keyboard focus to the focused session's row (else the first
    /// row, else the new-session button). Up and Down, Home and End then move
    /// it along the projects' menu buttons, the rows, the button and the
    /// footer; Enter or Space on a row focuses its session and asks to leave,
    /// on a menu button opens its menu; F2 renames; the context-menu key or
    /// Shift+F10 opens the row's menu.
    void takeFocus();

signals:
    /// The user is done here: the keyboard goes back to the focused pane.
    void leaveRequested();
    // What the tab asks of the rest of the application beyond the session commands.
    /// "Wznów rozmowę…", of the project or (none) of the active one.
    void resumeRequested(std::optional<TalvoCore::Support::Uuid> projectID);
    void worktreeSessionRequested(const TalvoCore::Support::Uuid& projectID);
    void buttonsEditorRequested(const TalvoCore::Support::Uuid& projectID);
    void finishWorktreeRequested(const TalvoCore::Support::Uuid& projectID);
    void discardWorktreeRequested(const TalvoCore::Support::Uuid& projectID);
    /// A file-manager window on the folder, nothing selected.
    void showFolderRequested(const QString& folder);
    void copyRequested(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleArrange();
    void arrange();
    /// One header or row of the column's order.
    struct Item {
        TalvoCore::Support::Uuid id;
        bool header = false;
        int sessions = 0; ///< a header's count of rows
    };
    /// The arrangement of a windowed column.
    void arrangeWindow(const std::vector<ProjectRows>& groups, std::vector<TalvoCore::Support::Uuid> ids);
    /// Makes the headers and rows in and near the view (the view of the
    /// first frame while `firstFrame` is above zero), lets go of those far
    /// from it, and places them with the room of the others between them.
    void applyWindow(int firstFrame = 0);
    QWidget* madeItem(const Item& item) const;
    /// Where the item's widget goes and how tall it is, made or not.
    int itemHeight(const Item& item) const;
    /// How tall the item is when made, as the made ones of its kind are.
    int heightWhenMade(const Item& item) const;
    /// Makes the item at `index` and brings it into view; its widget.
    QWidget* revealItem(std::size_t index);
    /// Up, Down, Home and End through a windowed column's order.
    bool windowedKey(QWidget* from, int key);
    /// A slice of the held headers and rows, then again at the next turn.
    void makeHeldRows();
    /// Shows the held rows, made by now or now.
    void showMadeRows();
    std::vector<ProjectRows> projectRows() const;
    /// The header or row kept for it, else a new one.
    ProjectHeader* headerFor(const TalvoCore::Workspace::Project& project);
    SessionRow* rowFor(const TalvoCore::Workspace::Session& session);
    /// Drops every row and header not in `rows` and `headers`, which are kept from now on.
    void dropAllBut(std::map<TalvoCore::Support::Uuid, SessionRow*>& rows,
                    std::map<TalvoCore::Support::Uuid, ProjectHeader*>& headers);
    /// The column from top to bottom: `sequence`, with the room of the
    /// widgets held back by the first frame above (before `heldAboveAt`) and
    /// below them, then the new-session button and the footer.
    void placeInColumn(const std::vector<QWidget*>& sequence, int heldAbove, std::size_t heldAboveAt, int heldBelow);
    /// The same for widgets with room between them: each entry a widget, or
    /// (null) that much room.
    void placeInColumn(const std::vector<std::pair<QWidget*, int>>& sequence);
    void showRow(const TalvoCore::Support::Uuid& sessionID);
    void showSession(const TalvoCore::Workspace::Session& session);
    /// Every row again from the store: a theme or clock that all rows show changed.
    void showAllSessions();
    void showHeader(const TalvoCore::Support::Uuid& projectID);
    void showProject(const TalvoCore::Workspace::Project& project, int sessionCount);
    void showHeaders(const std::vector<ProjectRows>& groups);
    void showAllHeaders();
    void focusChanged();
    void costsChanged();
    /// Each project's id followed by its sessions' ids, as `groups` has them.
    std::vector<TalvoCore::Support::Uuid> orderOf(const std::vector<ProjectRows>& groups) const;
    void headerAction(ProjectHeader::Action action, const TalvoCore::Support::Uuid& projectID);
    void newClaudeFromButton();
    /// The headers' menu buttons, the rows, the new-session button and the
    /// footer's buttons, top to bottom, as the arrows walk them.
    QList<QWidget*> keyboardStops() const;
    /// The column's widgets in the order it shows them, for screen readers too.
    void followColumnOrder();

    StoreAdapter& m_adapter;
    Commands& m_commands;
    TalvoCore::Themes::UIPalette m_ui;
    Clock m_clock;
    QTimer m_badges;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_layout = nullptr;
    DashedButton* m_newSession = nullptr;
    QWidget* m_footer = nullptr;
    QAbstractButton* m_resume = nullptr;
    QAbstractButton* m_openFolder = nullptr;
    std::map<TalvoCore::Support::Uuid, SessionRow*> m_rows;
    std::map<TalvoCore::Support::Uuid, ProjectHeader*> m_headers;
    /// Project and session ids in the order the column shows them.
    std::vector<TalvoCore::Support::Uuid> m_order;
    std::optional<TalvoCore::Support::Uuid> m_selected;
    bool m_arrangeScheduled = false;
    /// Above zero, the next arrangement makes only what fits in that height.
    int m_firstFrameHeight = 0;
    bool m_rowsHeld = false;
    bool m_makingHeld = false;
    bool m_windowed = false;
    /// The column's order while windowed.
    std::vector<Item> m_items;
    /// The height of a header and of a row not made, as the made ones are.
    int m_headerHeight = 0;
    int m_rowHeight = 0;
    /// A row with a cost line; 0 before one was seen (then as the others).
    int m_costRowHeight = 0;
    bool m_windowing = false;
    bool m_windowAgain = false;
    /// The order changed: the next window is placed even with nothing new made.
    bool m_arrangedWindow = false;
    /// How far through the store's projects and sessions the held ones are made.
    std::size_t m_heldProjectsMade = 0;
    std::size_t m_heldSessionsMade = 0;
    /// The selected row is brought into view once the list is first shown:
    /// before that the column has no geometry to scroll by.
    bool m_revealSelection = true;
    int m_rowUpdates = 0;
    int m_arrangements = 0;
};
