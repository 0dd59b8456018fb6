// Input: keys, the input method, focus, the mouse, the wheel and drops.
// Keys go to the program encoded in the program's modes
// (TerminalKeys), after the view's own chords (copy, paste, find, Shift+Page
// Up/Down); typing returns the view to the newest output. The mouse selects
// (a click and drag by characters, a double click by words, a triple click by
// lines, Shift extends) unless the program asked for mouse reports, which
// Shift overrides, as in xterm; releasing a selection puts it in the primary
// selection, and a middle click pastes that. The wheel scrolls the history,
// sends arrow keys to a full-screen program, or reports to a program that
// reads the mouse (TerminalWheel). Dropped files are typed as quoted paths.

#include "TalvoTerminal/TalvoTerminalView.h"

#include "TalvoTerminal/TerminalKeys.h"
#include "TalvoCore/Terminal/TerminalText.h"
#include "TalvoTerminal/TerminalViewDetail.h"
#include "TalvoTerminal/TerminalWheel.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace TerminalText = TalvoCore::Terminal::TerminalText;

void TalvoTerminalView::wheel(QWheelEvent* event)
{
    // Lines for the history and for arrow keys; a program that reads the
    // mouse gets one report per notch and scrolls by its own measure. A
    // sideways wheel only ever reaches such a program (buttons 6 and 7).
    int lines = 0;
    int reports = 0;
    int sideways = 0;
    if (!event->pixelDelta().isNull()) {
        const auto step = TerminalWheel::precise(event->pixelDelta().y(), m_wheelRemainder, m_wheelLineHeight);
        m_wheelRemainder = step.remainder;
        lines = reports = step.lines;
        const auto across = TerminalWheel::precise(event->pixelDelta().x(), m_wheelRemainderAcross, m_wheelLineHeight);
        m_wheelRemainderAcross = across.remainder;
        sideways = across.lines;
    } else {
        reports = TerminalWheel::notches(event->angleDelta().y() / 120.0);
        lines = reports * std::max(QApplication::wheelScrollLines(), 1);
        sideways = TerminalWheel::notches(event->angleDelta().x() / 120.0);
    }
    event->accept();
    if (lines == 0 && sideways == 0)
        return;
    {
        const auto core = lockCore();
        if (core->mouseMode() != MouseMode::None) {
            const QPoint cell = cellAt(core, event->position());
            const TerminalInput::Modifiers modifiers = TerminalKeys::modifiersOf(event->modifiers());
            core->mouseMove(cell.y(), cell.x(), modifiers);
            for (int i = 0; i < std::min(std::abs(reports), TerminalWheel::kMaximumReports); ++i)
                core->mouseButton(lines > 0 ? 4 : 5, true, modifiers);
            // Positive is to the left, as X's button 6.
            for (int i = 0; i < std::min(std::abs(sideways), TerminalWheel::kMaximumReports); ++i)
                core->mouseButton(sideways > 0 ? 6 : 7, true, modifiers);
            return;
        }
        if (lines == 0)
            return;
        if (core->altScreen()) {
            // A full-screen program gets arrow keys, in its cursor-key mode.
            for (int i = 0; i < std::min(std::abs(lines), TerminalWheel::kMaximumReports); ++i)
                core->key(lines > 0 ? TerminalInput::Key::Up : TerminalInput::Key::Down, TerminalInput::NoModifier);
            return;
        }
    }
    scrollBy(lines);
}

QPoint TalvoTerminalView::cellAt(const QPointF& point) const
{
    return cellAt(lockCore(), point);
}

QPoint TalvoTerminalView::cellAt(const TerminalCoreLock& core, const QPointF& point) const
{
    const int column = static_cast<int>(std::trunc(point.x() / std::max(m_cellWidth, 1.0)));
    const int row = static_cast<int>(std::trunc(point.y() / std::max(m_lineHeight, 1.0)));
    return {std::min(std::clamp(column, 0, core->columns() - 1), TerminalWheel::kMaximumReportCell),
            std::min(std::clamp(row, 0, core->rows() - 1), TerminalWheel::kMaximumReportCell)};
}

// ---- keyboard ------------------------------------------------------------------

