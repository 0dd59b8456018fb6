#pragma once

// The palette's floating panel: 600 × 380, a search field over the ranked
// list. It is a Qt::Popup of the main window: on Wayland only a popup can be
// placed relative to its parent, a click outside closes it, and it takes no
// activation from the main window, so a menu command run after the pick
// still finds the focused terminal as the focus widget.
//
// Keys act in the search field: typing ranks again and highlights the first
// row, Up/Down move the highlight (clamped), Return picks the highlighted row,
// Esc closes. One click on a row picks it. The panel closes itself before it
// reports a pick; the application going inactive closes it too.

#include "Themes/Theme.h"

#include <QWidget>

class PaletteListModel;
class PaletteModel;
class QLabel;
class QLineEdit;
class QListView;

class PalettePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 380;

    /// `parent` is the window the panel opens over, or nullptr. The panel owns `model`.
    PalettePanel(PaletteModel* model, const TalvoCore::Themes::Theme& theme, QWidget* parent = nullptr);

    PaletteModel* model() const { return m_model; }
    QLineEdit* searchField() const { return m_field; }
    QListView* list() const { return m_list; }
    QLabel* emptyLabel() const { return m_empty; }

    /// Shows the panel over `window` (70 px below its top edge, centred), else centred on the screen.
    void open(QWidget* window);
    /// Where the panel's top-left corner goes for `window`, in global coordinates.
    static QPoint placement(QWidget* window, const QRect& screen);

signals:
    /// Emitted after the panel has closed, with the picked item's index in model()->items().
    void picked(int itemIndex);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void pickRow(int row);
    void refreshEmpty();
    void announceSelection(int row);

    PaletteModel* m_model;
    TalvoCore::Themes::UIPalette m_ui;
    PaletteListModel* m_listModel = nullptr;
    QLineEdit* m_field = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_empty = nullptr;
};
