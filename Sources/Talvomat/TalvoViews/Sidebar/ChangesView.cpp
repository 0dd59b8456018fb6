/*
 * Shows the snapshot held by ChangesModel as a header, a message and a list, and turns clicks,
 * keys and menu choices into signals. When the snapshot changes, ChangesListModel rebuilds its row
 * texts, ChangeRowDelegate paints them by role, and refresh() sets the header and message again.
 * Changes in loading, colours, project or branch source go through refresh() too, so it is the one
 * place that decides what is visible. The delegate reads colours through a pointer to the view's
 * own palette. Opening, inserting and discarding files are left to whoever is connected to the
 * signals.
 */
#include "TalvoViews/Sidebar/ChangesView.h"

#include "TalvoServices/NativePath.h"
#include "TalvoViews/Sidebar/BranchWatcher.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/Sidebar/RowKeys.h"
#include "TalvoViews/Sidebar/SidebarStyle.h"
#include "TalvoWidgets/AccessibleNames.h"
#include "TalvoWidgets/FocusRing.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoWidgets/FittedLabel.h"
#include "TalvoWidgets/PlainToolTip.h"
#include "TalvoWidgets/SlimScrollBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QFontDatabase>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

using TalvoCore::Git::ChangedFile;
using TalvoCore::Git::GitSnapshot;

