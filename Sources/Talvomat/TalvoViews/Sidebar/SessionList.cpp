#include "TalvoViews/Sidebar/SessionList.h"

#include "TalvoServices/Commands.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoCore/Costs/CostFormat.h"
#include "TalvoViews/Sidebar/SessionRow.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoCore/Support/UuidIndex.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoWidgets/AccessibleFactory.h"
#include "TalvoWidgets/FocusRing.h"
#include "TalvoWidgets/SlimScrollBar.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <utility>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::SplitAxis;

namespace {

/// The room kept below (or above) a row scrolled into view.
constexpr int kRevealMargin = 8;

/// Held headers and rows made in one turn after the first frame (a few
/// milliseconds' work).
constexpr int kHeldRowsPerTurn = 100;

QToolButton* footerButton(const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setAutoRaise(true);
    // Reached by the sidebar's arrows, as the rows are.
    button->setFocusPolicy(Qt::ClickFocus);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setPixelSize(11);
    button->setFont(font);
    return button;
}

/// Letters, digits, "-" and "_" only: the id goes into a shell command line.
bool isPlainConversationID(const std::string& id)
{
    return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

/// The most of the column a window's first frame can show: its own height,
/// or its screen's when it opens maximized or full screen.
int firstFrameHeight(const QWidget* window)
{
    int height = window->height();
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        if (const QScreen* screen = window->screen())
            height = std::max(height, screen->geometry().height());
    return height;
}

} // namespace

// MARK: DashedButton

DashedButton::DashedButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(text);
    QFont font = this->font();
    font.setPixelSize(12);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Reached by the sidebar's arrows, not by Tab from the terminal.
    setFocusPolicy(Qt::ClickFocus);
}

void DashedButton::setColors(const QColor& text, const QColor& line, const QColor& ring)
{
    m_textColor = text;
    m_lineColor = line;
    m_ringColor = ring;
    update();
}

QSize DashedButton::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text()) + 14, fontMetrics().height() + 14};
}

void DashedButton::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void DashedButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_lineColor, 1);
    pen.setDashPattern({4, 3});
    painter.setPen(pen);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.drawPath(outline);
    painter.setPen(m_textColor);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    if (hasFocus())
        paintFocusRing(painter, QRectF(rect()), 8, m_ringColor);
}

// MARK: SessionList

SessionList::SessionList(StoreAdapter& adapter, Commands& commands, QWidget* parent)
    : QWidget(parent)
    , m_adapter(adapter)
    , m_commands(commands)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; })
{
    m_ui = TalvoCore::Themes::BuiltinThemes::all().front().ui;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    // No stop of its own: the arrows walk the rows, and scroll them into view.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar's place is kept whether or not the rows overflow: a bar that
    // came and went as waiting notes grew and shrank the rows would move every
    // row sideways, and lay out and paint the whole list again, each time.
    // The slim bar paints nothing while there is nothing to scroll.
    m_scroll->setVerticalScrollBar(new SlimScrollBar(Qt::Vertical, m_scroll));
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->viewport()->setAutoFillBackground(false);
    // A windowed column makes what comes into view as it scrolls or grows.
    m_scroll->viewport()->installEventFilter(this);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_windowed)
            applyWindow();
    });
    m_column = new QWidget;
    m_column->setAutoFillBackground(false);
    AccessibleFactory::setRole(m_column, QAccessible::List);
    m_column->setAccessibleName(QStringLiteral("Sesje"));
    m_layout = new QVBoxLayout(m_column);
    // The bar's own width stands for the right margin.
    m_layout->setContentsMargins(8, 0, 0, 10);
    m_layout->setSpacing(2);
    m_scroll->setWidget(m_column);
    outer->addWidget(m_scroll);

    m_newSession = new DashedButton(QStringLiteral("+ Nowa sesja Claude"), m_column);
    connect(m_newSession, &DashedButton::clicked, this, &SessionList::newClaudeFromButton);
    m_newSession->installEventFilter(this);
    m_footer = new QWidget(m_column);
    auto* footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(0, 4, 0, 0);
    footer->setSpacing(14);
    m_resume = footerButton(QStringLiteral("Wznów rozmowę…"), m_footer);
    m_openFolder = footerButton(QStringLiteral("Otwórz folder…"), m_footer);
    footer->addStretch(1);
    footer->addWidget(m_resume);
    footer->addWidget(m_openFolder);
    footer->addStretch(1);
    for (QAbstractButton* button : {m_resume, m_openFolder})
        button->installEventFilter(this);
    connect(m_resume, &QAbstractButton::clicked, this, [this] { emit resumeRequested(std::nullopt); });
    connect(m_openFolder, &QAbstractButton::clicked, this, [this] { m_commands.sessions().openProject(); });

    connect(&adapter, &StoreAdapter::projectsChanged, this, &SessionList::scheduleArrange);
    connect(&adapter, &StoreAdapter::sessionAdded, this, &SessionList::scheduleArrange);
    connect(&adapter, &StoreAdapter::sessionRemoved, this, &SessionList::scheduleArrange);
    // Field changes come one by one through sessionChanged. Sessions keep
    // their order but for those added and removed, and projects move only
    // with a change of the projects: the column's order changes with those
    // signals alone, and is not worked out again at every hook message.
    connect(&adapter, &StoreAdapter::sessionChanged, this, &SessionList::showRow);
    connect(&adapter, &StoreAdapter::activeProjectChanged, this, &SessionList::showAllHeaders);
    connect(&adapter, &StoreAdapter::focusedSessionChanged, this, &SessionList::focusChanged);
    connect(&adapter, &StoreAdapter::costsChanged, this, &SessionList::costsChanged);
    connect(&commands.worktrees(), &WorktreeCommands::worktreeBusyChanged, this, &SessionList::showHeader);

    // Only a working session's badge (how long it has worked) moves with the
    // clock: the timer runs while some row shows one (showRow starts it).
    m_badges.setInterval(30 * 1000);
    connect(&m_badges, &QTimer::timeout, this, &SessionList::refreshBadges);
    setColors(m_ui);
    // A restored workspace of many sessions: the window's first frame shows
    // the rows at the top, and making the others (a dozen widgets each, their
    // texts measured) held that frame up. The window has them made right
    // after it (showHeldRows).
    if (commands.start().restoringWorkspace() && window() != this)
        m_firstFrameHeight = firstFrameHeight(window());
    arrange();
}

