#pragma once

// The pane's answer to Claude Code's folder-trust question, "Ufam temu
// folderowi". It takes the keyboard where the pane's terminal would have it
// (see TerminalPaneView), and while it has it, Enter, Return and Space press
// it and its text ends in "↵": the arrow shows only where Enter does what the
// button does, never over Claude Code's own highlighted "No, exit". Escape
// and every other key are the pane's to hand back to the terminal. Its focus
// ring shows whenever it has the keyboard, however it came to have it.

#include <QPushButton>

class QKeyEvent;

class TrustButton : public QPushButton {
    Q_OBJECT
public:
    explicit TrustButton(QWidget* parent = nullptr);

    /// The button's text: with the arrow when Enter presses it.
    static QString label(bool enterPresses);

signals:
    /// Escape: the keyboard goes back to the terminal, not to come back by itself.
    void dismissed();
    /// A key that is not the button's, typed at the question: the terminal's.
    void keyPassedOn(QKeyEvent* event);
    /// The text changed its width (the arrow came or went).
    void widthChanged();

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
