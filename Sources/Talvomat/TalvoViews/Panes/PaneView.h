#pragma once

// What every pane is, whatever runs in it: the session's header on top, the
// content below it, and a short notice floating over both. The pane area
// holds panes through this class; each kind of session has a pane of its own
// (TerminalPaneView for Claude and shell sessions, FilePaneView for file
// previews), and the window's pane factory chooses it by a switch over every
// kind, so a new kind cannot go without one.
//
// Header actions leave through actionRequested() with the session id, except
// restart, which is the pane's own.

#include "TalvoServices/CommandPanes.h"
#include "TalvoServices/PaneAction.h"
#include "TalvoServices/UuidMetaType.h"
#include "TalvoCore/Support/Uuid.h"

#include <QWidget>

class PaneHeader;
class TalvoTerminalView;
class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QTimer;
class StoreAdapter;
class ThemeManager;

class PaneView : public QWidget, public CommandPane {
    Q_OBJECT
public:
    static constexpr int kNoticeMs = 1500;

    PaneView(const TalvoCore::Support::Uuid& sessionID, StoreAdapter& store, ThemeManager& themes,
             QWidget* parent = nullptr);

    const TalvoCore::Support::Uuid& sessionID() const override { return m_sessionID; }
    PaneHeader* header() const { return m_header; }
    QWidget* paneWidget() override { return this; }
    /// The terminal the pane holds now, as its own type; null while it holds
    /// none (a file's pane never does).
    virtual TalvoTerminalView* terminal() const { return nullptr; }

    /// Ends what the pane runs, for good; nothing starts afterwards.
    virtual void terminate() = 0;
    /// Starts what the pane runs afresh (the header's restart).
    virtual void restart() = 0;

    /// A short notice over the pane, gone after 1.5 s; a newer one replaces it.
    void showNotice(const QString& text) override;
    /// The notice shown now; empty when none is.
    QString noticeText() const;
    QLabel* notice() const { return m_notice; }
    bool isNoticeShown() const;

signals:
    /// A header action other than restart.
    void actionRequested(const TalvoCore::Support::Uuid& sessionID, const PaneAction& action);

protected:
    /// Places the header and the shown notice; a pane places its content after.
    virtual void placeChildren();
    /// Raises what floats over the content.
    virtual void raiseFloating();
    /// The pane's background and the notice's colours; a pane colours its content after.
    virtual void applyTheme();

    const TalvoCore::Support::Uuid m_sessionID;
    StoreAdapter& m_store;
    ThemeManager& m_themes;

private:
    PaneHeader* m_header = nullptr;
    QLabel* m_notice = nullptr;
    QGraphicsOpacityEffect* m_noticeOpacity = nullptr;
    QPropertyAnimation* m_noticeFade = nullptr;
    QTimer* m_noticeTimer = nullptr;
};