void SessionList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Laid out by now (children get their geometry before their parent's
    // show event), so the first frame already shows the focused row.
    if (std::exchange(m_revealSelection, false) && m_selected)
        if (SessionRow* row = rowOf(*m_selected))
            m_scroll->ensureWidgetVisible(row, 0, kRevealMargin);
}

void SessionList::showHeldRows()
{
    if (!m_rowsHeld || m_makingHeld)
        return;
    m_heldProjectsMade = 0;
    m_heldSessionsMade = 0;
    m_makingHeld = true;
    makeHeldRows();
}

void SessionList::makeHeldRows()
{
    if (!m_rowsHeld) { // an arrangement meanwhile made them
        m_makingHeld = false;
        return;
    }
    // A slice of rows a turn, each made but not shown yet: thousands at once
    // held the window for seconds, and every widget made in one turn looks
    // through all that the ones before it left for that turn's end.
    const auto& store = m_adapter.store();
    int made = 0;
    for (; m_heldProjectsMade < store.projects().size() && made < kHeldRowsPerTurn; ++m_heldProjectsMade) {
        const auto& project = store.projects()[m_heldProjectsMade];
        if (!headerOf(project.id)) {
            headerFor(project);
            ++made;
        }
    }
    for (; m_heldSessionsMade < store.sessions().size() && made < kHeldRowsPerTurn; ++m_heldSessionsMade) {
        const auto& session = store.sessions()[m_heldSessionsMade];
        if (!rowOf(session.id)) {
            rowFor(session);
            ++made;
        }
    }
    if (made >= kHeldRowsPerTurn) {
        QMetaObject::invokeMethod(this, &SessionList::makeHeldRows, Qt::QueuedConnection);
        return;
    }
    showMadeRows();
}

void SessionList::showMadeRows()
{
    m_makingHeld = false;
    if (!std::exchange(m_rowsHeld, false))
        return;
    m_order.clear(); // the order is the same; what is shown of it is not
    arrange(); // makes what is still missing, shows them all in their places
}

void SessionList::headerAction(ProjectHeader::Action action, const Uuid& projectID)
{
    SessionCommands& sessions = m_commands.sessions();
    const auto project = m_adapter.store().project(projectID);
    switch (action) {
    case ProjectHeader::Action::NewClaude: sessions.newClaude(projectID); break;
    case ProjectHeader::Action::ShowResume: emit resumeRequested(projectID); break;
    case ProjectHeader::Action::NewShell: sessions.newShell(projectID); break;
    case ProjectHeader::Action::NewWorktreeSession: emit worktreeSessionRequested(projectID); break;
    case ProjectHeader::Action::RenameProject: sessions.renameProject(projectID); break;
    case ProjectHeader::Action::ShowButtonsEditor: emit buttonsEditorRequested(projectID); break;
    case ProjectHeader::Action::ShowFolder:
        if (project)
            emit showFolderRequested(QString::fromStdString(project->path));
        break;
    case ProjectHeader::Action::CopyPath:
        if (project)
            emit copyRequested(QString::fromStdString(project->path));
        break;
    case ProjectHeader::Action::FinishWorktree: emit finishWorktreeRequested(projectID); break;
    case ProjectHeader::Action::DiscardWorktree: emit discardWorktreeRequested(projectID); break;
    case ProjectHeader::Action::CloseProject: sessions.closeProject(projectID); break;
    }
}

void SessionList::newClaudeFromButton()
{
    auto& store = m_adapter.store();
    std::optional<Uuid> target = store.activeProjectID();
    if (!target)
        target = store.addProject(TalvoCore::Support::userHomeFolder(), std::string("Sesje")).id;
    m_commands.sessions().newClaude(*target);
}

void SessionList::setColors(const TalvoCore::Themes::UIPalette& ui)
{
    m_ui = ui;
    m_newSession->setColors(ThemePalette::color(ui.muted), ThemePalette::color(ui.line), ThemePalette::color(ui.accent));
    for (QAbstractButton* button : {m_resume, m_openFolder}) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, ThemePalette::dimText(ui));
        button->setPalette(palette);
    }
    // Every row takes the new colours, not only the working ones the badge
    // refresh redraws.
    showAllSessions();
    showAllHeaders();
}

void SessionList::setClock(Clock clock)
{
    m_clock = std::move(clock);
    showAllSessions();
}

void SessionList::showAllSessions()
{
    // From the store's sessions: a session looked up by id for every row
    // would cost rows × sessions.
    for (const auto& session : m_adapter.store().sessions())
        showSession(session);
}

SessionRow* SessionList::rowOf(const Uuid& sessionID) const
{
    auto known = m_rows.find(sessionID);
    return known != m_rows.end() ? known->second : nullptr;
}

ProjectHeader* SessionList::headerOf(const Uuid& projectID) const
{
    auto known = m_headers.find(projectID);
    return known != m_headers.end() ? known->second : nullptr;
}

