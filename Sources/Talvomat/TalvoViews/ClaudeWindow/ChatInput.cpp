/*
 * Counts the visual lines of the text after each change and derives the field's height and scroll
 * bar from that count. The parent layout learns of a new height through updateGeometry. Return
 * only emits submitted(); the text is left for the receiver to take and clear.
 */
#include "TalvoViews/ClaudeWindow/ChatInput.h"

#include "TalvoWidgets/TabMovesFocus.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

ChatInput::ChatInput(QWidget* parent)
    : QPlainTextEdit(parent)
{
    tabMovesFocus(this);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPlainTextEdit::textChanged, this, &ChatInput::updateLines);
    // A change of width wraps the text anew without a textChanged, so the layout's size is watched
    // too.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, &ChatInput::updateLines);
}

void ChatInput::updateLines()
{
    // Visual lines of the wrapped text.
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    setVerticalScrollBarPolicy(lines > 8 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (lines != m_lines) {
        m_lines = lines;
        updateGeometry();
    }
}

int ChatInput::heightForLines(int lines) const
{
    const QMargins m = contentsMargins();
    return int(std::ceil(lines * fontMetrics().lineSpacing() + 2 * document()->documentMargin())) + m.top() + m.bottom() + 2;
}

QSize ChatInput::sizeHint() const
{
    // Twelve lines still give the height of eight, and the scroll bar takes over from there.
    return {QPlainTextEdit::sizeHint().width(), heightForLines(std::clamp(m_lines, 1, 8))};
}

QSize ChatInput::minimumSizeHint() const { return {80, heightForLines(1)}; }

void ChatInput::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the numeric pad carries the keypad modifier; masking it out makes that key submit
    // as well.
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    if (isReturn && mods == Qt::NoModifier) {
        emit submitted();
        return;
    }
    if (isReturn && mods == Qt::ShiftModifier) {
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
