#pragma once

// The long-message composer: a plain-text editor in which Return is a line
// break, with a line and character counter, and three ways out: "Anuluj"
// (Escape; the text is kept for the next opening), "Wstaw" (Ctrl+Shift+Return,
// paste without Enter) and "Wyślij" (Ctrl+Return). It only reports how it
// was closed; the opener pastes and ends the sheet.

#include "TalvoServices/CommandSheets.h"

#include <QString>
#include <QWidget>

class QLabel;
class Preferences;
class QPlainTextEdit;
class QPushButton;

class ComposeView : public QWidget, public ComposerSheet {
    Q_OBJECT
public:
    /// The editor takes the terminal's font size from `preferences`.
    ComposeView(const QString& text, const QString& target, const Preferences& preferences, QWidget* parent = nullptr);

    QString text() const override;
    QWidget* sheetView() override { return this; }
    QPlainTextEdit* editor() const { return m_editor; }
    QLabel* counter() const { return m_counter; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* hint() const { return m_hint; }

    /// "N linii · M znaków": lines as the terminal counts them, characters as graphemes.
    static QString counterText(const QString& text);

signals:
    /// Once per button or key, with the text as it stands (not trimmed, maybe empty).
    void finished(const QString& text, ComposeAction action);

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateCounter();
    /// The send button in the accent of the palette in force now.
    void paintSendInAccent();

    QLabel* m_title = nullptr;
    QLabel* m_counter = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_send = nullptr;
};