QList<QWidget*> SessionList::columnWidgets() const
{
    QList<QWidget*> widgets;
    const std::function<void(QLayout*)> walk = [&](QLayout* layout) {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (QWidget* widget = item->widget())
                widgets << widget;
            else if (QLayout* inner = item->layout())
                walk(inner);
        }
    };
    walk(m_layout);
    return widgets;
}

std::vector<SessionList::ProjectRows> SessionList::projectRows() const
{
    // One pass over the sessions: a pass over them for every project made the
    // column's order cost projects × sessions, which many of both made long.
    // Each session's group is found once and each group's list made at its
    // size: with thousands of projects the lists grown step by step were
    // most of the cost, and every change of a session's state asks for them.
    const auto& store = m_adapter.store();
    std::vector<ProjectRows> groups;
    groups.reserve(store.projects().size());
    TalvoCore::Support::UuidIndex place;
    place.reserve(store.projects().size());
    for (const auto& project : store.projects()) {
        place.emplace(project.id, groups.size());
        groups.push_back({&project, {}});
    }
    constexpr std::size_t kNone = SIZE_MAX;
    std::vector<std::size_t> groupOf(store.sessions().size(), kNone);
    std::vector<std::size_t> counts(groups.size());
    // A project's sessions mostly come one after another: the one found last
    // is asked first.
    std::size_t last = kNone;
    for (std::size_t i = 0; i < store.sessions().size(); ++i) {
        const Uuid& project = store.sessions()[i].projectID;
        if (last == kNone || groups[last].project->id != project)
            last = place.find(project).value_or(kNone);
        if (last != kNone) {
            groupOf[i] = last;
            ++counts[last];
        }
    }
    for (std::size_t g = 0; g < groups.size(); ++g)
        groups[g].sessions.reserve(counts[g]);
    for (std::size_t i = 0; i < groupOf.size(); ++i)
        if (groupOf[i] != kNone)
            groups[groupOf[i]].sessions.push_back(&store.sessions()[i]);
    return groups;
}

std::vector<Uuid> SessionList::orderOf(const std::vector<ProjectRows>& groups) const
{
    const auto& store = m_adapter.store();
    std::vector<Uuid> ids;
    ids.reserve(store.projects().size() + store.sessions().size());
    for (const ProjectRows& group : groups) {
        ids.push_back(group.project->id);
        for (const auto* session : group.sessions)
            ids.push_back(session->id);
    }
    return ids;
}

void SessionList::scheduleArrange()
{
    if (m_arrangeScheduled)
        return;
    m_arrangeScheduled = true;
    QMetaObject::invokeMethod(this, &SessionList::arrange, Qt::QueuedConnection);
}

void SessionList::flush()
{
    m_adapter.flush();
    if (m_arrangeScheduled)
        arrange();
}

namespace {

/// What a restored workspace's first arrangement makes and what it only keeps
/// the room of: the first frame shows the column from the top down to
/// `shownHeight`, or, when the focused session's row lies below that, down to
/// a little below that row (the list scrolls it into view when shown). Each
/// held header and row is as tall as the last one made; the first header and
/// row are always made, they give the heights. A hold of no height holds
/// nothing (every arrangement but that first one).
class FirstFrameHold {
public:
    enum class Kind { Header, Row };

    /// `focusedAt`: the headers and rows above the focused session's row.
    FirstFrameHold(int shownHeight, int spacing, std::optional<std::pair<int, int>> focusedAt)
        : m_shownHeight(shownHeight)
        , m_spacing(spacing)
        , m_focusedAt(focusedAt)
        , m_focusedMade(!focusedAt)
        , m_shownTo(shownHeight)
    {
    }

    /// Whatever comes next lies below the frame.
    bool waitsBelow() const { return m_shownHeight > 0 && m_focusedMade && position() >= m_shownTo; }

    /// A header or row that comes next ends above what the first frame shows
    /// of a column scrolled to the focused row (a row's height of slack).
    bool waitsAbove(Kind kind) const
    {
        if (m_shownHeight <= 0 || m_focusedMade || m_headerHeight <= 0 || m_rowHeight <= 0)
            return false;
        const int focusedBottom = m_focusedAt->first * (m_headerHeight + m_spacing)
                                  + m_focusedAt->second * (m_rowHeight + m_spacing) + m_rowHeight;
        const int viewTop = focusedBottom + kRevealMargin - m_shownHeight;
        return position() + height(kind) + m_spacing <= viewTop - m_rowHeight - m_spacing;
    }

    void keepBelow(Kind kind) { m_below += height(kind) + m_spacing; }

    /// Held above the frame: the room goes in before the item at `at` of the column.
    void keepAbove(Kind kind, std::size_t at)
    {
        if (m_above == 0)
            m_aboveAt = at;
        m_above += height(kind) + m_spacing;
    }

    void made(const QWidget* widget, Kind kind)
    {
        if (m_shownHeight <= 0)
            return;
        int& height = kind == Kind::Header ? m_headerHeight : m_rowHeight;
        height = widget->sizeHint().height();
        m_made += height + m_spacing;
    }

    void madeFocused()
    {
        m_focusedMade = true;
        // The view's margin below the row, and the column's own.
        m_shownTo = std::max(m_shownHeight, position() + m_rowHeight);
    }

    bool measures() const { return m_shownHeight > 0; }
    bool holds() const { return m_above > 0 || m_below > 0; }
    int above() const { return m_above; }
    std::size_t aboveAt() const { return m_aboveAt; }
    int below() const { return m_below; }

private:
    int position() const { return m_made + m_above; }
    int height(Kind kind) const { return kind == Kind::Header ? m_headerHeight : m_rowHeight; }

