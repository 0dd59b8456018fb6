/*
 * Builds the message sheet in the constructor and reports each way out through one signal: every
 * button and shortcut emits finished() with the editor's current text and its own action, and
 * nothing here clears the text or closes the sheet. Each edit leads from the editor's textChanged
 * to updateCounter(), which counts the whole text again. The send button takes its colours from a
 * style sheet, so changeEvent() has them written anew whenever the palette changes.
 */
#include "TalvoViews/Panes/ComposeView.h"

#include "TalvoWidgets/PixelFont.h"
#include "TalvoWidgets/TabMovesFocus.h"

#include <QEvent>

#include "TalvoSettings/Preferences.h"
#include "TalvoCore/Terminal/TerminalText.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace {

// Counts the boundaries after the start of the text. The finder returns -1 past the end, which
// stops the loop, so empty text gives 0; an "e" followed by a combining accent is two QChars but
// has one boundary, and counts as 1.
int graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace

ComposeView::ComposeView(const QString& initialText, const QString& target, const Preferences& preferences, QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(640, 380);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    m_title = new QLabel(QStringLiteral("Wiadomość do: ") + target);
    // A label guesses the format by default; as plain text, a target that looks like markup is
    // shown as written.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(pixelFont(QFont(), 13, QFont::Bold));
    m_counter = new QLabel;
    m_counter->setFont(pixelFont(QFont(), 11.5));
    m_counter->setForegroundRole(QPalette::PlaceholderText);
    titleRow->addWidget(m_title);
    titleRow->addStretch(1);
    titleRow->addWidget(m_counter);
    layout->addLayout(titleRow);

    m_editor = new QPlainTextEdit;
    tabMovesFocus(m_editor);
    m_editor->setAccessibleName(m_title->text());
    m_editor->setPlainText(initialText);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // setPixelSize() takes whole pixels: a preference of 12.5 gives 13.
    mono.setPixelSize(qRound(preferences.fontSize()));
    m_editor->setFont(mono);
    m_editor->document()->setDocumentMargin(6);
    layout->addWidget(m_editor, 1);

    const QKeySequence sendKeys(QKeyCombination(Qt::ControlModifier, Qt::Key_Return));
    const QKeySequence insertKeys(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Return));
    const QKeySequence cancelKeys(Qt::Key_Escape);
    auto* buttons = new QHBoxLayout;
    m_hint = new QLabel(QStringLiteral("%1 wyślij · %2 wstaw bez wysyłania · %3 zamknij (tekst zostaje)")
                            .arg(sendKeys.toString(QKeySequence::NativeText), insertKeys.toString(QKeySequence::NativeText),
                                 cancelKeys.toString(QKeySequence::NativeText)));
    m_hint->setFont(pixelFont(QFont(), 11));
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    // The Linux key names are long: the hint gets the row's width and wraps when it must.
    m_hint->setWordWrap(true);
    m_hint->setMinimumWidth(120);
    buttons->addWidget(m_hint, 1);
    // Gives an action its button and its shortcut, both with the same effect. The action is copied
    // into the connections, as the parameters are gone by the time they fire; the text is read
    // only then.
    auto addButton = [this, buttons](const QString& label, const QKeySequence& keys, ComposeAction action) {
        auto* button = new QPushButton(label);
        // Never a default button: Return must stay a line break wherever the focus is.
        button->setAutoDefault(false);
        button->setDefault(false);
        buttons->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, action] { emit finished(text(), action); });
        auto* shortcut = new QShortcut(keys, this);
        // The keys work while the focus is on this sheet or a widget inside it, the editor
        // included, and not elsewhere in the window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, action] { emit finished(text(), action); });
        // Holds for Insert and Send but not for Escape: Ctrl+Shift+Return also gets
        // Ctrl+Shift+Enter, with the keypad modifier added.
        if (keys.count() == 1 && keys[0].key() == Qt::Key_Return) {
            // The keypad's Enter does the same.
            auto* enter = new QShortcut(QKeySequence(QKeyCombination(keys[0].keyboardModifiers() | Qt::KeypadModifier, Qt::Key_Enter)), this);
            enter->setContext(Qt::WidgetWithChildrenShortcut);
            connect(enter, &QShortcut::activated, this, [this, action] { emit finished(text(), action); });
        }
        return button;
    };
    addButton(QStringLiteral("Anuluj"), cancelKeys, ComposeAction::Cancel);
    addButton(QStringLiteral("Wstaw"), insertKeys, ComposeAction::Insert);
    QPushButton* send = addButton(QStringLiteral("Wyślij"), sendKeys, ComposeAction::Send);
    // The style sheet in paintSendInAccent() selects the button by this name, so the two must
    // change together.
    send->setObjectName(QStringLiteral("composeSend"));
    m_send = send;
    paintSendInAccent();
    layout->addLayout(buttons);

    connect(m_editor, &QPlainTextEdit::textChanged, this, &ComposeView::updateCounter);
    // The initial text was set before the connection above, so its count must be asked for here.
    updateCounter();
    m_editor->setFocus();
    // Typing goes on after the text that was handed in, not in front of it.
    m_editor->moveCursor(QTextCursor::End);
}

QString ComposeView::text() const
{
    return m_editor->toPlainText();
}

QString ComposeView::counterText(const QString& text)
{
    // Lines are counted on the UTF-8 form, characters on the QString itself.
    const auto lines = TalvoCore::Terminal::TerminalText::lineCount(text.toStdString());
    return QStringLiteral("%1 linii · %2 znaków").arg(lines).arg(graphemeCount(text));
}

void ComposeView::updateCounter()
{
    m_counter->setText(counterText(text()));
}

void ComposeView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) paintSendInAccent();
}

void ComposeView::paintSendInAccent()
{
    // Null until the constructor has made the button; a palette change that comes earlier has
    // nothing to paint.
    if (!m_send) return;
    // Explicit colours: a sheet's palette() is read once, before the sheet's
    // window hands down the theme, and would stay the default blue.
    const QPalette& p = palette();
    m_send->setStyleSheet(QStringLiteral("QPushButton#composeSend { background: %1; color: %2; border-radius: 4px; padding: 4px 14px; }")
                              .arg(p.color(QPalette::Highlight).name(), p.color(QPalette::HighlightedText).name()));
}