namespace {

// The real minus sign, shared by the row counts and the header total so both look alike.
const QString kMinus = QStringLiteral("\u2212");

// U and A share the success colour and D takes the error colour; every other status falls through
// to the warning colour.
QColor letterColour(const TalvoCore::Themes::UIPalette& ui, const QString& status)
{
    if (status == QLatin1String("U") || status == QLatin1String("A"))
        return ThemePalette::textOnSurfaces(ThemePalette::color(ui.success), ui);
    if (status == QLatin1String("D"))
        return ThemePalette::textOnSurfaces(ThemePalette::color(ui.error), ui);
    return ThemePalette::textOnSurfaces(ThemePalette::color(ui.warning), ui);
}

class ChangeRowDelegate : public QStyledItemDelegate {
public:
    ChangeRowDelegate(const TalvoCore::Themes::UIPalette* ui, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_ui(ui)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // A file at the top of the repository has no folder line, so its row is 22 px high instead
        // of 34. paint() splits the height by the same test on FolderRole, so the two must change
        // together.
        return {120, index.data(ChangesListModel::FolderRole).toString().isEmpty() ? 22 : 34};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto& ui = *m_ui;
        const Fonts& fonts = fontsFor(option.font);
        painter->save();
        const QRect area = option.rect.adjusted(8, 3, -8, -3);
        const QString status = index.data(ChangesListModel::StatusRole).toString();
        const QFont& mono = fonts.mono;
        painter->setFont(fonts.letter);
        painter->setPen(letterColour(ui, status));
        painter->drawText(QRect(area.left(), area.top(), 12, area.height()), Qt::AlignCenter, status);

        // The counts at the right edge first, so the name knows its room.
        int right = area.right();
        // An invalid variant means the listing gave no number, which is not the same as 0: no
        // added count draws "bin", while a count of 0 draws nothing.
        const QVariant added = index.data(ChangesListModel::AddedRole);
        const QVariant removed = index.data(ChangesListModel::RemovedRole);
        // Measured with the painter's metrics: those of the font alone can be
        // a few pixels narrower than what is drawn, and the text would be cut.
        const auto drawRight = [&](const QString& text, const QColor& colour, const QFont& font) {
            // The font must be set before the width is measured, as the metrics come from the
            // painter. Each call then moves `right` past its text and a 6 px gap, so the next one
            // lands to the left. Removed is drawn before added, and the row therefore reads "+12
            // −3".
            painter->setFont(font);
            painter->setPen(colour);
            const int width = painter->fontMetrics().horizontalAdvance(text);
            painter->drawText(QRect(right - width, area.top(), width, area.height()), Qt::AlignVCenter, text);
            right -= width + 6;
        };
        if (!added.isValid())
            drawRight(QStringLiteral("bin"), ThemePalette::dimText(ui), fonts.small);
        if (removed.isValid() && removed.toInt() > 0)
            drawRight(kMinus + QString::number(removed.toInt()), ThemePalette::textOnSurfaces(ThemePalette::color(ui.error), ui), mono);
        if (added.isValid() && added.toInt() > 0)
            drawRight(QStringLiteral("+") + QString::number(added.toInt()), ThemePalette::textOnSurfaces(ThemePalette::color(ui.success), ui), mono);

        // The name starts after the 12 px status letter and a 6 px gap. In a very narrow list the
        // counts can use up the room, so the width is held at 0 rather than going negative.
        const int left = area.left() + 12 + 6;
        const int width = std::max(0, right - 4 - left);
        const QString folder = index.data(ChangesListModel::FolderRole).toString();
        const bool deleted = status == QLatin1String("D");
        painter->setFont(deleted ? fonts.struck : fonts.name);
        painter->setPen(deleted ? ThemePalette::textOnSurfaces(ThemePalette::color(ui.muted), ui) : ThemePalette::color(ui.text));
        // With a folder the row is 34 px and the area 28 px after the margins: the name gets 28 /
        // 2 + 1 = 15 px and the folder the 13 px below. Without one the name is centred in the
        // full height.
        const QRect nameRect(left, area.top(), width, folder.isEmpty() ? area.height() : area.height() / 2 + 1);
        painter->drawText(nameRect, Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
        if (!folder.isEmpty()) {
            painter->setFont(fonts.small);
            painter->setPen(ThemePalette::dimText(ui));
            // Cut at the left, unlike the name, so the folder nearest to the file stays readable.
            painter->drawText(QRect(left, nameRect.bottom(), width, area.bottom() - nameRect.bottom()),
                              Qt::AlignVCenter, painter->fontMetrics().elidedText(folder, Qt::ElideLeft, width));
        }
        // The keyboard's row, while the list has the focus.
        if (option.state & QStyle::State_HasFocus)
            paintFocusRing(*painter, QRectF(option.rect), 6, ThemePalette::color(ui.accent));
        painter->restore();
    }

private:
    // The fonts derived from one base font, kept by fontsFor so that they need not be built for
    // every row. `letter` is made from the member `mono`, so `mono` must stay declared before it:
    // members are initialised in the order of declaration.
    struct Fonts {
        explicit Fonts(const QFont& base)
            : base(base)
            , mono(sidebarFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), 11))
            , letter(sidebarFont(mono, 11, true))
            , small(sidebarFont(base, 11))
            , name(sidebarFont(base, 12))
            , struck(sidebarFont(base, 12, false, true))
        {
        }
        QFont base;
        QFont mono;
        QFont letter;
        QFont small;
        QFont name;
        QFont struck;
    };

    // Points at ChangesView::m_ui and is not owned. setColors() overwrites that palette in place,
    // so the next paint has the new colours without a new delegate.
    const TalvoCore::Themes::UIPalette* m_ui;
    SidebarFontCache<Fonts> fontsFor;
};

} // namespace

// Picks the Polish plural form. Exactly 1 gives "plik"; a last digit of 2 to 4 gives "pliki"
// unless the number ends in 12 to 14; the rest give "plików". So 22 is "22 pliki", but 12 is "12
// plików" and 21 is "21 plików".
QString changesCountText(std::size_t count)
{
    if (count == 0)
        return QStringLiteral("Bez zmian");
    const std::size_t last = count % 10;
    const std::size_t lastTwo = count % 100;
    QString noun;
    if (count == 1)
        noun = QStringLiteral("plik");
    else if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        noun = QStringLiteral("pliki");
    else
        noun = QStringLiteral("plików");
    return QString::number(count) + QLatin1Char(' ') + noun;
}