    int m_shownHeight;
    int m_spacing;
    std::optional<std::pair<int, int>> m_focusedAt;
    bool m_focusedMade;
    int m_shownTo;
    int m_made = 0;
    int m_above = 0;
    std::size_t m_aboveAt = 0;
    int m_below = 0;
    int m_headerHeight = 0;
    int m_rowHeight = 0;
};

/// The headers and rows above the focused session's row; none without one.
std::optional<std::pair<int, int>> placeOfFocused(const std::vector<SessionList::ProjectRows>& groups,
                                                  const std::optional<Uuid>& focused)
{
    if (!focused)
        return std::nullopt;
    int headers = 0;
    int rows = 0;
    for (const auto& group : groups) {
        ++headers;
        for (const auto* session : group.sessions) {
            if (session->id == *focused)
                return std::pair{headers, rows};
            ++rows;
        }
    }
    return std::nullopt;
}

/// Marks a widget as being shown for as long as it lives, as Qt marks a
/// widget while it shows its children: a child shown meanwhile does not lay
/// out its parent's layout at once nor send the pointer's enter and leave.
class ShowingChildren {
public:
    explicit ShowingChildren(QWidget* parent)
        : m_data(qt_qwidget_data(parent))
        , m_was(m_data->in_show)
    {
        m_data->in_show = 1;
    }
    ~ShowingChildren() { m_data->in_show = m_was; }
    ShowingChildren(const ShowingChildren&) = delete;
    ShowingChildren& operator=(const ShowingChildren&) = delete;

private:
    QWidgetData* m_data;
    uint m_was;
};

} // namespace

void SessionList::arrange()
{
    const std::vector<ProjectRows> groups = projectRows();
    std::vector<Uuid> ids = orderOf(groups);
    if (!m_arrangeScheduled && !m_order.empty() && ids == m_order)
        return;
    m_arrangeScheduled = false;
    ++m_arrangements;
    if (ids.size() > kWindowedFrom) {
        arrangeWindow(groups, std::move(ids));
        return;
    }
    m_windowed = false;
    m_items.clear();
    const auto focused = m_adapter.store().focusedSessionID();
    // Only the first arrangement of a restored workspace holds anything back.
    FirstFrameHold hold(std::exchange(m_firstFrameHeight, 0), m_layout->spacing(), placeOfFocused(groups, focused));
    std::map<Uuid, SessionRow*> rows;
    std::map<Uuid, ProjectHeader*> headers;
    std::vector<QWidget*> sequence;
    using Kind = FirstFrameHold::Kind;
    for (const ProjectRows& group : groups) {
        if (hold.waitsBelow()) {
            hold.keepBelow(Kind::Header);
        } else if (hold.waitsAbove(Kind::Header)) {
            hold.keepAbove(Kind::Header, sequence.size());
        } else {
            ProjectHeader* header = headerFor(*group.project);
            headers[group.project->id] = header;
            sequence.push_back(header);
            if (hold.measures()) // its height, as shown
                showProject(*group.project, int(group.sessions.size()));
            hold.made(header, Kind::Header);
        }
        for (const auto* session : group.sessions) {
            if (hold.waitsBelow()) {
                hold.keepBelow(Kind::Row);
                continue;
            }
            if (session->id != focused && hold.waitsAbove(Kind::Row)) {
                hold.keepAbove(Kind::Row, sequence.size());
                continue;
            }
            SessionRow* row = rowFor(*session);
            rows[session->id] = row;
            sequence.push_back(row);
            hold.made(row, Kind::Row);
            if (session->id == focused)
                hold.madeFocused();
        }
    }
    m_rowsHeld = hold.holds();
    dropAllBut(rows, headers);
    m_order = std::move(ids);
    // The headers first, while the new ones are not shown yet: a change to a
    // shown widget out of view still costs the next paint a look at it.
    showHeaders(groups);
    placeInColumn(sequence, hold.above(), hold.aboveAt(), hold.below());
    focusChanged();
}

ProjectHeader* SessionList::headerFor(const TalvoCore::Workspace::Project& project)
{
    if (ProjectHeader* header = headerOf(project.id))
        return header;
    auto* header = new ProjectHeader(m_column);
    for (QToolButton* button : {header->newSessionButton(), header->projectButton()})
        button->installEventFilter(this);
    connect(header, &ProjectHeader::actionChosen, this, &SessionList::headerAction);
    const Uuid id = project.id;
    connect(header, &ProjectHeader::clicked, this, [this, id] { m_adapter.store().activateProject(id); });
    connect(header, &ProjectHeader::doubleClicked, this, [this, id] { m_commands.sessions().renameProject(id); });
    m_headers[id] = header;
    return header;
}

