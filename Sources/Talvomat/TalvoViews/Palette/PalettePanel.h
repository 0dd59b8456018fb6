#pragma once

// The palette's floating panel: 600 × 380, a search field over the ranked
// list. Over a shown window it is a child widget of that window, drawn over
// its contents: a separate popup window needs a keyboard grab, which a
// Wayland compositor may refuse (the panel then never showed), and a
// program cannot place its own windows there. Over a hidden window, or
// none, it is a frameless window of its own, centred.
//
// Keys act in the search field: typing ranks again and highlights the first
// row, Up/Down move the highlight (clamped), Return picks the highlighted row,
// Esc closes. One click on a row picks it. A click anywhere else, the focus
// moving out of the panel (another window of the program, a click into the
// window's terminals) and the application going inactive close it. Closing
// gives the focus back to the widget that had it before, so a menu command
// run after the pick finds the focused terminal as it was. The panel closes
// itself before it reports a pick.

#include "TalvoCore/Themes/Theme.h"

#include <QPointer>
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

    /// Shows the panel over `window` (70 px below its frame's top edge, centred), else centred on the screen.
    void open(QWidget* window);
    /// Where the panel's top-left corner goes for `window`, in global coordinates.
    static QPoint placement(QWidget* window, const QRect& screen);
    /// The same place inside `window`'s client area, kept within it.
    static QPoint placementInside(QWidget* window);
    /// True when the panel is drawn inside the window it opened over.
    bool isOverlay() const { return !isWindow(); }

signals:
    /// Emitted after the panel has closed, with the picked item's index in model()->items().
    void picked(int itemIndex);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void pickRow(int row);
    void refreshEmpty();
    void closeUnlessInside(QWidget* widget);
    void announceSelection(int row);

    PaletteModel* m_model;
    TalvoCore::Themes::UIPalette m_ui;
    PaletteListModel* m_listModel = nullptr;
    QLineEdit* m_field = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QPointer<QWidget> m_focusBefore;
    bool m_watching = false;
};