// The order of the tests is the priority: a missing project hides everything else, and a failure
// is told before the snapshot's root or files are looked at.
QString changesMessage(bool hasProject, const GitSnapshot& snapshot, bool loading)
{
    if (!hasProject)
        return QStringLiteral("Otwórz sesję albo folder, żeby zobaczyć zmiany.");
    if (snapshot.failure)
        return QString::fromStdString(*snapshot.failure);
    if (snapshot.root)
        return snapshot.files.empty() ? QStringLiteral("Wszystko zapisane w ostatnim commicie.") : QString();
    // No root during a load may only mean that the answer is not in yet, so nothing is claimed
    // about the folder.
    if (loading)
        return {};
    return QStringLiteral("Ten folder nie jest repozytorium git — zmian nie da się śledzić. Uruchom w nim "
                          "„git init”, żeby je widzieć.");
}

ChangesListModel::ChangesListModel(ChangesModel* changes, QObject* parent)
    : QAbstractListModel(parent)
    , m_changes(changes)
{
    // Filled here as well as in reset(), because the snapshot may already hold files when the view
    // is made.
    fillTexts();
}

void ChangesListModel::reset()
{
    beginResetModel();
    fillTexts();
    endResetModel();
}

void ChangesListModel::fillTexts()
{
    m_texts.clear();
    const auto& files = m_changes->snapshot().files;
    m_texts.reserve(static_cast<qsizetype>(files.size()));
    for (const ChangedFile& file : files) {
        // Drawn on one line: a line feed in a name is shown as "\n".
        const QString relative = NativePath::shown(NativePath::decode(file.relative));
        // "src/ui/main.cpp" splits into the name "main.cpp" and the folder "src/ui". Without a
        // slash the index is -1, so mid(0) keeps the whole text as the name and the folder stays
        // empty.
        const int slash = relative.lastIndexOf(QLatin1Char('/'));
        m_texts.push_back({relative.mid(slash + 1), slash < 0 ? QString() : relative.left(slash), relative,
                           QString::fromStdString(file.status)});
    }
}

int ChangesListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(m_changes->snapshot().files.size());
}

// The pointer leads into the current snapshot and holds only until the next one replaces it; copy
// what must live longer. A row outside the list, such as the -1 of an invalid index, gives null.
const ChangedFile* ChangesListModel::fileAt(int row) const
{
    const auto& files = m_changes->snapshot().files;
    return row >= 0 && static_cast<std::size_t>(row) < files.size() ? &files[static_cast<std::size_t>(row)] : nullptr;
}

QVariant ChangesListModel::data(const QModelIndex& index, int role) const
{
    const ChangedFile* file = fileAt(index.row());
    // Files are read live from the snapshot, but m_texts dates from the last fill. Between a new
    // snapshot and reset() the two can differ in length, so the row is checked against both.
    if (!file || index.row() >= m_texts.size())
        return {};
    const Row& texts = m_texts[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return texts.name;
    case Qt::ToolTipRole:
        return plainToolTip(texts.relative);
    case PathRole:
        // Decoded but not passed through shown(), unlike the drawn texts, because this path has to
        // name the file and not just look right on one line.
        return NativePath::decode(file->path);
    case StatusRole:
        return texts.status;
    case FolderRole:
        return texts.folder;
    case AddedRole:
        return file->added ? QVariant(*file->added) : QVariant();
    case RemovedRole:
        return file->removed ? QVariant(*file->removed) : QVariant();
    default:
        return {};
    }
}