SessionRow* SessionList::rowFor(const TalvoCore::Workspace::Session& session)
{
    if (SessionRow* row = rowOf(session.id))
        return row;
    auto* row = new SessionRow(m_column);
    const Uuid id = session.id;
    row->setToolTip(rowToolTip(session.kind == SessionKind::Claude));
    connect(row, &SessionRow::clicked, this, [this, id] { m_adapter.store().focus(id); });
    connect(row, &SessionRow::doubleClicked, this, [this, id] { m_commands.sessions().renameSession(id); });
    connect(row, &SessionRow::activated, this, [this, id] {
        m_adapter.store().focus(id);
        emit leaveRequested();
    });
    row->installEventFilter(this);
    connect(row, &SessionRow::menuRequested, this, [this, id](const QPoint& at) {
        QMenu* menu = sessionMenu(id, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    m_rows[id] = row; // so showRow finds it
    showSession(session);
    return row;
}

void SessionList::dropAllBut(std::map<Uuid, SessionRow*>& rows, std::map<Uuid, ProjectHeader*>& headers)
{
    const auto drop = [](QWidget* widget) {
        widget->hide();
        widget->deleteLater();
    };
    for (const auto& [id, row] : m_rows)
        if (!rows.count(id))
            drop(row);
    for (const auto& [id, header] : m_headers)
        if (!headers.count(id))
            drop(header);
    m_rows = std::move(rows);
    m_headers = std::move(headers);
}

void SessionList::placeInColumn(const std::vector<QWidget*>& sequence, int heldAbove, std::size_t heldAboveAt,
                                int heldBelow)
{
    std::vector<std::pair<QWidget*, int>> placed;
    placed.reserve(sequence.size() + 2);
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        if (heldAbove > 0 && i == heldAboveAt)
            placed.emplace_back(nullptr, heldAbove);
        placed.emplace_back(sequence[i], 0);
    }
    if (heldBelow > 0)
        placed.emplace_back(nullptr, heldBelow);
    placeInColumn(placed);
}

void SessionList::placeInColumn(const std::vector<std::pair<QWidget*, int>>& sequence)
{
    bool shownNew = false;
    {
        // New widgets are shown as children of a column being shown: each
        // shown alone in a shown column laid the whole column out at once and
        // looked for the widget under the pointer among all its siblings (a
        // column of new rows cost rows × rows). The column is laid out once.
        ShowingChildren showing(m_column);
        // Put the kept widgets in their new order; nothing is shown again.
        while (QLayoutItem* item = m_layout->takeAt(0)) {
            // Out of the layout now: Qt would look for a widget that was ever
            // in one through the whole layout again as it goes back in.
            if (QWidget* widget = item->widget())
                widget->setAttribute(Qt::WA_LaidOut, false);
            delete item;
        }
        for (const auto& [widget, room] : sequence) {
            // Room held for widgets not made: a spacer takes no spacing of its own.
            if (!widget) {
                m_layout->addSpacing(room);
                continue;
            }
            m_layout->addWidget(widget);
            if (widget->isHidden()) {
                // Out of view until laid out, so that it asks for no paint
                // of the place a new widget starts at.
                widget->move(0, -2 * widget->height());
                widget->setVisible(true);
                shownNew = true;
            }
        }
    }
    m_layout->addSpacing(6);
    auto* button = new QHBoxLayout;
    button->setContentsMargins(4, 0, 4, 0);
    button->addWidget(m_newSession);
    m_layout->addLayout(button);
    m_layout->addWidget(m_footer);
    m_layout->addStretch(1);
    // In their places before anything scrolls to one of them.
    if (shownNew && m_column->isVisible())
        m_layout->activate();
    followColumnOrder();
}

// MARK: The windowed column

void SessionList::arrangeWindow(const std::vector<ProjectRows>& groups, std::vector<Uuid> ids)
{
    m_windowed = true;
    // Nothing waits to be made at once: what is not in view waits for the view.
    m_rowsHeld = false;
    m_items.clear();
    m_items.reserve(ids.size());
    for (const ProjectRows& group : groups) {
        m_items.push_back({group.project->id, true, int(group.sessions.size())});
        for (const auto* session : group.sessions)
            m_items.push_back({session->id, false, 0});
    }
    m_order = std::move(ids);
    m_arrangedWindow = true;
    applyWindow(std::exchange(m_firstFrameHeight, 0));
    focusChanged();
}

QWidget* SessionList::madeItem(const Item& item) const
{
    return item.header ? static_cast<QWidget*>(headerOf(item.id)) : static_cast<QWidget*>(rowOf(item.id));
}

int SessionList::itemHeight(const Item& item) const
{
    // A made widget laid out in its place counts as it is; one not laid out
    // yet, and one not made, as tall as the others of its kind.
    if (const QWidget* widget = madeItem(item); widget && widget->testAttribute(Qt::WA_LaidOut) && widget->y() >= 0)
        return widget->height();
    return heightWhenMade(item);
}

int SessionList::heightWhenMade(const Item& item) const
{
    if (item.header)
        return m_headerHeight;
    // A row with a cost has a line more.
    if (m_costRowHeight > 0 && m_adapter.store().costs().count(item.id))
        return m_costRowHeight;
    return m_rowHeight;
}

void SessionList::applyWindow(int firstFrame)
{
    if (!m_windowed || m_items.empty())
        return;
    if (m_windowing) { // placing the column moved the view: once more after
        if (!std::exchange(m_windowAgain, true))
            QMetaObject::invokeMethod(this, [this] {
                m_windowAgain = false;
                applyWindow();
            }, Qt::QueuedConnection);
        return;
    }
    QScopedValueRollback<bool> windowing(m_windowing, true);
    const auto& store = m_adapter.store();
    // The heights of what is not made: the first header and row, made for it.
    if (m_headerHeight <= 0 || m_rowHeight <= 0) {
        for (const Item& item : m_items) {
            if (item.header && m_headerHeight <= 0) {
                if (auto project = store.project(item.id)) {
                    headerFor(*project);
                    showProject(*project, item.sessions);
                    m_headerHeight = headerOf(item.id)->sizeHint().height();
                }
            } else if (!item.header && m_rowHeight <= 0) {
                if (const auto at = store.position(item.id)) {
                    m_rowHeight = rowFor(store.sessions()[*at])->sizeHint().height();
                }
            }
            if (m_headerHeight > 0 && m_rowHeight > 0)
                break;
        }
    }
    // As laid out in a shown column, when that differs from the measure:
    // every header alike, every row alike but for a cost line (a waiting
    // note of two lines makes its own row taller, no other).
    const int headerBefore = m_headerHeight;
    const int rowBefore = m_rowHeight;
    const int costRowBefore = m_costRowHeight;
    if (m_column->isVisible()) {
        bool plainSeen = false;
        bool costSeen = false;
        for (const auto& [id, row] : m_rows) {
            if (!row->testAttribute(Qt::WA_LaidOut) || !row->isVisible() || row->statusFramed())
                continue;
            const bool cost = !row->costText().isEmpty();
            if (!(cost ? costSeen : plainSeen))
                (cost ? m_costRowHeight : m_rowHeight) = row->height();
            (cost ? costSeen : plainSeen) = true;
            if (plainSeen && costSeen)
                break;
        }
        for (const auto& [id, header] : m_headers)
            if (header->testAttribute(Qt::WA_LaidOut) && header->isVisible()) {
                m_headerHeight = header->height();
                break;
            }
    }

    const int spacing = m_layout->spacing();
    // The view: the window's first frame shows the column from its top, or
    // scrolled as far as the selected row needs (showEvent scrolls it so).
    const bool laidOut = firstFrame <= 0 && m_column->isVisible();
    const int viewHeight = std::max(1, laidOut ? m_scroll->viewport()->height()
                                               : firstFrame > 0 ? firstFrame : window()->height());
    int viewTop = laidOut ? m_scroll->verticalScrollBar()->value() : 0;
    if (!laidOut && m_selected) {
        int y = 0;
        for (const Item& item : m_items) {
            if (!item.header && item.id == *m_selected) {
                viewTop = std::max(0, y + itemHeight(item) + kRevealMargin - viewHeight);
                break;
            }
            y += itemHeight(item) + spacing;
        }
    }
    // Made: what is within half a view of it; kept once made: what is within
    // two views, so that scrolling back and forth does not make it again.
    const int makeFrom = viewTop - viewHeight / 2;
    const int makeTo = viewTop + viewHeight + viewHeight / 2;
    const int keepFrom = viewTop - 2 * viewHeight;
    const int keepTo = viewTop + 3 * viewHeight;
    const QWidget* focus = QApplication::focusWidget();

    std::vector<std::pair<QWidget*, int>> sequence;
    std::map<Uuid, SessionRow*> rows;
    std::map<Uuid, ProjectHeader*> headers;
    bool changed = false;
    int room = 0;
    int y = 0;
    for (const Item& item : m_items) {
        const int height = itemHeight(item);
        const int top = y;
        y += height + spacing;
        QWidget* made = madeItem(item);
        const bool near = top < makeTo && top + height > makeFrom;
        const bool wanted = near || (!item.header && item.id == m_selected)
                            || (made && focus && (made == focus || made->isAncestorOf(focus)));
        const bool kept = made && top < keepTo && top + height > keepFrom;
        if (!wanted && !kept) {
            room += heightWhenMade(item) + spacing;
            changed = changed || made;
            continue;
        }
        if (!made) {
            changed = true;
            if (item.header) {
                if (auto project = store.project(item.id)) {
                    made = headerFor(*project);
                    showProject(*project, item.sessions);
                }
            } else if (const auto at = store.position(item.id)) {
                made = rowFor(store.sessions()[*at]);
            }
            if (!made) { // gone from the store meanwhile: the next arrangement follows
                room += height + spacing;
                continue;
            }
        }
        if (room > 0)
            sequence.emplace_back(nullptr, std::exchange(room, 0));
        sequence.emplace_back(made, 0);
        if (item.header)
            headers[item.id] = static_cast<ProjectHeader*>(made);
        else
            rows[item.id] = static_cast<SessionRow*>(made);
    }
    if (room > 0)
        sequence.emplace_back(nullptr, room);
    // Scrolled within what is made: nothing to place again.
    if (!changed && m_layout->count() > 0 && rows.size() == m_rows.size() && headers.size() == m_headers.size()
        && firstFrame <= 0 && !m_arrangedWindow && m_headerHeight == headerBefore && m_rowHeight == rowBefore
        && m_costRowHeight == costRowBefore)
        return;
    m_arrangedWindow = false;
    // What the view shows stays where it is: the first widget in view, as
    // far below the view's top as it was, though the room above it changed
    // (a new measure of what is not made, a widget made or let go).
    QWidget* anchor = nullptr;
    int anchorOffset = 0;
    if (laidOut)
        for (const auto& [widget, room] : sequence)
            if (widget && widget->testAttribute(Qt::WA_LaidOut) && widget->y() + widget->height() > viewTop) {
                anchor = widget;
                anchorOffset = widget->y() - viewTop;
                break;
            }
    dropAllBut(rows, headers);
    placeInColumn(sequence);
    if (anchor) {
        m_layout->activate();
        if (const int top = anchor->y() - anchorOffset; top != m_scroll->verticalScrollBar()->value())
            m_scroll->verticalScrollBar()->setValue(top);
    }
}

QWidget* SessionList::revealItem(std::size_t index)
{
    const int spacing = m_layout->spacing();
    int y = 0;
    for (std::size_t i = 0; i < index; ++i)
        y += itemHeight(m_items[i]) + spacing;
    const int height = itemHeight(m_items[index]);
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int viewHeight = m_scroll->viewport()->height();
    if (y < bar->value())
        bar->setValue(std::max(0, y - kRevealMargin));
    else if (y + height > bar->value() + viewHeight)
        bar->setValue(y + height + kRevealMargin - viewHeight);
    applyWindow();
    QWidget* widget = madeItem(m_items[index]);
    if (widget)
        m_scroll->ensureWidgetVisible(widget, 0, kRevealMargin);
    return widget;
}

bool SessionList::windowedKey(QWidget* from, int key)
{
    // The column's stops in order, made or not: a header's two buttons, a
    // row, then the new-session button and the footer's two.
    struct Stop {
        std::size_t item;
        int part;
    };
    constexpr std::size_t kFooter = SIZE_MAX;
    std::vector<Stop> stops;
    stops.reserve(m_items.size() * 2 + 3);
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const Item& item = m_items[i];
        if (item.header) {
            const ProjectHeader* header = headerOf(item.id);
            for (int part = 0; part < 2; ++part) {
                if (header && from == (part == 0 ? static_cast<QWidget*>(header->newSessionButton())
                                                 : static_cast<QWidget*>(header->projectButton())))
                    at = stops.size();
                stops.push_back({i, part});
            }
        } else {
            if (from == rowOf(item.id) && from)
                at = stops.size();
            stops.push_back({i, 0});
        }
    }
    const QWidget* footer[] = {m_newSession, m_resume, m_openFolder};
    for (int part = 0; part < 3; ++part) {
        if (from == footer[part])
            at = stops.size();
        stops.push_back({kFooter, part});
    }
    if (!at)
        return false;
    std::size_t next = *at;
    switch (key) {
    case Qt::Key_Up: next = *at > 0 ? *at - 1 : 0; break;
    case Qt::Key_Down: next = std::min(stops.size() - 1, *at + 1); break;
    case Qt::Key_Home: next = 0; break;
    case Qt::Key_End: next = stops.size() - 1; break;
    default: return false;
    }
    const Stop& stop = stops[next];
    QWidget* target = nullptr;
    if (stop.item == kFooter) {
        target = const_cast<QWidget*>(footer[stop.part]);
    } else if (QWidget* widget = revealItem(stop.item)) {
        if (auto* header = qobject_cast<ProjectHeader*>(widget))
            target = stop.part == 0 ? static_cast<QWidget*>(header->newSessionButton())
                                    : static_cast<QWidget*>(header->projectButton());
        else
            target = widget;
    }
    if (!target)
        return true;
    target->setFocus(Qt::TabFocusReason);
    m_scroll->ensureWidgetVisible(target, 0, kRevealMargin);
    return true;
}

void SessionList::followColumnOrder()
{
    // A screen reader lists the column's widgets in the order they were made:
    // a row made for a session added above others, or one held back by the
    // first frame and made later, would come after the rows below it.
    // Raising a widget makes it the last; raising those from the first one
    // out of place on, in the column's order, puts them all in order.
    const QList<QWidget*> column = columnWidgets();
    const QSet<QWidget*> inColumn(column.cbegin(), column.cend());
    qsizetype first = 0;
    for (QObject* child : m_column->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || !inColumn.contains(widget))
            continue;
        if (first >= column.size() || column[first] != widget)
            break;
        ++first;
    }
    if (first >= column.size())
        return;
    for (qsizetype i = first; i < column.size(); ++i)
        column[i]->raise();
    QAccessibleEvent reordered(m_column, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reordered);
}