bool TalvoTerminalView::event(QEvent* event)
{
    // The window reports follow the window the view is in (eventFilter()).
    if (event->type() == QEvent::ParentChange && window() != this)
        window()->installEventFilter(this);
    // Each handler takes the model's lock for what it reads and changes:
    // what a handler calls may emit signals, whose slots may need the model.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (TerminalKeys::isTerminalKey(*key)) {
            key->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool TalvoTerminalView::focusNextPrevChild(bool)
{
    // Tab belongs to the program, never to focus traversal.
    return false;
}

void TalvoTerminalView::keyPressEvent(QKeyEvent* event)
{
    const auto modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    // The view's own chords; in the application the menus take them first.
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        switch (key) {
        case Qt::Key_C:
            copySelection(true);
            return;
        case Qt::Key_V:
            paste();
            return;
        case Qt::Key_F:
            showFindBar();
            return;
        default:
            break;
        }
    }
    if (modifiers == Qt::ShiftModifier && key == Qt::Key_Insert) {
        paste();
        return;
    }
    if (modifiers == Qt::ShiftModifier && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        scrollBy(key == Qt::Key_PageUp ? rows() - 2 : 2 - rows());
        return;
    }
    if (isFindBarVisible() && key == Qt::Key_F3) {
        if (modifiers == Qt::ShiftModifier)
            findPrevious();
        else
            findNext();
        return;
    }
    // Typing returns to the newest output, as in every terminal.
    const bool modifierOnly = event->text().isEmpty()
        && (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta
            || key == Qt::Key_AltGr || key == Qt::Key_CapsLock);
    if (!modifierOnly)
        scrollToBottom();
    // Before the key goes: the program may have answered it by the time the
    // key had been written.
    if (PtyProcess* running = process(); running && key == Qt::Key_Z && modifiers == Qt::ControlModifier)
        running->suspendKeyTyped();
    if (TerminalKeys::send(*event, *lockCore()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void TalvoTerminalView::inputMethodEvent(QInputMethodEvent* event)
{
    if (!event->commitString().isEmpty()) {
        scrollToBottom();
        sendText(event->commitString());
    }
    m_preedit = event->preeditString();
    update();
    event->accept();
}

QVariant TalvoTerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle: {
        const auto core = lockCore();
        const TerminalPoint cursor = core->cursor();
        const std::int64_t row = cursor.line - core.window().visibleLine(0);
        return QRect(static_cast<int>(cursor.column * m_cellWidth), static_cast<int>(row * m_lineHeight),
                     static_cast<int>(m_cellWidth), static_cast<int>(m_lineHeight));
    }
    case Qt::ImFont:
        return m_font;
    case Qt::ImEnabled:
        return true;
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void TalvoTerminalView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    m_focused = true;
    if (m_session)
        scheduler().focused(registration());
    lockCore()->focusIn();
    update();
}

void TalvoTerminalView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    m_focused = false;
    lockCore()->focusOut();
    update();
}

// ---- mouse ---------------------------------------------------------------------

TerminalPoint TalvoTerminalView::pointAt(const TerminalCoreLock& core, const QPointF& position) const
{
    const int row = std::clamp(static_cast<int>(std::floor(position.y() / m_lineHeight)), 0, core->rows() - 1);
    const int column = std::clamp(static_cast<int>(std::floor(position.x() / m_cellWidth)), 0, core->columns() - 1);
    return {core.window().visibleLine(row), column};
}

bool TalvoTerminalView::reportsMouse(const TerminalCoreLock& core, Qt::KeyboardModifiers modifiers) const
{
    // Shift always selects locally, as in xterm.
    return core->mouseMode() != MouseMode::None && !(modifiers & Qt::ShiftModifier);
}

void TalvoTerminalView::reportMouse(const TerminalCoreLock& core, QMouseEvent* event, int button, bool pressed)
{
    const QPoint cell = cellAt(core, event->position());
    const TerminalInput::Modifiers modifiers = TerminalKeys::modifiersOf(event->modifiers());
    core->mouseMove(cell.y(), cell.x(), modifiers);
    if (button > 0)
        core->mouseButton(button, pressed, modifiers);
}

void TalvoTerminalView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    emit focusRequested();
    const Qt::MouseButton button = event->button();
    bool pastePrimary = false;
    bool selected = false; ///< the press made or extended a selection
    bool cleared = false;
    {
        const auto core = lockCore();
        const bool reports = reportsMouse(core, event->modifiers());
        if (button == Qt::RightButton && !reports)
            return; // the context menu
        // A press soon after a double click is the third click of a line selection.
        const bool tripleClick = button == Qt::LeftButton
            && core.window().pressed(QDateTime::currentMSecsSinceEpoch(), QGuiApplication::styleHints()->mouseDoubleClickInterval());
        m_selectionGesture = tripleClick;
        if (reports) {
            m_pressedButton = button == Qt::LeftButton ? 1 : button == Qt::MiddleButton ? 2 : button == Qt::RightButton ? 3 : 0;
            if (m_pressedButton)
                reportMouse(core, event, m_pressedButton, true);
            return;
        }
        pastePrimary = button == Qt::MiddleButton;
        if (button == Qt::LeftButton) {
            const TerminalPoint point = pointAt(core, event->position());
            m_pressPosition = event->position();
            m_pressPoint = point;
            m_dragged = false;
            m_selecting = true;
            if ((event->modifiers() & Qt::ShiftModifier) && core.window().selection()) {
                auto selection = *core.window().selection();
                selection.head = point;
                core.window().setSelection(selection);
                m_gestureMode = selection.mode;
                m_dragged = selected = true;
            } else if (tripleClick) {
                m_gestureMode = SelectionMode::Line;
                core.window().setSelection(TerminalSelection{point, point, SelectionMode::Line});
                m_dragged = selected = true;
            } else {
                m_gestureMode = SelectionMode::Character;
                cleared = core.window().selection().has_value();
                if (cleared)
                    core.window().clearSelection();
            }
        }
    }
    if (pastePrimary) {
        const QString primary = QGuiApplication::clipboard()->text(QClipboard::Selection);
        if (!primary.isEmpty())
            pasteText(primary);
        return;
    }
    if (selected || cleared)
        update();
    if (cleared)
        emit selectionChanged();
}

