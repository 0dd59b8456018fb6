#pragma once

// The keys of the sidebar's file and change lists, whose rows otherwise only
// answer the mouse: Enter or Return does what a click on the current row
// does, the context-menu key or Shift+F10 opens its menu under it. The arrows
// are the list view's own.

#include <QObject>
#include <QPoint>

#include <functional>

class QListView;

class RowKeys : public QObject {
    Q_OBJECT
public:
    using Open = std::function<void(int row)>;
    using Menu = std::function<void(int row, const QPoint& viewportPosition)>;

    /// Watches `list`'s keys; owned by the list.
    static void install(QListView* list, Open open, Menu menu);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RowKeys(QListView* list, Open open, Menu menu);

    QListView* m_list;
    Open m_open;
    Menu m_menu;
};
