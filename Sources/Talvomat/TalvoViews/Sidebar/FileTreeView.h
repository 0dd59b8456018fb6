#pragma once

// The files tab: a header with the folder's title, branch, hidden-files and
// refresh buttons, a hint without a project, and the tree's rows in a list
// view (one painted row each, so thousands of rows stay cheap).

#include "TalvoViews/Sidebar/FileTreeModel.h"
#include "TalvoCore/Themes/UIPalette.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QUrl>
#include <QWidget>

class BranchWatcher;
class FittedLabel;
class QLabel;
class QMenu;
class HeaderButton;

/// The symbol name of a file's icon, by its lower-cased last extension.
QString fileIconName(const QString& fileName);

/// The header title before upper-casing: "Pliki", "~ name" at the home folder, else the project's name.
QString fileTreeTitle(const std::optional<QString>& projectName, const std::optional<QString>& projectPath,
                      const QString& homeFolder);

class FileTreeListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { EntryRole = Qt::UserRole + 1, DepthRole, ExpandedRole, StatusRole, DirtyRole, SelectedRole, IsDirRole };

    explicit FileTreeListModel(FileTreeModel* tree, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    const FileRow* rowAt(int row) const;
    /// The tree's rows changed as a whole.
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    FileTreeModel* m_tree;
};

/// The tree's list. Its drag starts from the row under the press: the tree
/// selects nothing (a click opens a row), and Qt's own drag carries only the
/// selected rows, so a file dragged towards a pane carried nothing.
class FileTreeList : public QListView {
    Q_OBJECT

public:
    using QListView::QListView;

signals:
    /// A drag of these files begins (before it runs).
    void dragStarted(const QList<QUrl>& urls);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPersistentModelIndex m_pressed;
    QPoint m_pressedAt;
    bool m_dragged = false;
};

class FileTreeView : public QWidget {
    Q_OBJECT

public:
    explicit FileTreeView(FileTreeModel* tree, QWidget* parent = nullptr);

    void setProject(const std::optional<QString>& name, const std::optional<QString>& path);
    /// Where the branch label reads the current branch (see ChangesView).
    void setBranchSource(BranchWatcher* branch);
    /// The branch as shown, whole (also when the label cuts it).
    QString branchText() const;
    void setColors(const TalvoCore::Themes::UIPalette& ui);

    QString titleText() const;
    QString hintText() const;
    bool hintShown() const;
    QListView* list() const { return m_list; }
    HeaderButton* hiddenButton() const { return m_hidden; }
    /// The context menu of one row (the caller owns it).
    QMenu* menuFor(const FileEntry& entry, QWidget* parent);
    /// The row's left padding: 14 per level plus 6.
    static int indentOf(int depth) { return 14 * depth + 6; }

    void clickRow(int row);
    void doubleClickRow(int row);

signals:
    // What the rows and their menus ask of the rest of the application.
    void openInPaneRequested(const QString& path);
    void previewRequested(const QString& path);
    /// Opens with the default application (asking first for programs).
    void openRequested(const QString& path);
    void insertPathRequested(const QString& path);
    void copyPathRequested(const QString& path);
    /// Shows the item selected in the file manager; never opens it.
    void revealRequested(const QString& path);
    void terminalRequested(const QString& folder);

private:
    void refreshHeader();
    void refreshHint();
    void resetRows();
    void restoreScroll();

    FileTreeModel* m_tree;
    FileTreeListModel* m_rows;
    std::optional<QString> m_projectName;
    std::optional<QString> m_projectPath;
    TalvoCore::Themes::UIPalette m_ui;
    QLabel* m_title;
    FittedLabel* m_branch;
    BranchWatcher* m_branchSource = nullptr;
    HeaderButton* m_hidden;
    HeaderButton* m_refresh;
    QLabel* m_hint;
    FileTreeList* m_list;
    /// The scroll position to return to once the rows reach it again.
    std::optional<int> m_pendingScroll;
};
