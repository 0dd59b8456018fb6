#pragma once

// The 32-pixel bar on top of a pane: status dot, kind badge, title, for an
// ended process the exit line with "Uruchom ponownie"; at the right the
// project's command-button chips (three, the rest in a menu), the pane's
// number key, the diff toggle of a file pane, split, zoom and close. A line
// along the bottom: 2 px accent on the focused pane, else 1 px line colour.
//
// It reads the store and the theme itself and updates its widgets in place:
// a hook message changes the dot and the texts, it rebuilds nothing. What
// fits a width is worked out from the items' size hints, and only a change
// of an item's text or of the width works it out again; only the items whose
// showing changes are shown or hidden. A hook message that moves the state
// alone repaints the dot and nothing else. A click
// focuses the session, a double click asks for a rename; everything else
// leaves as a PaneAction through actionRequested().

#include "TalvoServices/PaneAction.h"
#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Workspace/CommandButton.h"

#include <QWidget>

#include <string>
#include <vector>

class HeaderButton;
class Kbd;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class StatusDot;
class StoreAdapter;
class ThemeManager;

class PaneHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;

    PaneHeader(const TalvoCore::Support::Uuid& sessionID, StoreAdapter& store, ThemeManager& themes,
               QWidget* parent = nullptr);

    /// Reads the session, focus, zoom, number and theme again.
    void refresh();

    /// The badge of a shell session: the name of the user's login shell.
    static QString shellBadge();

    // What the bar shows (tests).
    StatusDot* dot() const { return m_dot; }
    QString badgeText() const;
    QString titleText() const;
    /// Empty while the process runs.
    QString exitText() const;
    /// The labels of the title and the exit line; each paints its text elided.
    QLabel* titleLabel() const;
    QLabel* exitLabel() const;
    QPushButton* restartButton() const { return m_restart; }
    QList<QPushButton*> chips() const;
    /// nullptr while it holds nothing: up to three buttons, all with room.
    QToolButton* overflowButton() const;
    /// Empty without a key cap.
    QString numberText() const;
    HeaderButton* diffToggle() const;
    HeaderButton* zoomButton() const { return m_zoom; }
    HeaderButton* splitColumnsButton() const { return m_splitColumns; }
    HeaderButton* splitRowsButton() const { return m_splitRows; }
    HeaderButton* closeButton() const { return m_close; }
    /// 2 when focused, else 1.
    int lineWidth() const { return m_focused ? 2 : 1; }
    /// The context menu as it would open now (the caller owns it).
    class QMenu* contextMenu();

signals:
    void actionRequested(const PaneAction& action);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// Which items a width shows (see fitted()).
    struct Fit {
        bool dot = true;
        bool badge = true;
        bool restart = false;
        bool number = false;
        bool diff = false;
        bool splitColumns = true;
        bool splitRows = true;
        bool zoom = true;
        bool chipBox = false;
        bool overflow = false;
        unsigned hiddenChips = 0; // one bit per chip moved into the overflow
        int exitMaximum = QWIDGETSIZE_MAX;
    };

    /// refresh() when the focus, the zoom or the pane's number changed for this pane.
    void refreshPlace();
    void rebuildChips(const std::vector<TalvoCore::Workspace::CommandButton>& buttons);
    void applyTheme();
    /// What the bar's width shows, from the items' size hints; changes nothing.
    Fit fitted() const;
    /// Shows and hides what `fit` changes, nothing else.
    void apply(const Fit& fit);
    void fitToWidth();
    /// The overflow menu: the chips a narrow bar hides, then the buttons past the third.
    void fillOverflow();

    TalvoCore::Support::Uuid m_sessionID;
    StoreAdapter& m_store;
    ThemeManager& m_themes;
    StatusDot* m_dot = nullptr;
    QLabel* m_badge = nullptr;
    class PaneTitleLabel* m_title = nullptr;
    class PaneTitleLabel* m_exit = nullptr;
    QPushButton* m_restart = nullptr;
    QWidget* m_chipBox = nullptr;
    QHBoxLayout* m_chipLayout = nullptr;
    QToolButton* m_overflow = nullptr;
    Kbd* m_number = nullptr;
    HeaderButton* m_diff = nullptr;
    HeaderButton* m_splitColumns = nullptr;
    HeaderButton* m_splitRows = nullptr;
    HeaderButton* m_zoom = nullptr;
    HeaderButton* m_close = nullptr;
    std::vector<TalvoCore::Workspace::CommandButton> m_shownButtons;
    unsigned m_hiddenChips = 0; // one bit per chip a narrow bar moved into the overflow
    // The session's texts as last shown, compared before anything is made of them.
    std::string m_titleSource;
    std::string m_exitSource;
    bool m_chipsBuilt = false;
    bool m_numbered = false; // panes 1–9 show their key when there is room
    bool m_focused = false;
    bool m_zoomed = false;
    bool m_exited = false; // the restart link is wanted
    bool m_file = false;   // the diff toggle is wanted
    QString m_zoomSymbol;
};