void TalvoTerminalView::mouseDoubleClickEvent(QMouseEvent* event)
{
    {
        const auto core = lockCore();
        if (event->button() == Qt::LeftButton && !reportsMouse(core, event->modifiers())) {
            const TerminalPoint point = pointAt(core, event->position());
            core.window().doubleClicked(QDateTime::currentMSecsSinceEpoch());
            m_selectionGesture = true;
            m_selecting = true;
            m_dragged = true;
            m_gestureMode = SelectionMode::Word;
            core.window().setSelection(TerminalSelection{point, point, SelectionMode::Word});
            update();
            return;
        }
    }
    mousePressEvent(event);
}

void TalvoTerminalView::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::NoButton)
        updateLinkHint(event->position());
    bool moved = false;
    int above = 0;
    {
        const auto core = lockCore();
        if (reportsMouse(core, event->modifiers())) {
            reportMouse(core, event, 0, false);
            return;
        }
        if (!m_selecting || !(event->buttons() & Qt::LeftButton))
            return;
        m_selectionGesture = true;
        if (!m_dragged && (event->position() - m_pressPosition).manhattanLength() < 3)
            return;
        // Dragging past the top or bottom edge extends the selection into the
        // lines beyond it.
        if (event->position().y() < 0)
            moved = scrollBy(core, 1);
        else if (event->position().y() >= height())
            moved = scrollBy(core, -1);
        above = core.window().linesAboveBottom();
        const TerminalPoint point = pointAt(core, event->position());
        if (!m_dragged) {
            m_dragged = true;
            core.window().setSelection(TerminalSelection{m_pressPoint, point, m_gestureMode});
        } else if (auto selection = core.window().selection()) {
            selection->head = point;
            core.window().setSelection(selection);
        }
    }
    if (moved)
        reportLinesAboveBottom(above);
    update();
}

void TalvoTerminalView::mouseReleaseEvent(QMouseEvent* event)
{
    QString primary;
    bool copyNow = false;
    {
        const auto core = lockCore();
        if (m_pressedButton) {
            reportMouse(core, event, m_pressedButton, false);
            m_pressedButton = 0;
            return;
        }
        if (!m_selecting || event->button() != Qt::LeftButton)
            return;
        m_selecting = false;
        if (m_dragged) {
            if (QGuiApplication::clipboard()->supportsSelection() && core.window().selection())
                primary = TerminalViewDetail::fromStd(TerminalText::cleanCopied(TerminalViewDetail::toStd(core.window().selectedText())));
            // Copy on select: a drag or a double or triple click that changed the
            // selection copies it (a Shift+click that extends it does not).
            copyNow = std::exchange(m_selectionGesture, false) && m_copyOnSelect && core.window().gestureEnded();
        }
    }
    if (!m_dragged) {
        if (event->modifiers() & Qt::ControlModifier)
            openLink(event->position());
        return;
    }
    emit selectionChanged();
    if (!primary.isEmpty())
        QGuiApplication::clipboard()->setText(primary, QClipboard::Selection);
    if (copyNow)
        copySelection(true);
}

void TalvoTerminalView::wheelEvent(QWheelEvent* event)
{
    wheel(event);
}

// A right click goes to a program that asked for mouse reports, as in
// xterm; Shift+right click, and the menu key, still open the menu.
void TalvoTerminalView::contextMenuEvent(QContextMenuEvent* event)
{
    if (event->reason() == QContextMenuEvent::Mouse && reportsMouse(lockCore(), event->modifiers())) {
        event->accept();
        return;
    }
    QMenu* popup = menu(this);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->popup(event->globalPos());
    event->accept();
}

void TalvoTerminalView::dragEnterEvent(QDragEnterEvent* event)
{
    if (fileUrls(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TalvoTerminalView::dropEvent(QDropEvent* event)
{
    const QList<QUrl> files = fileUrls(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    insertPaths(files);
    emit focusRequested();
    setFocus(Qt::OtherFocusReason);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
