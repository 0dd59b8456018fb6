#pragma once

// The palette's list: a list model over the filtered rows of a PaletteModel
// and the delegate that paints a row (the kind's symbol, the title, the
// subtitle, a key cap), the highlighted one on a rounded `highlight` fill.

#include "TalvoCore/Themes/UIPalette.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>

class PaletteModel;
struct PaletteItem;

class PaletteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit PaletteListModel(PaletteModel* model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    PaletteModel* palette() const { return m_model; }
    /// A row's description for a screen reader: its kind, subtitle and shortcut in words.
    static QString spokenDetails(const PaletteItem& item);

private:
    QPointer<PaletteModel> m_model;
};

class PaletteRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 30;

    PaletteRowDelegate(PaletteModel* model, const TalvoCore::Themes::UIPalette& ui, QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QPointer<PaletteModel> m_model;
    TalvoCore::Themes::UIPalette m_ui;
};
