#pragma once

// One session's pane: a header (state dot, title, state text, close button)
// over the session's terminal, or over a plain file view for a file session.
// The pane starts its process the first time it is shown, asking the launch
// function each time (a restart resumes the latest conversation), and
// reports the process's end once.
//
// This is the pane of the application's first window; the pane area with
// its split layout, drag and drop, command buttons and composer grows from it.

#include "Support/Uuid.h"
#include "Workspace/LaunchSpec.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class HeaderButton;
class QLabel;
class QTimer;
class StatusDot;
class StoreAdapter;
class TalvoTerminalView;
class ThemeManager;

class TerminalPaneView : public QWidget {
    Q_OBJECT
public:
    using Launch = std::function<TalvoCore::Workspace::LaunchSpec()>;

    TerminalPaneView(const TalvoCore::Support::Uuid& sessionID, Launch launch, StoreAdapter& store, ThemeManager& themes,
                     QWidget* parent = nullptr);
    ~TerminalPaneView() override;

    const TalvoCore::Support::Uuid& sessionID() const { return m_sessionID; }
    /// The terminal; nullptr for a file session.
    TalvoTerminalView* terminal() const { return m_terminal; }
    bool hasStarted() const { return m_started; }

    /// Starts the process now (normally the first show does it).
    void start();
    /// Ends the process: hang-up to its group, reaped in the background; no exit is reported.
    void terminate();
    /// A short notice over the pane, gone after 1.5 s; a newer one replaces it.
    void showNotice(const QString& text);
    /// The notice shown now; empty when none is.
    QString noticeText() const;

signals:
    /// The process ended with this code (128 + signal when a signal ended it).
    void exited(const TalvoCore::Support::Uuid& sessionID, int code);
    void closeRequested(const TalvoCore::Support::Uuid& sessionID);
    void focused(const TalvoCore::Support::Uuid& sessionID);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshHeader();
    void applyTheme();

    TalvoCore::Support::Uuid m_sessionID;
    Launch m_launch;
    StoreAdapter& m_store;
    ThemeManager& m_themes;
    QWidget* m_header = nullptr;
    StatusDot* m_dot = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    HeaderButton* m_close = nullptr;
    QPointer<TalvoTerminalView> m_terminal;
    QLabel* m_fileView = nullptr;
    QLabel* m_notice = nullptr;
    QTimer* m_noticeTimer = nullptr;
    bool m_started = false;
    bool m_closed = false;
};
