/*
 * Shows the file tree as a flat list under a header with the project's title, the branch and two
 * buttons. FileTreeListModel answers from FileTreeModel's rows without a copy of its own, and the
 * delegate paints each row from the model's roles. Clicks and keys go back to the tree model as
 * selection and toggling, or leave the view as signals for others to act on. When the tree's rows
 * change, resetRows remembers the scroll position, and restoreScroll takes it up again once enough
 * rows have been laid out. Changes in git marks or selection only repaint, since they leave the
 * rows as they are.
 */
#include "TalvoViews/Sidebar/FileTreeView.h"

#include "TalvoViews/Sidebar/BranchWatcher.h"
#include "TalvoWidgets/FittedLabel.h"

#include "TalvoServices/NativePath.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/Sidebar/RowKeys.h"
#include "TalvoViews/Sidebar/SidebarStyle.h"
#include "TalvoWidgets/FocusRing.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoWidgets/HeaderButton.h"
#include "TalvoWidgets/PlainToolTip.h"
#include "TalvoWidgets/SlimScrollBar.h"
#include "TalvoWidgets/SymbolIcon.h"

#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace {

const QString kOpenSomethingHint = QStringLiteral("Otwórz sesję albo folder, żeby zobaczyć pliki.");
constexpr int kFileIconSide = 14;

/// A name's colour by its git state, lifted to read as text on every surface.
QColor statusColour(const TalvoCore::Themes::UIPalette& ui, const QString& status)
{
    if (status.isEmpty())
        return ThemePalette::color(ui.text);
    // Untracked and added names share one colour and deleted ones have their own; any other
    // letter, "M" included, falls to the warning colour.
    const std::string& mark = status == QLatin1String("U") || status == QLatin1String("A") ? ui.success
                              : status == QLatin1String("D")                             ? ui.error
                                                                                          : ui.warning;
    return ThemePalette::textOnSurfaces(ThemePalette::color(mark), ui);
}

