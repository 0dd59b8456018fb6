/*
 * Lists projects and their sessions in a tree and passes clicks to the store and the commands.
 * There are two ways to update: rebuild() recreates the whole tree from the store, while
 * refreshRow() rewrites the row of one session. m_rows links session ids to tree items and is
 * refilled by each rebuild, so both ways find the same rows. m_applyingSelection separates a
 * selection set by rebuild() from one made by the user. A theme change goes through applyTheme(),
 * which also starts the first fill.
 */
#include "App/SidebarPlaceholder.h"

#include "App/Commands.h"
#include "App/StoreAdapter.h"
#include "App/ThemeManager.h"
#include "App/ThemePalette.h"
#include "Widgets/HeaderButton.h"
#include "Workspace/SessionText.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

using TalvoCore::Support::Uuid;

namespace {

// Session rows keep their id as text under this role; project rows carry none.
constexpr int kSessionRole = Qt::UserRole + 1;

// Draws the state dot at double resolution: 28 pixels at a ratio of 2 make 14 logical units, so
// the centre lies at 7, 7. The halo's radius of 7 reaches the edges, and the dot's radius of 4
// leaves a ring of 3 around it.
QIcon dotIcon(const QColor& color, bool halo)
{
    QPixmap pixmap(28, 28);
    pixmap.fill(Qt::transparent);
    // Set before the painter opens, since the coordinates below are logical ones.
    pixmap.setDevicePixelRatio(2.0);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Drawn first so that the solid dot lies on top of it.
    if (halo) {
        QColor soft = color;
        soft.setAlphaF(0.25);
        painter.setBrush(soft);
        painter.drawEllipse(QPointF(7, 7), 7, 7);
    }
    painter.setBrush(color);
    painter.drawEllipse(QPointF(7, 7), 4, 4);
    return QIcon(pixmap);
}

} // namespace

SidebarPlaceholder::SidebarPlaceholder(StoreAdapter& adapter, ThemeManager& themes, Commands& commands,
                                       QWidget* parent)
    : QWidget(parent)
    , m_adapter(adapter)
    , m_themes(themes)
    , m_commands(commands)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 0, 8);
    layout->setSpacing(6);
    auto* toolbar = new QHBoxLayout;
    auto* heading = new QLabel(QStringLiteral("Sesje"), this);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(11);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    toolbar->addWidget(heading, 1);
    auto* newClaude = new HeaderButton(QStringLiteral("plus"), QStringLiteral("Nowa sesja Claude"), this);
    auto* openFolder = new HeaderButton(QStringLiteral("folder"), QStringLiteral("Otwórz folder…"), this);
    auto* newShell = new HeaderButton(QStringLiteral("terminal"), QStringLiteral("Nowy terminal"), this);
    for (HeaderButton* button : {newClaude, newShell, openFolder})
        toolbar->addWidget(button);
    layout->addLayout(toolbar);
    connect(newClaude, &HeaderButton::clicked, this, [this] { m_commands.newClaude(); });
    connect(newShell, &HeaderButton::clicked, this, [this] { m_commands.newShell(); });
    connect(openFolder, &HeaderButton::clicked, this, [this] { m_commands.openProject(); });

    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setRootIsDecorated(false);
    m_tree->setIndentation(10);
    // Clicking a row does not take the keyboard focus from the terminal.
    m_tree->setFocusPolicy(Qt::NoFocus);
    m_tree->setAutoFillBackground(false);
    m_tree->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_tree, 1);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Clearing and refilling the tree changes the current item too; without the flag a rebuild
        // would pass its own selection to the store as if the user had clicked. The item is null
        // when the tree has no current row.
        if (m_applyingSelection || !item)
            return;
        auto id = Uuid::parse(item->data(0, kSessionRole).toString().toStdString());
        if (id)
            m_adapter.store().focus(*id);
    });

    connect(&adapter, &StoreAdapter::projectsChanged, this, &SidebarPlaceholder::scheduleRebuild);
    connect(&adapter, &StoreAdapter::sessionAdded, this, &SidebarPlaceholder::scheduleRebuild);
    connect(&adapter, &StoreAdapter::sessionRemoved, this, &SidebarPlaceholder::scheduleRebuild);
    connect(&adapter, &StoreAdapter::sessionsChanged, this, [this] {
        // A move in the list needs a rebuild; field changes come one by one below.
        std::size_t index = 0;
        for (const auto& session : m_adapter.store().sessions())
            if (!m_rows.count(session.id))
                return scheduleRebuild();
            else
                ++index;
        // Every session counted here has a row, so a different total means rows are left over: 2
        // sessions against 3 rows schedules a rebuild.
        if (index != m_rows.size())
            scheduleRebuild();
    });
    connect(&adapter, &StoreAdapter::sessionChanged, this, &SidebarPlaceholder::refreshRow);
    connect(&adapter, &StoreAdapter::focusedSessionChanged, this, &SidebarPlaceholder::scheduleRebuild);
    connect(&themes, &ThemeManager::currentChanged, this, &SidebarPlaceholder::applyTheme);
    // Also schedules the first rebuild, so the constructor does not fill the tree itself.
    applyTheme();
}

