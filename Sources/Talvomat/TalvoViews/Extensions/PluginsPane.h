#pragma once

// The "Wtyczki" tab: on the left the filter switch with catalogue-wide
// counts and the list of at most 300 matching plugins, on the right the
// selected plugin's detail or a hint.
//
// The list is a model/view list over the model's kept positions (no widget
// per row), so a keystroke over thousands of plugins costs one reset of at
// most 300 rows. Rows that come into view queue their descriptions for
// translation (computed on reset, scroll and resize, never while painting).
// The selection lives in the model: it survives filtering (the detail stays,
// only the highlight goes) and comes back when the row is visible again.

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <cstddef>
#include <vector>

class BusySpinner;
class ExtensionsModel;
class PluginDetail;
class QLabel;
class QListView;
class QStackedWidget;
class SegmentedControl;

/// At most the first 300 visible plugins, as rows.
class PluginListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 300;
    enum Role { PluginIndexRole = Qt::UserRole + 1 };

    explicit PluginListModel(ExtensionsModel* model, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    /// The catalogue position of a row.
    std::size_t position(int row) const { return m_rows[std::size_t(row)]; }
    /// The row of a plugin id, or -1.
    int rowOf(const std::string& id) const;

private:
    void refill();
    ExtensionsModel* m_model;
    std::vector<std::size_t> m_rows;
};

/// Paints a row: name, badge, spinner, install count; the description below.
class PluginRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    PluginRowDelegate(ExtensionsModel* model, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ExtensionsModel* m_model;
};

class PluginsPane : public QWidget {
    Q_OBJECT
public:
    explicit PluginsPane(ExtensionsModel* model, QWidget* parent = nullptr);

    QListView* list() const { return m_list; }
    PluginListModel* listModel() const { return m_rows; }
    PluginDetail* detail() const { return m_detail; }
    SegmentedControl* filter() const { return m_filter; }
    QLabel* note() const { return m_note; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateCounts();
    void updateListState();
    void updateNote();
    void restoreSelection();
    void queueVisibleRows();
    void showDetail();
    void selectionChanged();

    ExtensionsModel* m_model;
    PluginListModel* m_rows;
    SegmentedControl* m_filter;
    QStackedWidget* m_leftStack;
    QListView* m_list;
    QLabel* m_note;
    QStackedWidget* m_rightStack;
    PluginDetail* m_detail;
    bool m_restoring = false;
};