// Paints one row from the model's roles. It keeps a pointer to the view's palette, so new colours
// show at the next repaint, and the palette has to outlive the delegate.
class FileRowDelegate : public QStyledItemDelegate {
public:
    FileRowDelegate(const TalvoCore::Themes::UIPalette* ui, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_ui(ui)
    {
    }

    // The same height for every row, which the list's uniform item sizes rely on.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {120, 22}; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto& ui = *m_ui;
        // Paired with the restore at the end: pen, brush, font and antialiasing change on the way
        // and must not reach the next row.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect area = option.rect;
        if (index.data(FileTreeListModel::SelectedRole).toBool()) {
            QPainterPath back;
            back.addRoundedRect(QRectF(area).adjusted(2, 0, -2, 0), 6, 6);
            painter->fillPath(back, ThemePalette::color(ui.highlight));
        }
        const bool isDir = index.data(FileTreeListModel::IsDirRole).toBool();
        const QString status = index.data(FileTreeListModel::StatusRole).toString();
        // x moves right past the chevron and icon while right moves left past the status mark; the
        // name gets what remains between them.
        int x = area.left() + FileTreeView::indentOf(index.data(FileTreeListModel::DepthRole).toInt());
        const int middle = area.center().y();

        if (isDir) {
            // The disclosure chevron, drawn rather than taken from a font.
            painter->setPen(QPen(ThemePalette::color(ui.dim), 1.5));
            QPainterPath chevron;
            if (index.data(FileTreeListModel::ExpandedRole).toBool()) {
                chevron.moveTo(x + 1.5, middle - 1.5);
                chevron.lineTo(x + 5, middle + 2);
                chevron.lineTo(x + 8.5, middle - 1.5);
            } else {
                chevron.moveTo(x + 3, middle - 3.5);
                chevron.lineTo(x + 6.5, middle);
                chevron.lineTo(x + 3, middle + 3.5);
            }
            painter->drawPath(chevron);
        }
        // Added for files as well, which have no chevron, so icons of the same depth stand in one
        // column.
        x += 10 + 5;
        // The icon: a folder in the accent colour, a file's by its kind.
        const QString name = index.data(Qt::DisplayRole).toString();
        // Drawn at the device's pixel ratio, so that the icon stays sharp on a scaled screen.
        const QPixmap icon = SymbolIcon::pixmap(isDir ? QStringLiteral("folder") : fileIconName(name), kFileIconSide,
                                                ThemePalette::color(isDir ? ui.accent : ui.muted),
                                                painter->device()->devicePixelRatio());
        painter->drawPixmap(QPointF(x, middle - kFileIconSide / 2.0), icon);
        x += kFileIconSide + 5;

        int right = area.right() - 8;
        const Fonts& fonts = fontsFor(option.font);
        // A row shows a letter or a dot, never both: an entry with a status of its own, a folder
        // too, gets the letter.
        if (!status.isEmpty()) {
            painter->setFont(fonts.letter);
            painter->setPen(statusColour(ui, status));
            const int width = painter->fontMetrics().horizontalAdvance(status);
            painter->drawText(QRect(right - width, area.top(), width, area.height()), Qt::AlignVCenter, status);
            // Keeps 5 free between name and letter: a letter 8 wide moves right by 13.
            right -= width + 5;
        } else if (index.data(FileTreeListModel::DirtyRole).toBool()) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(ThemePalette::color(ui.warning));
            painter->drawEllipse(QRectF(right - 5, middle - 2.5, 5, 5));
            // The dot's width of 5 and the same gap of 5 before the name.
            right -= 10;
        }
        painter->setFont(fonts.name);
        // Needed after the dot as well, which leaves the painter without a pen; the text would not
        // show.
        painter->setPen(statusColour(ui, status));
        // The painter's metrics: those of the font alone can be narrower than what is drawn.
        const QString shown = painter->fontMetrics().elidedText(name, Qt::ElideMiddle, std::max(0, right - x));
        painter->drawText(QRect(x, area.top(), std::max(0, right - x), area.height()), Qt::AlignVCenter, shown);
        // The keyboard's row, while the list has the focus.
        if (option.state & QStyle::State_HasFocus)
            paintFocusRing(*painter, QRectF(option.rect), 6, ThemePalette::color(ui.accent));
        painter->restore();
    }

private:
    // Both drawn fonts derive from the one base font, so they change together when the view's font
    // does.
    struct Fonts {
        explicit Fonts(const QFont& base)
            : base(base)
            , letter(sidebarFont(base, 11, true))
            , name(sidebarFont(base, 12))
        {
        }
        QFont base;
        QFont letter;
        QFont name;
    };

    const TalvoCore::Themes::UIPalette* m_ui;
    SidebarFontCache<Fonts> fontsFor;
};

} // namespace

// Goes by the text after the last dot, in lower case: "a.tar.gz" counts as "gz" and gives
// "archivebox", "README.MD" gives "doc.text". Names without a dot, with nothing after it or with
// an unknown ending, such as ".bashrc", get "doc".
QString fileIconName(const QString& fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    static const std::vector<std::pair<QString, QStringList>> table{
        {QStringLiteral("chevron.left.forwardslash.chevron.right"),
         {"swift", "py", "js", "ts", "tsx", "jsx", "rb", "go", "rs", "java", "kt", "c", "h", "cpp", "php", "sh"}},
        {QStringLiteral("doc.text"), {"md", "txt", "rtf"}},
        {QStringLiteral("curlybraces"), {"json", "xml", "yml", "yaml", "toml", "plist", "csv"}},
        {QStringLiteral("photo"), {"png", "jpg", "jpeg", "gif", "svg", "webp", "heic", "icns"}},
        {QStringLiteral("doc.richtext"), {"pdf"}},
        {QStringLiteral("archivebox"), {"zip", "gz", "tar", "dmg"}},
    };
    if (!extension.isEmpty())
        for (const auto& [symbol, extensions] : table)
            if (extensions.contains(extension))
                return symbol;
    return QStringLiteral("doc");
}

