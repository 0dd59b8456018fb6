#pragma once

// The updater's small "Aktualizacja" panel during a download: a line of text
// over a busy bar, centred on the screen, shown without taking the focus and
// without a cancel control.

#include <QWidget>

class ProgressWindow : public QWidget {
    Q_OBJECT
public:
    explicit ProgressWindow(const QString& text, QWidget* parent = nullptr);
};