ChangesView::ChangesView(ChangesModel* changes, QWidget* parent)
    : QWidget(parent)
    , m_changes(changes)
    , m_rows(new ChangesListModel(changes, this))
{
    // A starting palette, needed before setColors() at the end of the constructor is given m_ui.
    m_ui = TalvoCore::Themes::BuiltinThemes::all().front().ui;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 0, 8, 6);
    header->setSpacing(6);
    const auto plain = [this] {
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        return label;
    };
    m_count = plain();
    m_added = plain();
    m_removed = plain();
    m_branch = new FittedLabel(2, this);
    m_refresh = new QToolButton(this);
    m_refresh->setAutoRaise(true);
    m_refresh->setText(QStringLiteral("↻"));
    m_refresh->setToolTip(QStringLiteral("Odśwież"));
    nameByToolTip(m_refresh);
    header->addWidget(m_count);
    header->addWidget(m_added);
    header->addWidget(m_removed);
    header->addStretch(1);
    header->addWidget(m_branch);
    header->addWidget(m_refresh);
    column->addLayout(header);
    m_message = plain();
    m_message->setWordWrap(true);
    m_message->setContentsMargins(8, 8, 8, 8);
    column->addWidget(m_message);
    m_list = new QListView(this);
    m_list->setAccessibleName(QStringLiteral("Zmiany"));
    m_list->setModel(m_rows);
    m_list->setVerticalScrollBar(new SlimScrollBar(Qt::Vertical, m_list));
    m_list->setItemDelegate(new ChangeRowDelegate(&m_ui, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(m_list, 1);

    connect(m_refresh, &QToolButton::clicked, this, [this] { m_changes->reload(0); });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { clickRow(index.row()); });
    // Shared by the mouse and the keyboard. A right click below the last row arrives as row -1,
    // finds no file and opens nothing.
    const auto openMenu = [this](int row, const QPoint& point) {
        const ChangedFile* file = m_rows->fileAt(row);
        if (!file)
            return;
        QMenu* menu = menuFor(*file, this);
        // popup() returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list->viewport()->mapToGlobal(point));
    };
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this, openMenu](const QPoint& point) { openMenu(m_list->indexAt(point).row(), point); });
    RowKeys::install(m_list, [this](int row) { clickRow(row); }, openMenu);
    connect(changes, &ChangesModel::snapshotChanged, this, [this] {
        // The scroll position is taken before the reset and put back after it, so that a reload in
        // the background need not move the list under the reader.
        const int scroll = m_list->verticalScrollBar()->value();
        m_rows->reset();
        m_list->verticalScrollBar()->setValue(scroll);
        refresh();
    });
    connect(changes, &ChangesModel::loadingChanged, this, &ChangesView::refresh);
    // Also makes the first refresh(), so it must come after every label and the list exist.
    setColors(m_ui);
}

void ChangesView::setHasProject(bool hasProject)
{
    m_hasProject = hasProject;
    refresh();
}

void ChangesView::setColors(const TalvoCore::Themes::UIPalette& ui)
{
    m_ui = ui;
    styleLabel(m_count, ThemePalette::color(ui.text), 12, true, false);
    styleLabel(m_added, ThemePalette::textOnSurfaces(ThemePalette::color(ui.success), ui), 11, false, true);
    styleLabel(m_removed, ThemePalette::textOnSurfaces(ThemePalette::color(ui.error), ui), 11, false, true);
    styleLabel(m_branch, ThemePalette::textOnSurfaces(ThemePalette::color(ui.muted), ui), 11, false, false);
    // Rows take their colours while painting, so a new palette shows only after a repaint.
    m_list->viewport()->update();
    refresh();
}