// Without a path the title is the general word for files. The home folder is shown as "~ " and its
// own name, so "/home/u" gives "~ u", whatever the project is called; the two paths are compared
// as text. Other folders take the project's name, or the folder's if there is none.
QString fileTreeTitle(const std::optional<QString>& projectName, const std::optional<QString>& projectPath,
                      const QString& homeFolder)
{
    if (!projectPath)
        return QStringLiteral("Pliki");
    if (*projectPath == homeFolder)
        return QStringLiteral("~ ") + QFileInfo(*projectPath).fileName();
    return projectName.value_or(QFileInfo(*projectPath).fileName());
}

// ---- Rows ---------------------------------------------------------------------

FileTreeListModel::FileTreeListModel(FileTreeModel* tree, QObject* parent)
    : QAbstractListModel(parent)
    , m_tree(tree)
{
}

// The list is flat and depth is just a role, so a valid parent has no children.
int FileTreeListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_tree->rows().size());
}

// Null for a row out of range, including the -1 of an invalid index, so callers can pass an
// index's row unchecked. The pointer reaches into the tree model's rows and must not be kept
// across a change of them.
const FileRow* FileTreeListModel::rowAt(int row) const
{
    const auto& rows = m_tree->rows();
    return row >= 0 && row < rows.size() ? &rows[row] : nullptr;
}

QVariant FileTreeListModel::data(const QModelIndex& index, int role) const
{
    const FileRow* row = rowAt(index.row());
    if (!row)
        return {};
    const FileEntry& entry = *row->entry;
    switch (role) {
    case Qt::DisplayRole:
        return NativePath::shown(entry.name);
    case Qt::ToolTipRole:
        return plainToolTip(NativePath::shown(entry.path));
    // The raw path, fit for use as a key; the display and tooltip roles go through
    // NativePath::shown and are for reading.
    case EntryRole:
        return entry.path;
    case DepthRole:
        return row->depth;
    case ExpandedRole:
        return m_tree->expanded().contains(entry.path);
    case StatusRole:
        // A path without a mark gives an empty string, which the delegate takes as unchanged.
        return m_tree->git().value(entry.path);
    case DirtyRole:
        return entry.isDir && m_tree->dirtyDirs().contains(entry.path);
    case SelectedRole:
        // With nothing selected the optional is empty and equals no path.
        return m_tree->selected() == entry.path;
    case IsDirRole:
        return entry.isDir;
    default:
        return {};
    }
}

// Adds the drag flag to whatever the base gives, for an invalid index too; mousePressEvent
// therefore tests the index itself.
Qt::ItemFlags FileTreeListModel::flags(const QModelIndex& index) const
{
    return QAbstractListModel::flags(index) | Qt::ItemIsDragEnabled;
}

QStringList FileTreeListModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData* FileTreeListModel::mimeData(const QModelIndexList& indexes) const
{
    // The caller takes ownership; in a drag it passes on to the QDrag.
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QModelIndex& index : indexes)
        if (const FileRow* row = rowAt(index.row()))
            urls << NativePath::url(row->entry->path);  // the link's own path, never its target
    data->setUrls(urls);
    return data;
}

// ---- List ---------------------------------------------------------------------

void FileTreeList::mousePressEvent(QMouseEvent* event)
{
    // Cleared here too, because a drag can swallow the release that would have cleared it, and the
    // next click would then be lost.
    m_dragged = false;
    m_pressed = QPersistentModelIndex();
    QListView::mousePressEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() && (index.flags() & Qt::ItemIsDragEnabled)) {
        // A persistent index goes invalid when the model is reset, so a press cannot turn into a
        // drag of whichever row took its place.
        m_pressed = index;
        m_pressedAt = event->position().toPoint();
    }
}