// The item belongs to the tree and is deleted by the next rebuild, so callers should not hold on
// to it.
QTreeWidgetItem* SidebarPlaceholder::rowOf(const Uuid& sessionID) const
{
    auto known = m_rows.find(sessionID);
    return known != m_rows.end() ? known->second : nullptr;
}

void SidebarPlaceholder::scheduleRebuild()
{
    m_rebuild.schedule();
}

void SidebarPlaceholder::rebuild()
{
    // Has to be set before clear(), which can already change the current item.
    m_applyingSelection = true;
    m_tree->clear();
    // clear() has deleted the items, so the pointers to them must go as well.
    m_rows.clear();
    m_rowRefreshes = 0;
    const auto& store = m_adapter.store();
    const auto& ui = m_themes.current().ui;
    for (const auto& project : store.projects()) {
        auto* projectItem = new QTreeWidgetItem(m_tree, {QString::fromStdString(project.name)});
        // Enabled but not selectable: a project row is a heading, not a target for focus.
        projectItem->setFlags(Qt::ItemIsEnabled);
        QFont font = projectItem->font(0);
        font.setWeight(QFont::DemiBold);
        projectItem->setFont(0, font);
        projectItem->setForeground(0, ThemePalette::color(store.activeProjectID() == project.id ? ui.text : ui.muted));
        projectItem->setToolTip(0, QString::fromStdString(project.path));
        for (const auto& session : store.sessionsIn(project.id)) {
            auto* row = new QTreeWidgetItem(projectItem);
            row->setData(0, kSessionRole, QString::fromStdString(session.id.text()));
            // Entered before refreshRow(), which finds the row through this map and would
            // otherwise return and leave it blank.
            m_rows[session.id] = row;
            refreshRow(session.id);
            if (store.focusedSessionID() == session.id)
                m_tree->setCurrentItem(row);
        }
        projectItem->setExpanded(true);
    }
    // refreshRow() counted every row filled above. Starting again at zero makes the counter show
    // single-row updates alone.
    m_rowRefreshes = 0;
    m_applyingSelection = false;
}

// Fills a row from the session's present state, both during a rebuild and on a change of that
// session. Nothing happens when the row does not exist yet or the session is already gone; the
// counter then stays as it is.
void SidebarPlaceholder::refreshRow(const Uuid& sessionID)
{
    QTreeWidgetItem* row = rowOf(sessionID);
    auto session = m_adapter.store().session(sessionID);
    if (!row || !session)
        return;
    ++m_rowRefreshes;
    const auto& ui = m_themes.current().ui;
    row->setText(0, QString::fromStdString(session->title));
    row->setToolTip(0, QString::fromStdString(TalvoCore::Workspace::SessionText::subtitle(*session)));
    row->setIcon(0, dotIcon(ThemePalette::color(TalvoCore::Workspace::SessionText::colorHex(session->state, ui)),
                            TalvoCore::Workspace::SessionText::hasHalo(session->state)));
    row->setForeground(0, ThemePalette::color(ui.text));
}

void SidebarPlaceholder::applyTheme()
{
    const auto& ui = m_themes.current().ui;
    // The buttons are handed the theme's colours directly. Rows have theirs fixed in icons and
    // brushes when filled, so they need the rebuild below.
    for (auto* button : findChildren<HeaderButton*>())
        button->setPalette(ui);
    scheduleRebuild();
}