void SessionList::showRow(const Uuid& sessionID)
{
    if (!rowOf(sessionID))
        return;
    if (auto session = m_adapter.store().session(sessionID))
        showSession(*session);
}

void SessionList::showSession(const TalvoCore::Workspace::Session& session)
{
    SessionRow* row = rowOf(session.id);
    if (!row)
        return;
    const auto& store = m_adapter.store();
    ++m_rowUpdates;
    if (session.state.is<TalvoCore::Workspace::SessionState::Working>() && !m_badges.isActive())
        m_badges.start();
    std::optional<TalvoCore::Costs::ConversationCost> cost;
    if (auto known = store.costs().find(session.id); known != store.costs().end())
        cost = known->second;
    row->showSession(session, store.focusedSessionID() == session.id, cost, m_ui, m_clock());
}

void SessionList::showHeader(const Uuid& projectID)
{
    if (!headerOf(projectID))
        return;
    const auto& store = m_adapter.store();
    auto project = store.project(projectID);
    if (!project)
        return;
    int count = 0;
    for (const auto& session : store.sessions())
        count += session.projectID == projectID ? 1 : 0;
    showProject(*project, count);
}

void SessionList::showProject(const TalvoCore::Workspace::Project& project, int sessionCount)
{
    ProjectHeader* header = headerOf(project.id);
    if (!header)
        return;
    header->showProject(project, sessionCount, m_adapter.store().activeProjectID() == project.id, m_ui);
    header->setActivity(m_commands.worktrees().worktreeActivity(project.id));
}

