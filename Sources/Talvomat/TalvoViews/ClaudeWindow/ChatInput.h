#pragma once

// The chat's input field: Return sends, Shift+Return starts a new line; it
// grows from one to eight lines and scrolls beyond that.

#include <QPlainTextEdit>

class ChatInput : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ChatInput(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateLines();
    int heightForLines(int lines) const;
    int m_lines = 1;
};
