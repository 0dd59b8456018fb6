/*
 * Watches every event of the application, sorts it by type in eventFilter() and either passes it
 * on or swallows it. Mouse events are only observed and still reach their widgets, while a wheel
 * turn or key that was used here stops here. PaneDrag carries the drag's state from press through
 * moves to release. An editing chord comes through twice, first as ShortcutOverride to claim it
 * and then as KeyPress to act on it.
 */
#include "TalvoViews/Panes/PaneInputRouter.h"

#include "TalvoViews/Panes/PaneAreaView.h"
#include "TalvoViews/Panes/PaneDrag.h"
#include "TalvoViews/Panes/PaneEditingKeys.h"
#include "TalvoTerminal/TalvoTerminalView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

PaneInputRouter::PaneInputRouter(PaneAreaView& area, PaneDrag& drag)
    : m_area(area)
    , m_drag(drag)
{
    qApp->installEventFilter(this);
}

PaneInputRouter::~PaneInputRouter()
{
    qApp->removeEventFilter(this);
}

bool PaneInputRouter::inOurWindow(QObject* watched) const
{
    // Only the window's own event: one per input event, before any widget
    // sees it (an ignored mouse event would reach the filter again through
    // each parent it propagates to).
    if (!watched->isWindowType())
        return false;
    const QWidget* top = m_area.window();
    // The handle is null until the native window exists; nothing matches then, as watched is never
    // null here.
    return top && static_cast<QWindow*>(watched) == top->windowHandle() && !QApplication::activeModalWidget();
}

bool PaneInputRouter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (!inOurWindow(watched))
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            mouseDown(mouse->globalPosition().toPoint());
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A move event has no button of its own, so the held button is read from buttons().
        if ((mouse->buttons() & Qt::LeftButton) && inOurWindow(watched) && m_drag.hasDrag())
            m_drag.move(m_area.mapFromGlobal(mouse->globalPosition().toPoint()), m_area.shownPaneRects());
        return false;
    }
    case QEvent::MouseButtonRelease: {
        // Selecting, copy on select and Ctrl+click links are the terminal's
        // own mouse work.
        auto* mouse = static_cast<QMouseEvent*>(event);
        // No inOurWindow() here: a release that lands on another window, or while a modal dialog
        // is open, must still end the drag. A press that never became an active drag ends with
        // false, just as Escape ends one.
        if (mouse->button() == Qt::LeftButton && watched->isWindowType() && m_drag.hasDrag())
            m_drag.end(m_drag.isActive());
        return false;
    }
    case QEvent::KeyPress:
        return inOurWindow(watched) && keyDown(static_cast<QKeyEvent*>(event));
    case QEvent::ShortcutOverride: {
        // Menus try their shortcuts before the key reaches any window: claim
        // the editing chords (and Escape during a drag) for the terminal.
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting only makes Qt deliver the key as an ordinary KeyPress; keyDown() then does the
        // cancelling.
        if (key->key() == Qt::Key_Escape && m_drag.isActive()) {
            key->accept();
            return true;
        }
        TalvoTerminalView* terminal = m_area.focusedTerminal();
        // Unlike the other cases this one waits for the terminal itself, so a chord is left alone
        // while some other widget has the keyboard.
        if (!terminal || watched != terminal)
            return false;
        const bool alternate = [terminal] {
            const auto core = terminal->lockCore();
            return core->altScreen();
        }();
        // Must ask with the same key, modifiers and screen state as handleEditingKey(), or a chord
        // could be taken from the menus and then do nothing.
        if (PaneEditingKeys::effect(key->key(), key->modifiers(), alternate).handled()) {
            key->accept();
            return true;
        }
        return false;
    }
    case QEvent::Wheel: {
        if (!inOurWindow(watched))
            return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        TalvoTerminalView* terminal = m_area.terminalAt(wheel->globalPosition().toPoint());
        if (!terminal)
            return false;
        terminal->wheel(wheel);
        return true;
    }
    default:
        return false;
    }
}

void PaneInputRouter::mouseDown(const QPoint& global)
{
    m_area.focusPaneAt(global);
    // The drag works in the area's coordinates, here as in move(), while the area's lookups take
    // global ones.
    m_drag.press(m_area.headerAt(global), m_area.mapFromGlobal(global));
}

bool PaneInputRouter::keyDown(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_drag.isActive()) {
        m_drag.end(false);
        return true;
    }
    return handleEditingKey(event);
}

bool PaneInputRouter::handleEditingKey(QKeyEvent* event)
{
    TalvoTerminalView* terminal = m_area.focusedTerminal();
    if (!terminal)
        return false;
    bool alternate = false;
    int rows = 0;
    {
        // Both values are copied inside this block so that the core is released before the
        // terminal is told to send or scroll.
        const auto core = terminal->lockCore();
        alternate = core->altScreen();
        rows = core->rows();
    }
    const PaneEditingKeys::Effect effect = PaneEditingKeys::effect(event->key(), event->modifiers(), alternate);
    switch (effect.kind) {
    case PaneEditingKeys::Effect::Kind::None:
        return false;
    case PaneEditingKeys::Effect::Kind::Send:
        terminal->send(effect.bytes);
        return true;
    case PaneEditingKeys::Effect::Kind::PageBack:
        // A page is two rows short of the screen: with 24 rows this scrolls by 22, and PageForward
        // by -22.
        terminal->scrollBy(rows - 2);
        return true;
    case PaneEditingKeys::Effect::Kind::PageForward:
        terminal->scrollBy(2 - rows);
        return true;
    case PaneEditingKeys::Effect::Kind::JumpToBottom:
        terminal->scrollToBottom();
        return true;
    }
    return false;
}