void ChangesView::refresh()
{
    const GitSnapshot& snapshot = m_changes->snapshot();
    // A failed listing shows no count: "Bez zmian" would claim a clean tree.
    const bool repository = snapshot.root.has_value() && !snapshot.failure;
    const bool files = !snapshot.files.empty();
    m_count->setVisible(repository);
    m_count->setText(changesCountText(snapshot.files.size()));
    m_added->setVisible(repository && files);
    m_removed->setVisible(repository && files);
    m_added->setText(QStringLiteral("+") + QString::number(snapshot.added()));
    m_removed->setText(kMinus + QString::number(snapshot.removed()));
    std::optional<QString> listed;
    // Handed over only as a fallback: showBranch() prefers what the watcher reads from HEAD, if it
    // found one.
    if (snapshot.branch)
        listed = NativePath::decode(*snapshot.branch);
    // A repository at the home folder, or none, is not the watcher's to show.
    showBranch(m_branch, snapshot.root ? m_branchSource : nullptr, std::move(listed));
    const QString message = changesMessage(m_hasProject, snapshot, m_changes->loading());
    // A listing git could not give is a warning, not a quiet note.
    styleLabel(m_message,
               snapshot.failure && m_hasProject ? ThemePalette::textOnSurfaces(ThemePalette::color(m_ui.warning), m_ui) : ThemePalette::dimText(m_ui), 12);
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
}

// These getters ask isHidden(), not isVisible(): a label that was not hidden itself still gives
// its text while the whole view is off screen.
QString ChangesView::countText() const { return m_count->isHidden() ? QString() : m_count->text(); }
QString ChangesView::totalsText() const
{
    return m_added->isHidden() ? QString() : m_added->text() + QLatin1Char(' ') + m_removed->text();
}
// Drops the branch sign and the space that showBranch() puts in front, two characters in all.
QString ChangesView::branchText() const { return m_branch->isHidden() ? QString() : m_branch->fullText().mid(2); }

void ChangesView::setBranchSource(BranchWatcher* branch)
{
    // The old source is cut off first, so its changes no longer refresh this view, and setting the
    // same source twice does not leave two connections.
    if (m_branchSource)
        disconnect(m_branchSource, nullptr, this, nullptr);
    m_branchSource = branch;
    if (branch)
        connect(branch, &BranchWatcher::branchChanged, this, &ChangesView::refresh);
    refresh();
}
QString ChangesView::messageText() const { return m_message->isHidden() ? QString() : m_message->text(); }

void ChangesView::clickRow(int row)
{
    if (const ChangedFile* file = m_rows->fileAt(row))
        emit diffRequested(NativePath::decode(file->path));
}

// Builds the menu without showing it; `parent` owns it. The actions hold copies of the path and
// the file, since a reload may replace the snapshot while the menu is open.
QMenu* ChangesView::menuFor(const ChangedFile& file, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // Paths reach the actions with their bytes: a name that is not UTF-8
    // still names its file.
    const QString path = NativePath::decode(file.path);
    const bool deleted = file.status == "D";
    // The menu may hang on another parent and outlive the view, so each action checks that the
    // view is still there.
    QPointer<ChangesView> self(this);
    const auto add = [menu, self, path](const QString& text, void (ChangesView::*request)(const QString&)) {
        menu->addAction(text, menu, [self, request, path] {
            if (self)
                emit(self->*request)(path);
        });
    };
    add(QStringLiteral("Pokaż zmiany"), &ChangesView::diffRequested);
    // A deleted file is no longer on disk to be opened or revealed; its changes and its path can
    // still be used.
    if (!deleted) {
        add(QStringLiteral("Pokaż cały plik"), &ChangesView::openInPaneRequested);
        add(QStringLiteral("Pokaż w menedżerze plików"), &ChangesView::revealRequested);
    }
    add(QStringLiteral("Wstaw ścieżkę do aktywnego panelu"), &ChangesView::insertPathRequested);
    menu->addSeparator();
    QPointer<ChangesModel> changes(m_changes);
    menu->addAction(QStringLiteral("Cofnij zmiany w pliku…"), menu, [self, file, changes] {
        if (self)
            emit self->restoreRequested(file, [changes] {
                // The callback runs whenever the receiver is done, perhaps after the model is
                // gone, hence the guarded pointer. The reload has no delay, so the list soon shows
                // the result of the discard.
                if (changes)
                    changes->reload(0);
            });
    });
    return menu;
}
