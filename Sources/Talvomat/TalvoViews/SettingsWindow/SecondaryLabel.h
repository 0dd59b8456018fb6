#pragma once

// Help and note text of the settings window: 11.5 px, wrapping over as many
// lines as it needs, plain text, in the window's text colour toned down. The
// tone follows the window's palette when the theme changes.

#include <QLabel>

class SecondaryLabel : public QLabel {
    Q_OBJECT
public:
    explicit SecondaryLabel(const QString& text = QString(), QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void followPalette();
};