// Starts the drag itself once the pointer has moved far enough from the press; until then the move
// goes to the base class. The distance is the sum of both axes: 6 across and 5 down count as 11.
void FileTreeList::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed.isValid() || !(event->buttons() & Qt::LeftButton)
        || (event->position().toPoint() - m_pressedAt).manhattanLength() < QApplication::startDragDistance()) {
        QListView::mouseMoveEvent(event);
        return;
    }
    const QModelIndex index = m_pressed;
    // Forgotten before the drag begins, so that further moves cannot start a second one.
    m_pressed = QPersistentModelIndex();
    m_dragged = true;
    auto* drag = new QDrag(this);
    drag->setMimeData(model()->mimeData({index}));
    // Sent before exec, which returns only when the drag is over.
    emit dragStarted(drag->mimeData()->urls());
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void FileTreeList::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressed = QPersistentModelIndex();
    // Reads and clears the flag in one step, so just the one release is swallowed.
    if (std::exchange(m_dragged, false)) { // the end of a drag is no click on the row
        // The base handler is skipped here, and with it the return to the idle state, so the state
        // is put back by hand.
        setState(NoState);
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

// ---- View ---------------------------------------------------------------------

FileTreeView::FileTreeView(FileTreeModel* tree, QWidget* parent)
    : QWidget(parent)
    , m_tree(tree)
    , m_rows(new FileTreeListModel(tree, this))
{
    // Gives the palette a value before the delegate gets its address and before setColors, at the
    // end, styles the widgets with it.
    m_ui = TalvoCore::Themes::BuiltinThemes::all().front().ui;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 0, 8, 4);
    header->setSpacing(6);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_branch = new FittedLabel(3, this);
    m_hidden = new HeaderButton(QStringLiteral("eye.slash"), QString(), this);
    m_refresh = new HeaderButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Odśwież"), this);
    header->addWidget(m_title);
    header->addWidget(m_branch);
    header->addStretch(1);
    header->addWidget(m_hidden);
    header->addWidget(m_refresh);
    column->addLayout(header);

    m_hint = new QLabel(kOpenSomethingHint, this);
    m_hint->setWordWrap(true);
    m_hint->setContentsMargins(8, 8, 8, 8);
    column->addWidget(m_hint);

    m_list = new FileTreeList(this);
    m_list->setAccessibleName(QStringLiteral("Pliki"));
    m_list->setModel(m_rows);
    m_list->setVerticalScrollBar(new SlimScrollBar(Qt::Vertical, m_list));
    // Gets the address of m_ui, not a copy, which is why setColors needs only to repaint the list.
    m_list->setItemDelegate(new FileRowDelegate(&m_ui, m_list));
    m_list->setUniformItemSizes(true);
    // Thousands of rows are laid out a few hundred per turn, the visible ones first.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(250);
    m_list->setFrameShape(QFrame::NoFrame);
    // The list's own selection is off; the highlighted row comes from the tree model through
    // SelectedRole and so survives a reset of the rows.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    m_list->setDefaultDropAction(Qt::CopyAction);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(m_list, 1);

    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { clickRow(index.row()); });
    connect(m_list, &QListView::doubleClicked, this,
            [this](const QModelIndex& index) { doubleClickRow(index.row()); });
    // Shared by mouse and keyboard. Over empty space the row is -1, rowAt gives null and no menu
    // opens.
    const auto openMenu = [this](int rowIndex, const QPoint& point) {
        const FileRow* row = m_rows->rowAt(rowIndex);
        if (!row)
            return;
        QMenu* menu = menuFor(*row->entry, this);
        // popup returns at once, so the menu cannot be deleted here and has to delete itself when
        // it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list->viewport()->mapToGlobal(point));
    };
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this, openMenu](const QPoint& point) { openMenu(m_list->indexAt(point).row(), point); });
    // Keys run the same handlers as the mouse, so both ways of using a row stay alike.
    RowKeys::install(m_list, [this](int row) { clickRow(row); }, openMenu);
    connect(m_hidden, &HeaderButton::clicked, this, [this] { m_tree->setShowHidden(!m_tree->showHidden()); });
    connect(m_refresh, &HeaderButton::clicked, m_tree, &FileTreeModel::reload);

    connect(tree, &FileTreeModel::rowsChanged, this, &FileTreeView::resetRows);
    // Each batch of rows laid out widens the range, and that is the moment to try the remembered
    // place again.
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, &FileTreeView::restoreScroll);
    // The user's own scrolling wins over a place still waiting for its rows.
    connect(m_list->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_pendingScroll.reset(); });
    const auto repaint = [this] { m_list->viewport()->update(); };
    connect(tree, &FileTreeModel::gitChanged, this, repaint);
    connect(tree, &FileTreeModel::selectedChanged, this, repaint);
    connect(tree, &FileTreeModel::branchChanged, this, &FileTreeView::refreshHeader);
    connect(tree, &FileTreeModel::showHiddenChanged, this, &FileTreeView::refreshHeader);
    // Comes last because it styles the labels and buttons and refreshes the header, which must all
    // exist by then.
    setColors(m_ui);
}

