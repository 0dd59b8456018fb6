#pragma once

// The changes tab: a header with the count, the line totals, the branch and
// a refresh button, one message by state, and one painted row per changed
// file in a list view.

#include "TalvoViews/Sidebar/ChangesModel.h"
#include "TalvoCore/Themes/UIPalette.h"

#include <QAbstractListModel>
#include <QListView>
#include <QWidget>

#include <functional>

class BranchWatcher;
class FittedLabel;
class QLabel;
class QMenu;
class QToolButton;

/// "1 plik", "3 pliki", "5 plików"; "Bez zmian" for none.
QString changesCountText(std::size_t count);

/// The message under the header, or an empty text for none.
QString changesMessage(bool hasProject, const TalvoCore::Git::GitSnapshot& snapshot, bool loading);

class ChangesListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { PathRole = Qt::UserRole + 1, StatusRole, FolderRole, AddedRole, RemovedRole };

    explicit ChangesListModel(ChangesModel* changes, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const TalvoCore::Git::ChangedFile* fileAt(int row) const;
    /// The snapshot changed as a whole.
    void reset();

private:
    /// What a row shows, as Qt text, made once per snapshot rather than at every paint.
    struct Row {
        QString name;
        QString folder;
        QString relative;
        QString status;
    };

    void fillTexts();

    ChangesModel* m_changes;
    QVector<Row> m_texts;
};

class ChangesView : public QWidget {
    Q_OBJECT

public:
    explicit ChangesView(ChangesModel* changes, QWidget* parent = nullptr);

    void setHasProject(bool hasProject);
    /// Where the branch label reads the current branch (HEAD as it is now);
    /// without one, or without a HEAD found, the last listing's branch.
    void setBranchSource(BranchWatcher* branch);
    void setColors(const TalvoCore::Themes::UIPalette& ui);

    QString countText() const;
    QString totalsText() const;
    QString branchText() const;
    QString messageText() const;
    QListView* list() const { return m_list; }
    QMenu* menuFor(const TalvoCore::Git::ChangedFile& file, QWidget* parent);
    void clickRow(int row);

signals:
    // What the rows and their menus ask of the rest of the application.
    void diffRequested(const QString& path);
    void openInPaneRequested(const QString& path);
    /// Shows the file selected in the file manager; never opens it.
    void revealRequested(const QString& path);
    void insertPathRequested(const QString& path);
    /// Asks, discards and calls `done` after a confirmed discard (also a failed one).
    void restoreRequested(const TalvoCore::Git::ChangedFile& file, const std::function<void()>& done);

private:
    void refresh();

    ChangesModel* m_changes;
    ChangesListModel* m_rows;
    bool m_hasProject = false;
    TalvoCore::Themes::UIPalette m_ui;
    QLabel* m_count;
    QLabel* m_added;
    QLabel* m_removed;
    FittedLabel* m_branch;
    BranchWatcher* m_branchSource = nullptr;
    QToolButton* m_refresh;
    QLabel* m_message;
    QListView* m_list;
};
