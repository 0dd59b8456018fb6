#include "TalvoViews/Panes/TrustButton.h"

#include "TalvoServices/Shortcuts.h"
#include "TalvoWidgets/FocusRing.h"

#include <QKeyEvent>
#include <QPainter>

TrustButton::TrustButton(QWidget* parent)
    : QPushButton(label(false), parent)
{
    setToolTip(QStringLiteral(
        "Wybiera w Claude „Yes, I trust this folder”. W Ustawieniach można włączyć, żeby działo się to samo."));
    // The name stays the choice, whatever the arrow; the description says
    // what is asked and what pressing it answers.
    setAccessibleName(QStringLiteral("Ufam temu folderowi"));
    setAccessibleDescription(QStringLiteral("Claude Code pyta, czy ufasz plikom w folderze tej sesji. Przycisk wybiera "
                                            "„Yes, I trust this folder”; Escape wraca do terminala."));
    // Reached by the pane, not by Tab: the terminal keeps Tab.
    setFocusPolicy(Qt::ClickFocus);
}

QString TrustButton::label(bool enterPresses)
{
    return enterPresses ? QStringLiteral("Ufam temu folderowi  ↵") : QStringLiteral("Ufam temu folderowi");
}

bool TrustButton::event(QEvent* event)
{
    // Tab is the terminal's (Claude Code switches modes with it), not a step
    // to the next control.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            keyPressEvent(static_cast<QKeyEvent*>(event));
            return true;
        }
    }
    return QPushButton::event(event);
}

void TrustButton::focusInEvent(QFocusEvent* event)
{
    QPushButton::focusInEvent(event);
    setText(label(true));
    emit widthChanged();
}

void TrustButton::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    setText(label(false));
    emit widthChanged();
}

void TrustButton::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (modifiers == Qt::NoModifier && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        if (!event->isAutoRepeat())
            click();
        return;
    }
    // A modifier held for a shortcut (the menu's, the window manager's) is
    // no answer to the question.
    if (Shortcuts::isModifierKey(key)) {
        event->ignore();
        return;
    }
    if (modifiers == Qt::NoModifier && key == Qt::Key_Escape)
        emit dismissed();
    else
        emit keyPassedOn(event);
}

void TrustButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    // The style rings a button only after a Tab; this one takes the keyboard
    // by itself, and where Enter goes must be seen.
    if (hasFocus()) {
        QPainter painter(this);
        paintFocusRing(painter, QRectF(rect()), 6, palette().color(QPalette::Highlight));
    }
}
