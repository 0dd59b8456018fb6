#pragma once

// The one prominent button of a view ("Wyślij", "Napisz"): filled with the
// theme's accent, its text in the colour drawn on the accent. Painted from
// the palette, not a style sheet, so it follows every theme change the
// window's palette brings; disabled or unavailable, it falls back to a plain
// card.

#include "TalvoWidgets/ReachableButton.h"

class AccentButton : public ReachableButton {
    Q_OBJECT
public:
    explicit AccentButton(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