// Changes the header and hint only; the listed folder is the tree model's root and is set there.
void FileTreeView::setProject(const std::optional<QString>& name, const std::optional<QString>& path)
{
    m_projectName = name;
    m_projectPath = path;
    refreshHeader();
}

void FileTreeView::setColors(const TalvoCore::Themes::UIPalette& ui)
{
    // Assigned in place, since the delegate holds this member's address.
    m_ui = ui;
    styleLabel(m_title, ThemePalette::color(ui.muted), 11, true);
    styleLabel(m_branch, ThemePalette::dimText(ui), 11, false);
    styleLabel(m_hint, ThemePalette::dimText(ui), 12, false);
    m_hidden->setPalette(ui);
    m_refresh->setPalette(ui);
    refreshHeader();
    m_list->viewport()->update();
}

// Takes null to go without a watcher. The old one is disconnected first, or its changes would go
// on refreshing this header.
void FileTreeView::setBranchSource(BranchWatcher* branch)
{
    if (m_branchSource)
        disconnect(m_branchSource, nullptr, this, nullptr);
    m_branchSource = branch;
    if (branch)
        connect(branch, &BranchWatcher::branchChanged, this, &FileTreeView::refreshHeader);
    refreshHeader();
}

// Asks isHidden rather than isVisible, so the answer does not depend on whether the window is on
// screen. The first two characters of the label's full text are left off.
QString FileTreeView::branchText() const { return m_branch->isHidden() ? QString() : m_branch->fullText().mid(2); }

// Rebuilds title, branch, eye button and hint from the present state, so it can be called at any
// time after construction and in any order with the setters.
void FileTreeView::refreshHeader()
{
    m_title->setText(titleText());
    showBranch(m_branch, m_branchSource, m_tree->branch());
    const bool shown = m_tree->showHidden();
    m_hidden->setSymbol(shown ? QStringLiteral("eye") : QStringLiteral("eye.slash"));
    m_hidden->setToolTip(shown ? QStringLiteral("Ukryj pliki z kropką") : QStringLiteral("Pokaż ukryte pliki"));
    refreshHint();
}

void FileTreeView::refreshHint()
{
    // An empty list under a project's name would look like a listing that
    // never came: say what is there once the top folder has been read.
    const std::optional<QString>& root = m_tree->root();
    // A root that is still being read, even for a second time, does not count as listed, so the
    // hint never calls a folder empty too early.
    const bool listed = root && m_tree->children().contains(*root) && !m_tree->loading().contains(*root);
    if (!m_projectPath) {
        m_hint->setText(kOpenSomethingHint);
        m_hint->setVisible(true);
    } else if (listed && m_tree->rows().isEmpty()) {
        m_hint->setText(m_tree->showHidden() ? QStringLiteral("Ten folder jest pusty.")
                                             : QStringLiteral("Nie ma tu plików do pokazania (pliki z kropką są ukryte)."));
        m_hint->setVisible(true);
    } else {
        m_hint->setVisible(false);
    }
}

