/*
 * Builds the find bar's widgets and turns edits, clicks and keys in the field into its signals.
 * The field's text is the only copy of the query: query() and setFound() both read it when called.
 * The buttons and the keyboard end in the same signals, so whoever listens needs one handler per
 * request, and reports the outcome back through setFound().
 */
#include "TalvoTerminal/TerminalFindBar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

TerminalFindBar::TerminalFindBar(QWidget* parent)
    : QFrame(parent)
    , m_field(new QLineEdit(this))
    , m_status(new QLabel(this))
    , m_previous(new QToolButton(this))
    , m_next(new QToolButton(this))
    , m_close(new QToolButton(this))
{
    setObjectName(QStringLiteral("terminalFindBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    m_field->setPlaceholderText(QStringLiteral("Szukaj w terminalu"));
    m_field->setClearButtonEnabled(true);
    m_field->setMinimumWidth(180);
    // Lets eventFilter() see Return, Enter and Escape before the line edit does.
    m_field->installEventFilter(this);
    m_previous->setText(QStringLiteral("↓"));
    m_previous->setToolTip(QStringLiteral("Znajdź poprzedni"));
    m_next->setText(QStringLiteral("↑"));
    m_next->setToolTip(QStringLiteral("Znajdź następny"));
    m_close->setText(QStringLiteral("✕"));
    m_close->setToolTip(QStringLiteral("Zamknij wyszukiwanie"));
    for (QToolButton* button : {m_previous, m_next, m_close}) {
        button->setAutoRaise(true);
        // A click leaves the keyboard focus where it was, so typing in the field goes on after it.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAccessibleName(button->toolTip()); // its text is an arrow or a cross
    }
    m_field->setAccessibleName(QStringLiteral("Szukaj w terminalu"));
    // Qt's clear button is a tool button of the field that shows the clear action.
    const auto* clear = m_field->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"));
    // If the action is not found by its internal Qt name, each direct tool button of the field
    // gets the label.
    for (QToolButton* button : m_field->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        if (!clear || button->defaultAction() == clear)
            button->setAccessibleName(QStringLiteral("Wyczyść"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(m_field);
    layout->addWidget(m_status);
    layout->addWidget(m_next);
    layout->addWidget(m_previous);
    layout->addWidget(m_close);

    // Unlike textEdited, textChanged also fires when the text is set from code.
    connect(m_field, &QLineEdit::textChanged, this, &TerminalFindBar::queryChanged);
    connect(m_next, &QToolButton::clicked, this, &TerminalFindBar::nextRequested);
    connect(m_previous, &QToolButton::clicked, this, &TerminalFindBar::previousRequested);
    connect(m_close, &QToolButton::clicked, this, &TerminalFindBar::closeRequested);
}

QString TerminalFindBar::query() const
{
    return m_field->text();
}

void TerminalFindBar::focusQuery()
{
    m_field->setFocus(Qt::ShortcutFocusReason);
    // With the old query selected, the next typed character replaces it.
    m_field->selectAll();
}

void TerminalFindBar::setFound(bool found)
{
    // An empty field shows no message even when `found` is false, since nothing was searched for.
    m_status->setText(found || m_field->text().isEmpty() ? QString() : QStringLiteral("Nie znaleziono"));
}

bool TerminalFindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            emit closeRequested();
            // True ends the event here, so the line edit does not handle the key too.
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Only the Shift bit is tested, so Ctrl+Shift+Enter also asks for the previous match.
            if (key->modifiers() & Qt::ShiftModifier)
                emit previousRequested();
            else
                emit nextRequested();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}