void SessionList::showHeaders(const std::vector<ProjectRows>& groups)
{
    for (const ProjectRows& group : groups)
        showProject(*group.project, int(group.sessions.size()));
}

void SessionList::showAllHeaders()
{
    showHeaders(projectRows());
}

void SessionList::focusChanged()
{
    const auto focused = m_adapter.store().focusedSessionID();
    if (focused == m_selected)
        return;
    const auto previous = std::exchange(m_selected, focused);
    if (previous)
        showRow(*previous);
    // A windowed column makes the newly selected row wherever it is.
    if (m_windowed)
        applyWindow();
    if (focused) {
        showRow(*focused);
        // A row made but not placed yet (held after the first frame) has no place to scroll to.
        if (SessionRow* row = rowOf(*focused); row && !row->isHidden())
            m_scroll->ensureWidgetVisible(row, 0, kRevealMargin);
    }
}

void SessionList::costsChanged()
{
    // Costs arrive for one session at a time; every row reads its own entry.
    for (const auto& [id, row] : m_rows) {
        const auto& costs = m_adapter.store().costs();
        auto known = costs.find(id);
        const QString wanted = known != costs.end()
                                   ? QString::fromStdString(
                                         TalvoCore::Costs::CostFormat::shortText(known->second).value_or(std::string()))
                                   : QString();
        if (wanted != row->costText())
            showRow(id);
    }
}