// Upper case is applied to the finished title, so a project "src" reads "SRC".
QString FileTreeView::titleText() const
{
    return fileTreeTitle(m_projectName, m_projectPath, QString::fromStdString(TalvoCore::Support::homeFolder()))
        .toUpper();
}

QString FileTreeView::hintText() const { return m_hint->text(); }
bool FileTreeView::hintShown() const { return !m_hint->isHidden(); }

void FileTreeView::resetRows()
{
    // Rows are identified by path: the list keeps its place across a reset.
    // The rows are laid out over several turns, the scroll range shrinks and
    // grows back meanwhile, and the place is taken again once it is there.
    if (!m_pendingScroll)
        m_pendingScroll = m_list->verticalScrollBar()->value();
    // Drops the view's indexes into the old rows; the position has to be read before this, as the
    // scroll range collapses with it.
    m_rows->reset();
    refreshHint();
}

void FileTreeView::restoreScroll()
{
    QScrollBar* bar = m_list->verticalScrollBar();
    // Setting the value too early would clamp it to the present maximum, so the place waits for
    // the next change of range.
    if (!m_pendingScroll || bar->maximum() < *m_pendingScroll)
        return;
    // The pending place is cleared before setValue runs, so whatever that sets off finds nothing
    // left to restore.
    bar->setValue(*std::exchange(m_pendingScroll, std::nullopt));
}

// Selects the row, then opens or closes a folder, or asks for a file to be shown in a pane. A row
// that is gone by now is ignored.
void FileTreeView::clickRow(int row)
{
    const FileRow* item = m_rows->rowAt(row);
    if (!item)
        return;
    const FileEntry entry = *item->entry;  // toggling replaces the rows
    m_tree->setSelected(entry.path);
    if (entry.isDir)
        m_tree->toggle(entry.path);
    else
        emit openInPaneRequested(entry.path);
}

// The first click of the pair has already gone through clickRow, so a folder needs nothing more
// and just files are passed on.
void FileTreeView::doubleClickRow(int row)
{
    const FileRow* item = m_rows->rowAt(row);
    if (item && !item->entry->isDir)
        emit openRequested(item->entry->path);
}

// Builds the menu without showing it; the parent owns it unless the caller has it deleted earlier.
// Files get the preview and open actions, folders the terminal one, and both get the path and file
// manager actions.
QMenu* FileTreeView::menuFor(const FileEntry& entry, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // Copied, because entry may point into a listing that is replaced while the menu is open.
    const QString path = entry.path;
    QPointer<FileTreeView> self(this);
    // Ties an action to one of the view's signals, given as a member pointer, and sends it with
    // the copied path. The view is held through a QPointer, so an action chosen after the view has
    // gone does nothing.
    const auto add = [menu, self, path](const QString& text, void (FileTreeView::*request)(const QString&)) {
        menu->addAction(text, menu, [self, request, path] {
            if (self)
                emit(self->*request)(path);
        });
    };
    if (!entry.isDir) {
        add(QStringLiteral("Podgląd w panelu"), &FileTreeView::openInPaneRequested);
        add(QStringLiteral("Podgląd"), &FileTreeView::previewRequested);
        add(QStringLiteral("Otwórz"), &FileTreeView::openRequested);
    }
    add(QStringLiteral("Wstaw ścieżkę do aktywnego panelu"), &FileTreeView::insertPathRequested);
    add(QStringLiteral("Kopiuj ścieżkę"), &FileTreeView::copyPathRequested);
    menu->addSeparator();
    add(QStringLiteral("Pokaż w menedżerze plików"), &FileTreeView::revealRequested);
    if (entry.isDir)
        add(QStringLiteral("Terminal w tym folderze"), &FileTreeView::terminalRequested);
    return menu;
}
