#pragma once

// A push button that stays a Tab stop while it cannot act: keyboard and
// screen-reader users still reach it and learn that it is there and why it
// does nothing ("Wyślij" with nothing typed). Unavailable, it is drawn as
// the style draws a disabled button, a screen reader is told it is
// unavailable, and neither a click nor a key presses it. For Qt it stays
// enabled: a disabled widget never takes the focus.

#include <QPushButton>

class ReachableButton : public QPushButton {
    Q_OBJECT
public:
    explicit ReachableButton(const QString& text, QWidget* parent = nullptr);

    bool isAvailable() const { return m_available; }
    void setAvailable(bool available);

protected:
    void initStyleOption(QStyleOptionButton* option) const override;
    bool hitButton(const QPoint& position) const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_available = true;
};