QList<QWidget*> SessionList::keyboardStops() const
{
    QList<QWidget*> stops;
    for (QWidget* widget : columnWidgets()) {
        if (widget->isHidden())
            continue;
        if (auto* header = qobject_cast<ProjectHeader*>(widget))
            stops << header->newSessionButton() << header->projectButton();
        else if (qobject_cast<SessionRow*>(widget) || widget == m_newSession)
            stops << widget;
        else if (widget == m_footer)
            stops << m_resume << m_openFolder;
    }
    return stops;
}

void SessionList::takeFocus()
{
    flush();
    showMadeRows(); // every row reachable, none held
    QWidget* target = m_selected ? rowOf(*m_selected) : nullptr;
    if (!target && m_windowed && !m_items.empty())
        target = revealItem(0);
    if (auto* header = qobject_cast<ProjectHeader*>(target))
        target = header->newSessionButton();
    if (!target) {
        const QList<QWidget*> stops = keyboardStops();
        target = stops.isEmpty() ? m_newSession : stops.front();
    }
    target->setFocus(Qt::ShortcutFocusReason);
    m_scroll->ensureWidgetVisible(target, 0, kRevealMargin);
}

bool SessionList::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == m_scroll->viewport()) {
        if (m_windowed)
            applyWindow();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // Enter on a header's or the footer's button does what Space does: opens
    // the menu, or presses it.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        if (auto* button = qobject_cast<QToolButton*>(watched)) {
            if (button->menu())
                button->showMenu();
            else
                button->click();
            return true;
        }
    if (key->key() != Qt::Key_Up && key->key() != Qt::Key_Down && key->key() != Qt::Key_Home
        && key->key() != Qt::Key_End)
        return false;
    if (m_windowed)
        return windowedKey(static_cast<QWidget*>(watched), key->key());
    showMadeRows(); // the keys reach the rows still held after the first frame too
    const QList<QWidget*> stops = keyboardStops();
    const auto at = stops.indexOf(static_cast<QWidget*>(watched));
    if (at < 0 || stops.isEmpty())
        return false;
    qsizetype next = at;
    switch (key->key()) {
    case Qt::Key_Up: next = std::max<qsizetype>(0, at - 1); break;
    case Qt::Key_Down: next = std::min<qsizetype>(stops.size() - 1, at + 1); break;
    case Qt::Key_Home: next = 0; break;
    case Qt::Key_End: next = stops.size() - 1; break;
    default: return false;
    }
    stops[next]->setFocus(Qt::TabFocusReason);
    m_scroll->ensureWidgetVisible(stops[next], 0, kRevealMargin);
    return true;
}

void SessionList::refreshBadges()
{
    // From the store's sessions: a session looked up by id for every row
    // would cost rows × sessions every 30 seconds.
    bool working = false;
    for (const auto& session : m_adapter.store().sessions())
        if (session.state.is<TalvoCore::Workspace::SessionState::Working>()) {
            working = true;
            showSession(session);
        }
    if (!working)
        m_badges.stop();
}

QString SessionList::rowToolTip(bool claude)
{
    // The rename key as this platform writes it.
    const QString key = QKeySequence(Qt::Key_F2).toString(QKeySequence::NativeText);
    return claude ? QStringLiteral("Dwuklik albo %1 — zmień nazwę").arg(key) : QStringLiteral("Dwuklik — zmień nazwę");
}

QMenu* SessionList::sessionMenu(const Uuid& sessionID, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    auto& store = m_adapter.store();
    auto session = store.session(sessionID);
    if (!session)
        return menu;
    QPointer<SessionList> self(this);
    auto act = [menu, self](const QString& text, std::function<void(SessionList&)> action) {
        menu->addAction(text, menu, [self, action] {
            if (self)
                action(*self);
        });
    };
    const Uuid id = sessionID;
    act(QStringLiteral("Zmień nazwę…"), [id](SessionList& list) { list.m_commands.sessions().renameSession(id); });
    if (session->kind == SessionKind::Claude && session->titleIsCustom)
        act(QStringLiteral("Przywróć nazwę od Claude"), [id](SessionList& list) {
            list.m_adapter.store().renameSession(id, std::string());
            list.m_commands.transcripts().refreshAutoTitle(id);
        });
    menu->addSeparator();
    act(QStringLiteral("Podziel obok: nowy terminal"), [id](SessionList& list) {
        list.m_adapter.store().focus(id);
        list.m_commands.sessions().split(SplitAxis::Columns);
    });
    if (auto project = store.project(session->projectID)) {
        const QString folder = QString::fromStdString(project->path);
        act(QStringLiteral("Pokaż folder w menedżerze plików"), [folder](SessionList& list) {
            emit list.showFolderRequested(folder);
        });
    }
    if (session->claudeSessionID && isPlainConversationID(*session->claudeSessionID)) {
        const QString command = QStringLiteral("claude --resume ") + QString::fromStdString(*session->claudeSessionID);
        act(QStringLiteral("Kopiuj polecenie wznowienia"), [command](SessionList& list) {
            emit list.copyRequested(command);
        });
    }
    menu->addSeparator();
    act(QStringLiteral("Zamknij sesję"), [id](SessionList& list) { list.m_commands.sessions().close(id); });
    return menu;
}
