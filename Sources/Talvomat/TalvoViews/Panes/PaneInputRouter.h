#pragma once

// The application-wide input the pane area takes before any widget sees it,
// as one event filter on the application: a left press focuses the pane's
// session under it and may start a pane's drag by its header, moves and the
// release drive that drag, Escape cancels it, the wheel goes to the terminal
// under the pointer (a terminal out of focus scrolls too), and the editing
// chords (PaneEditingKeys) become the focused terminal's input, claimed
// before the menus try them as shortcuts. Only events of the pane area's own
// window count, and none while a modal dialog is open. GUI thread only.

#include <QObject>

class PaneAreaView;
class PaneDrag;
class QKeyEvent;

class PaneInputRouter : public QObject {
public:
    /// Filters the application's events from now until it is destroyed.
    PaneInputRouter(PaneAreaView& area, PaneDrag& drag);
    ~PaneInputRouter() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool inOurWindow(QObject* watched) const;
    void mouseDown(const QPoint& global);
    bool keyDown(QKeyEvent* event);
    bool handleEditingKey(QKeyEvent* event);

    PaneAreaView& m_area;
    PaneDrag& m_drag;
};
