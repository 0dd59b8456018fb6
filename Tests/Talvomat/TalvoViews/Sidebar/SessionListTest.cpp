// The sessions tab and the sidebar frame: rows follow the store one at a
// time, badges and status lines by state, the project and session menus,
// costs, the new-session button, and the tabs around it all.

#include "TalvoServices/Commands.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoServices/ThemePalette.h"
#include "Support/DrawnText.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoViews/Sidebar/ChangesView.h"
#include "TalvoViews/Sidebar/FileTreeView.h"
#include "TalvoViews/Sidebar/SegmentedSwitch.h"
#include "TalvoViews/Sidebar/SessionList.h"
#include "TalvoViews/Sidebar/SessionRow.h"
#include "TalvoViews/Sidebar/SidebarStyle.h"
#include "TalvoViews/Sidebar/SidebarView.h"
#include "TalvoViews/Sidebar/UsageCard.h"
#include "Support/FixedAppearance.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "Support/HookMessages.h"
#include "Support/ScriptedDialogs.h"
#include "Support/ScriptedShell.h"
#include "Support/SessionRows.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoWidgets/PlainToolTip.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"
#include "TalvoSettings/Preferences.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <map>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::Session;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::SessionState;
using TalvoCore::Workspace::WorkspaceStore;

namespace {

QStringList sessionListMenuTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

const TalvoCore::Themes::UIPalette& sessionListPalette()
{
    return TalvoCore::Themes::BuiltinThemes::all().front().ui;
}

} // namespace

Q_DECLARE_METATYPE(SessionState)

class SessionListTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void badges_data();
    void badges();
    void costLine();
    void waitingSwitchesTheStatusLineInPlace();
    void aRowSwitchedWhileHiddenIsLaidOutWhenShown();
    void aRowTakenThroughStatesLooksAsShownAfresh();
    void aSessionStartingToWaitRepaintsItsRowAlone();
    void messagesThatChangeNothingShownRepaintNothing();
    void rowsFollowTheStoreOneAtATime();
    void rowsKeepTheirWidthWhenTheListOverflows();
    void restoredRowsBelowTheFirstFrameFollowIt_data();
    void restoredRowsBelowTheFirstFrameFollowIt();
    void manyHeldRowsAreReachedByKeysAndNamed();
    void aLargeColumnMakesWhatItShows();
    void framesFromTheCacheMatchAFreshDrawing();
    void badgeRefreshesWithoutStoreChange();
    void projectMenus();
    void menuButtonLosesHoverWhenItsMenuCloses();
    void sessionMenu_data();
    void sessionMenu();
    void newSessionButtonWithoutProjects();
    void firstSessionOpensAtTheShellsHome();
    void tabsAndModels();
    void tabsReachTheirTargets();
    void pagesMadeAtFirstShowFollowTheProject();
    void rowsLayTheSidebarsOwnGround_data();
    void rowsLayTheSidebarsOwnGround();

private:
    Preferences m_preferences;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void SessionListTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
}

void SessionListTest::cleanup()
{
    SettingsStore::useFile(QString());
    TalvoCore::Support::setHomeFolder(std::nullopt);
}

void SessionListTest::badges_data()
{
    QTest::addColumn<SessionState>("state");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<bool>("warning");
    QTest::addColumn<bool>("framed");
    const std::string reason(400, 'x');
    QTest::newRow("working 59 s") << SessionState::working() << 59.0 << "teraz" << false << false;
    QTest::newRow("working 60 s") << SessionState::working() << 60.0 << "1 min" << false << false;
    QTest::newRow("working 3600 s") << SessionState::working() << 3600.0 << "1 h" << false << false;
    QTest::newRow("waiting, long reason")
        << SessionState::waiting("Claude pyta o zgodę na polecenie " + reason) << 5.0 << "czeka" << true << true;
    QTest::newRow("idle") << SessionState::idle() << 500.0 << "" << false << false;
    QTest::newRow("exited") << SessionState::exited(2) << 5.0 << "koniec" << false << false;
}

void SessionListTest::badges()
{
    QFETCH(SessionState, state);
    QFETCH(double, seconds);
    QFETCH(QString, badge);
    QFETCH(bool, warning);
    QFETCH(bool, framed);
    const auto& ui = sessionListPalette();
    Session session;
    session.title = "Sesja";
    session.state = state;
    session.stateSince = 1000;
    SessionRow row;
    row.resize(240, 80);
    row.showSession(session, false, std::nullopt, ui, 1000 + seconds);
    QCOMPARE(row.badgeText(), badge);
    // The theme's dim and warning colours, lifted to read as text on the
    // row's surfaces: "czeka" as body text (4.5:1), the others at 3:1.
    if (warning) {
        for (const std::string& surface : {ui.sidebar, ui.highlight})
            QVERIFY(DrawnText::contrast(row.badgeColor(), ThemePalette::color(surface)) >= 4.5);
        if (DrawnText::contrast(ThemePalette::color(ui.warning), ThemePalette::color(ui.sidebar)) >= 4.8
            && DrawnText::contrast(ThemePalette::color(ui.warning), ThemePalette::color(ui.highlight)) >= 4.8)
            QCOMPARE(row.badgeColor(), ThemePalette::color(ui.warning));
    } else {
        QCOMPARE(row.badgeColor(), ThemePalette::dimText(ui));
    }
    QCOMPARE(row.statusFramed(), framed);
    QCOMPARE(row.kindSymbol(), QString());
    if (framed) {
        // The whole reason does not fit: two lines, the second cut with "…".
        const QStringList lines = row.note()->linesAt(220);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].endsWith(QStringLiteral("…")));
    }
}

namespace {

// Counts the children of a row that are shown or hidden.
class RowShowHideCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
            ++count;
        return false;
    }
};

// The list in a window of its own, on screen and painted once.
bool shownOnScreen(SessionList& list)
{
    list.resize(260, 600);
    list.setVisible(true);
    const bool exposed = QTest::qWaitForWindowExposed(&list);
    QApplication::processEvents();
    return exposed;
}

// `count` Claude sessions of one project, each working on a prompt.
std::vector<Uuid> workingSessions(WorkspaceStore& store, int count)
{
    const auto project = store.addProject("/tmp/projekt-a");
    std::vector<Uuid> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(store.addSession(project.id, SessionKind::Claude).id);
    for (const Uuid& id : ids)
        store.handle(hookMessage(id, "UserPromptSubmit"));
    return ids;
}

// Paints, moves and layouts of each watched widget.
class PaintMoveCounter : public QObject {
public:
    std::map<QObject*, int> paints;
    std::map<QObject*, int> moves;
    std::map<QObject*, int> layouts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        else if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            ++moves[watched];
        else if (event->type() == QEvent::LayoutRequest)
            ++layouts[watched];
        return false;
    }
};

// A session called "Sesja" at work.
Session workingSession()
{
    Session session;
    session.title = "Sesja";
    session.state = SessionState::working();
    return session;
}

// A sessions list in a window of its own, 300 × 360 (or maximized), made as
// at the start (`restoring`: a restored workspace's) and shown.
struct ListInWindow {
    QWidget window;
    SessionList* list = nullptr;

    bool show(StoreAdapter& adapter, Commands& commands, bool restoring, bool maximized = false)
    {
        window.resize(300, 360);
        if (maximized)
            window.setWindowState(Qt::WindowMaximized);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        commands.start().setRestoringWorkspace(restoring);
        list = new SessionList(adapter, commands, &window);
        layout->addWidget(list);
        window.show();
        const bool exposed = QTest::qWaitForWindowExposed(&window);
        QApplication::processEvents();
        return exposed;
    }
    QImage image() const { return list->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QScrollBar* scrollBar() const { return list->findChild<QScrollArea*>()->verticalScrollBar(); }
    int scrollRange() const { return scrollBar()->maximum(); }
    bool inView(const Uuid& id) const
    {
        const auto* area = list->findChild<QScrollArea*>();
        const SessionRow* row = list->rowOf(id);
        return row && area->viewport()->rect().contains(QRect(row->mapTo(area->viewport(), QPoint(0, 0)), row->size()));
    }
};

} // namespace

void SessionListTest::waitingSwitchesTheStatusLineInPlace()
{
    // Showing a hidden child lays the whole window out at once; a burst of
    // sessions starting and stopping to wait must not do that for every row.
    const auto& ui = sessionListPalette();
    Session session = workingSession();
    QWidget window;
    auto* row = new SessionRow(&window);
    row->resize(240, 80);
    row->showSession(session, false, std::nullopt, ui, 1000);
    window.setVisible(true);
    RowShowHideCounter counter;
    for (QWidget* child : row->findChildren<QWidget*>())
        child->installEventFilter(&counter);

    session.state = SessionState::waiting("Claude pyta o zgodę");
    row->showSession(session, false, std::nullopt, ui, 1000);
    QVERIFY(row->statusFramed());
    QCOMPARE(row->statusText(), QStringLiteral("Claude pyta o zgodę"));
    session.state = SessionState::working();
    row->showSession(session, false, std::nullopt, ui, 1000);
    QVERIFY(!row->statusFramed());
    QCOMPARE(counter.count, 0);
}

// A row keeps what it worked out (the note's lines, the text colours of a
// theme): taken through states and themes in turn, on screen, it must look
// after each exactly like a new row shown that state in that theme.
void SessionListTest::aRowTakenThroughStatesLooksAsShownAfresh()
{
    const auto& themes = TalvoCore::Themes::BuiltinThemes::all();
    QVERIFY(themes.size() >= 2);
    const std::string reason = "Claude pyta o zgodę na polecenie " + std::string(200, 'x');
    const struct {
        SessionState state;
        std::size_t theme;
    } steps[] = {
        {SessionState::waiting(reason), 0},         // plain to two framed lines
        {SessionState::waiting("Claude pyta"), 0},  // framed, a new reason of one line
        {SessionState::working(), 0},               // framed to plain
        {SessionState::waiting(reason), 1},         // into waiting under another theme
        {SessionState::idle(), 1},
        {SessionState::working(), 0},               // back to the first theme
    };
    Session session = workingSession();
    session.stateSince = 1000;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* row = new SessionRow(&window);
    layout->addWidget(row);
    layout->addStretch(1);
    window.resize(240, 200);
    row->showSession(session, false, std::nullopt, themes[0].ui, 1000);
    window.setVisible(true);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (const auto& step : steps) {
        session.state = step.state;
        const auto& ui = themes[step.theme].ui;
        row->showSession(session, false, std::nullopt, ui, 1000);
        QWidget freshWindow;
        auto* freshLayout = new QVBoxLayout(&freshWindow);
        auto* fresh = new SessionRow(&freshWindow);
        freshLayout->addWidget(fresh);
        freshLayout->addStretch(1);
        freshWindow.resize(240, 200);
        fresh->showSession(session, false, std::nullopt, ui, 1000);
        freshWindow.setVisible(true);
        QVERIFY(QTest::qWaitForWindowExposed(&freshWindow));
        QTRY_COMPARE(row->height(), fresh->height());
        QTRY_COMPARE(row->note()->height(), fresh->note()->height());
        QCOMPARE(row->statusFramed(), fresh->statusFramed());
        QCOMPARE(row->statusText(), fresh->statusText());
        QCOMPARE(row->badgeColor(), fresh->badgeColor());
        QCOMPARE(row->note()->linesAt(row->note()->width()), fresh->note()->linesAt(fresh->note()->width()));
        QCOMPARE(row->grab().toImage(), fresh->grab().toImage());
    }
}

// A row that starts or stops waiting while it is not shown (the files tab
// in front, or the list not shown yet at the start) is not measured then:
// shown again, it has the height of a row that switched on screen.
void SessionListTest::aRowSwitchedWhileHiddenIsLaidOutWhenShown()
{
    const auto& ui = sessionListPalette();
    Session session = workingSession();
    QWidget onScreen;
    QWidget offScreen;
    std::array<SessionRow*, 2> rows{};
    for (auto [window, row] : {std::pair{&onScreen, &rows[0]}, std::pair{&offScreen, &rows[1]}}) {
        auto* layout = new QVBoxLayout(window);
        *row = new SessionRow(window);
        layout->addWidget(*row);
        layout->addStretch(1);
        window->resize(240, 200);
        (*row)->showSession(session, false, std::nullopt, ui, 1000);
        window->setVisible(true);
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    const int plainHeight = rows[0]->note()->height();

    // Two lines of reason, then back to work.
    for (const SessionState& state :
         {SessionState::waiting("Claude pyta o zgodę na polecenie " + std::string(400, 'x')), SessionState::working()}) {
        session.state = state;
        offScreen.setVisible(false);
        for (SessionRow* row : rows)
            row->showSession(session, false, std::nullopt, ui, 1000);
        offScreen.setVisible(true);
        QVERIFY(QTest::qWaitForWindowExposed(&offScreen));
        // Each layout pass reaches the next level up at a later turn.
        for (SessionRow* row : rows) {
            QTRY_COMPARE(row->note()->height(), row->note()->heightForWidth(row->note()->width()));
            QTRY_COMPARE(row->height(), row->sizeHint().height());
        }
        QCOMPARE(rows[1]->note()->height(), rows[0]->note()->height());
        QCOMPARE(rows[1]->height(), rows[0]->height());
        const bool waiting = state.is<SessionState::Waiting>();
        QCOMPARE(rows[1]->statusFramed(), waiting);
        if (waiting)
            QVERIFY(rows[1]->note()->height() > plainHeight); // two framed lines
        else
            QCOMPARE(rows[1]->note()->height(), plainHeight);
    }
}

// Hook traffic for many sessions: a session that starts or stops waiting
// repaints its own row, and the rows below it neither move nor repaint; its
// badge's new width lays out no row (a row's layout reaches the whole list).
void SessionListTest::aSessionStartingToWaitRepaintsItsRowAlone()
{
    WorkspaceStore store;
    const std::vector<Uuid> ids = workingSessions(store, 4);
    StoreAdapter adapter(store);
    Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");
    SessionList list(adapter, commands);
    QVERIFY(shownOnScreen(list));

    PaintMoveCounter counter;
    for (const Uuid& id : ids)
        list.rowOf(id)->installEventFilter(&counter);
    const Uuid waiting = ids[1];
    for (const char* event : {"Notification", "UserPromptSubmit"}) {
        counter.paints.clear();
        store.handle(hookMessage(waiting, event));
        list.flush();
        QTRY_VERIFY(counter.paints[list.rowOf(waiting)] > 0);
        QCOMPARE(list.rowOf(waiting)->statusFramed(), std::string(event) == "Notification");
        QCOMPARE(list.rowOf(waiting)->badgeText(),
                 std::string(event) == "Notification" ? QStringLiteral("czeka") : QStringLiteral("teraz"));
        QApplication::processEvents();
        for (const Uuid& id : ids) {
            QCOMPARE(counter.moves[list.rowOf(id)], 0);
            QCOMPARE(counter.layouts[list.rowOf(id)], 0);
            if (id != waiting)
                QCOMPARE(counter.paints[list.rowOf(id)], 0);
        }
    }
}

// The same tool announced again (Claude Code sends PreToolUse and PostToolUse
// for each call) naming another transcript: the session changes, what its row
// shows does not, so neither the row nor any part of it paints.
void SessionListTest::messagesThatChangeNothingShownRepaintNothing()
{
    WorkspaceStore store;
    const auto project = store.addProject("/tmp/projekt-a");
    const Uuid id = store.addSession(project.id, SessionKind::Claude).id;
    auto toolUse = [&](const char* event, int transcript) {
        auto message = hookMessage(id, event);
        message.tool = "Bash";
        message.detail = "npm test";
        message.transcriptPath = "/tmp/rozmowa-" + std::to_string(transcript) + ".jsonl";
        return message;
    };
    store.handle(hookMessage(id, "UserPromptSubmit"));
    store.handle(toolUse("PreToolUse", 1));
    StoreAdapter adapter(store);
    Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");
    SessionList list(adapter, commands);
    QVERIFY(shownOnScreen(list));
    SessionRow* row = list.rowOf(id);
    PaintMoveCounter counter;
    row->installEventFilter(&counter);
    for (QWidget* part : row->findChildren<QWidget*>())
        part->installEventFilter(&counter);

    int shown = list.rowUpdates();
    for (const auto& message : {toolUse("PostToolUse", 2), toolUse("PreToolUse", 3)}) {
        store.handle(message);
        list.flush();
        QApplication::processEvents();
        QVERIFY(list.rowUpdates() > shown); // the row was asked to show the session
        shown = list.rowUpdates();
    }
    QCOMPARE(row->statusText(), QStringLiteral("Bash(npm test)"));
    int paints = 0;
    for (const auto& [widget, count] : counter.paints)
        paints += count;
    QCOMPARE(paints, 0);

    // A change that shows does paint: the counting sees paints at all.
    store.handle(hookMessage(id, "Notification"));
    list.flush();
    QTRY_VERIFY(counter.paints[row] > 0);
}

void SessionListTest::rowsKeepTheirWidthWhenTheListOverflows()
{
    // A scroll bar that came only with the overflow would narrow every row
    // and lay the whole list out again each time a waiting note tipped it over.
    WorkspaceStore store;
    const auto project = store.addProject("/tmp/projekt-a");
    const Uuid first = store.addSession(project.id, SessionKind::Claude).id;
    StoreAdapter adapter(store);
    Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");
    SessionList list(adapter, commands);
    list.resize(260, 300);
    list.setVisible(true);
    QApplication::processEvents();
    const int width = list.rowOf(first)->width();
    QVERIFY(width > 200);

    for (int i = 0; i < 12; ++i)
        store.addSession(project.id, SessionKind::Claude);
    list.flush();
    QApplication::processEvents();
    auto* area = list.findChild<QScrollArea*>();
    QVERIFY(area);
    QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0); // the rows overflow now
    QCOMPARE(list.rowOf(first)->width(), width);
}

void SessionListTest::restoredRowsBelowTheFirstFrameFollowIt_data()
{
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<int>("focused");
    QTest::newRow("the window's height") << false << 0;
    QTest::newRow("maximized: the screen's height") << true << 0;
    QTest::newRow("the focused row further down") << false << 13;
    QTest::newRow("the focused row at the end") << false << 23;
}

// A restored workspace's first arrangement makes only the rows its window's
// first frame can show and keeps the room of the others. That frame must show
// what the whole column shows there, scroll bar included, with the focused
// session's row in view; the rest follow in the store's order.
void SessionListTest::restoredRowsBelowTheFirstFrameFollowIt()
{
    QFETCH(bool, maximized);
    QFETCH(int, focused);
    WorkspaceStore store;
    std::vector<Uuid> ids;
    for (int p = 0; p < 4; ++p) {
        const auto project = store.addProject("/tmp/projekt-" + std::to_string(p));
        for (int i = 0; i < 6; ++i)
            ids.push_back(store.addSession(project.id, SessionKind::Claude).id);
    }
    store.focus(ids[static_cast<std::size_t>(focused)]);
    StoreAdapter adapter(store);
    Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");

    using Shown = ListInWindow;
    const auto shown = [&](Shown& host, bool restoring) { return host.show(adapter, commands, restoring, maximized); };

    Shown whole;
    QVERIFY(shown(whole, false));
    QVERIFY(!whole.list->holdsRows());
    const QImage expected = whole.image();
    const int expectedRange = whole.scrollRange();
    QVERIFY(expectedRange > 0); // the column is taller than the window
    QVERIFY(whole.inView(ids[static_cast<std::size_t>(focused)]));

    Shown restored;
    QVERIFY(shown(restored, true));
    QVERIFY(restored.list->holdsRows());
    QVERIFY(restored.list->rowOf(ids.front()));
    QCOMPARE(!restored.list->rowOf(ids.back()), focused < 23);
    QVERIFY(restored.inView(ids[static_cast<std::size_t>(focused)]));
    // Far enough down, the rows above what the frame shows wait too.
    QCOMPARE(!restored.list->rowOf(ids[2]), focused > 10);
    QCOMPARE(restored.window.size(), whole.window.size());
    QCOMPARE(restored.scrollRange(), expectedRange);
    QVERIFY(restored.image() == expected);

    restored.list->showHeldRows();
    QApplication::processEvents();
    QVERIFY(!restored.list->holdsRows());
    QVERIFY(columnShowsInOrder(*restored.list, ids));
    // Made after the rows below them, the rows held above the first frame are
    // still where the column shows them for a screen reader.
    QCOMPARE(accessibleOrder(*restored.list), shownOrder(*restored.list));
    QCOMPARE(restored.scrollRange(), expectedRange);
    QVERIFY(restored.image() == expected);
}

// Hundreds of rows held after a restored workspace's first frame are made a
// slice at a time. The arrows reach every one of them meanwhile, each named
// to a screen reader, and the column they end in looks as one made whole.
void SessionListTest::manyHeldRowsAreReachedByKeysAndNamed()
{
    WorkspaceStore store;
    const auto project = store.addProject("/tmp/projekt-duzy");
    std::vector<Uuid> ids;
    for (int i = 0; i < 250; ++i)
        ids.push_back(store.addSession(project.id, i % 2 ? SessionKind::Shell : SessionKind::Claude,
                                       "Sesja " + std::to_string(i))
                          .id);
    store.focus(ids.front());
    StoreAdapter adapter(store);
    Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");
    ListInWindow whole;
    QVERIFY(whole.show(adapter, commands, false));
    ListInWindow restored;
    QVERIFY(restored.show(adapter, commands, true));
    SessionList& list = *restored.list;
    QVERIFY(list.holdsRows());
    QVERIFY(!list.rowOf(ids.back()));
    list.showHeldRows();
    QVERIFY(list.holdsRows()); // more are left for the turns to come

    // End from the focused row: the footer's last button; Up twice: the
    // button below the last row; Up: that row.
    QTest::keyClick(list.rowOf(ids.front()), Qt::Key_End);
    QCOMPARE(restored.window.focusWidget(), list.openFolderButton());
    QTest::keyClick(list.openFolderButton(), Qt::Key_Up);
    QTest::keyClick(list.resumeButton(), Qt::Key_Up);
    QCOMPARE(restored.window.focusWidget(), list.newSessionButton());
    QTest::keyClick(list.newSessionButton(), Qt::Key_Up);
    SessionRow* last = list.rowOf(ids.back());
    QVERIFY(last);
    QCOMPARE(restored.window.focusWidget(), static_cast<QWidget*>(last));
    QVERIFY(!list.holdsRows());
    QVERIFY(columnShowsInOrder(list, ids));
    QVERIFY(restored.inView(ids.back()));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(last);
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::ListItem);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Sesja 249, Terminal"));
    QCOMPARE(face->parent()->role(), QAccessible::List);
    QCOMPARE(QAccessible::queryAccessibleInterface(list.rowOf(ids[200]))->text(QAccessible::Name),
             QStringLiteral("Sesja 200, Uruchamianie…"));

    // Without keys the slices run to the end; scrolled to the same place, the
    // column shows what the one made whole shows.
    ListInWindow later;
    QVERIFY(later.show(adapter, commands, true));
    QVERIFY(later.list->holdsRows());
    later.list->showHeldRows();
    QTRY_VERIFY(!later.list->holdsRows());
    QVERIFY(columnShowsInOrder(*later.list, ids));
    QApplication::processEvents();
    QCOMPARE(later.scrollRange(), whole.scrollRange());
    for (ListInWindow* host : {&whole, &later})
        host->scrollBar()->setValue(host->scrollRange() / 2);
    QApplication::processEvents();
    QVERIFY(later.image() == whole.image());
    // What the window shows there is what a paint from scratch draws: no row
    // that came into view went without its paint.
    const QImage onScreen = QGuiApplication::primaryScreen()->grabWindow(later.window.winId()).toImage();
    QCOMPARE(onScreen.convertToFormat(QImage::Format_RGB32),
             later.window.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

// A column of more headers and rows than SessionList::kWindowedFrom makes a
// screenful and a little more wherever it is scrolled, and keeps the room of
// the rest: the scroll bar spans the whole column, every row scrolled to
// stands where the whole column puts it, rows far from the view go again,
// the arrows reach every stop, a hook message for a session not made makes
// nothing, and the selected session's row is made and shown wherever it is.
void SessionListTest::aLargeColumnMakesWhatItShows()
{
    constexpr int kProjects = 3;
    constexpr int kPerProject = 250;
    static_assert(kProjects * (kPerProject + 1) > int(SessionList::kWindowedFrom));
    TalvoCore::Workspace::WorkspaceSnapshot snapshot;
    std::vector<Uuid> ids;
    std::vector<Uuid> projects;
    for (int p = 0; p < kProjects; ++p) {
        TalvoCore::Workspace::Project project;
        project.id = Uuid::random();
        project.name = "projekt-" + std::to_string(p);
        project.path = "/tmp/projekt-" + std::to_string(p);
        projects.push_back(project.id);
        std::vector<TalvoCore::Workspace::LayoutNode> panes;
        for (int i = 0; i < kPerProject; ++i) {
            TalvoCore::Workspace::WorkspaceSnapshot::SavedSession saved;
            saved.id = Uuid::random();
            saved.projectID = project.id;
            saved.title = "Sesja " + std::to_string(p) + "." + std::to_string(i);
            snapshot.sessions.push_back(saved);
            ids.push_back(saved.id);
            panes.push_back(TalvoCore::Workspace::LayoutNode::pane(saved.id));
        }
        snapshot.layouts.push_back({project.id, TalvoCore::Workspace::LayoutNode::split(
                                                    TalvoCore::Workspace::SplitAxis::Columns, std::move(panes))});
        snapshot.projects.push_back(std::move(project));
    }
    snapshot.activeProjectID = projects.front();
    snapshot.focusedSessionID = ids.front();
    WorkspaceStore store;
    store.restore(snapshot);
    StoreAdapter adapter(store);
    Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");
    ListInWindow host;
    QVERIFY(host.show(adapter, commands, false));
    SessionList& list = *host.list;
    QVERIFY(list.isWindowed());
    const auto settled = [] {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    const auto madeRows = [&] { return list.findChildren<SessionRow*>().size(); };
    settled();
    QVERIFY2(madeRows() < 40, qPrintable(QString::number(madeRows())));
    QVERIFY(list.rowOf(ids.front()));
    QVERIFY(!list.rowOf(ids.back()));

    // Where the whole column puts the row of session `i`.
    const int header = list.headerOf(projects.front())->height();
    const int row = list.rowOf(ids.front())->height();
    const int spacing = list.rowOf(ids[1])->y() - list.rowOf(ids[0])->y() - row;
    const auto placeOf = [&](int i) { return (i / kPerProject + 1) * (header + spacing) + i * (row + spacing); };
    const auto inPlace = [&] {
        for (int i = 0; i < int(ids.size()); ++i)
            if (const SessionRow* made = list.rowOf(ids[static_cast<std::size_t>(i)]); made && made->y() != placeOf(i))
                return false;
        return true;
    };
    QVERIFY(inPlace());
    QVERIFY(host.scrollRange() > placeOf(int(ids.size()) - 1) - host.window.height());

    host.scrollBar()->setValue(host.scrollRange() / 2);
    settled();
    const int middle = (host.scrollRange() / 2 + host.window.height() / 2 - header) / (row + spacing);
    QVERIFY(list.rowOf(ids[static_cast<std::size_t>(middle)]));
    QVERIFY(host.inView(ids[static_cast<std::size_t>(middle)]));
    QVERIFY(inPlace());
    host.scrollBar()->setValue(host.scrollRange());
    settled();
    QVERIFY(host.inView(ids.back()));
    QVERIFY(inPlace());
    QVERIFY2(!list.rowOf(ids[10]), "far from the view");
    QVERIFY2(list.rowOf(ids.front()), "selected");
    QVERIFY2(madeRows() < 40, qPrintable(QString::number(madeRows())));

    // The arrows: End from the selected row reaches the footer's last
    // button; Up twice the new-session button, Up the last row; Home the
    // first project's first button.
    host.scrollBar()->setValue(0);
    settled();
    list.rowOf(ids.front())->setFocus();
    QTest::keyClick(list.rowOf(ids.front()), Qt::Key_End);
    QCOMPARE(host.window.focusWidget(), list.openFolderButton());
    QTest::keyClick(list.openFolderButton(), Qt::Key_Up);
    QTest::keyClick(list.resumeButton(), Qt::Key_Up);
    QCOMPARE(host.window.focusWidget(), list.newSessionButton());
    QTest::keyClick(list.newSessionButton(), Qt::Key_Up);
    QVERIFY(list.rowOf(ids.back()));
    QCOMPARE(host.window.focusWidget(), static_cast<QWidget*>(list.rowOf(ids.back())));
    settled();
    QVERIFY(host.inView(ids.back()));
    QTest::keyClick(list.rowOf(ids.back()), Qt::Key_Up);
    QCOMPARE(host.window.focusWidget(), static_cast<QWidget*>(list.rowOf(ids[ids.size() - 2])));
    QTest::keyClick(list.rowOf(ids[ids.size() - 2]), Qt::Key_Home);
    QCOMPARE(host.window.focusWidget(), static_cast<QWidget*>(list.headerOf(projects.front())->newSessionButton()));
    settled();
    QVERIFY(inPlace());

    // A hook message for a session not made makes nothing; the selected
    // session's row is made wherever it is, and shown.
    const Uuid far = ids[200];
    QVERIFY(!list.rowOf(far));
    store.handle(hookMessage(far, "Notification"));
    list.flush();
    QVERIFY(!list.rowOf(far));
    store.focus(far);
    list.flush();
    settled();
    QVERIFY(list.rowOf(far));
    QVERIFY(list.rowOf(far)->isSelected());
    QCOMPARE(list.rowOf(far)->statusFramed(), true);
    QVERIFY(host.inView(far));
    QVERIFY(inPlace());
}

void SessionListTest::framesFromTheCacheMatchAFreshDrawing()
{
    const QColor back(30, 32, 40);
    const QColor fill(220, 160, 40, 36);
    const QColor line(220, 160, 40, 102);
    const QRect area(5, 7, 180, 38);
    auto drawn = [&](const std::function<void(QPainter&)>& paint) {
        QImage image(200, 60, QImage::Format_RGB32);
        image.fill(back);
        QPainter painter(&image);
        paint(painter);
        return image;
    };
    const QImage expected = drawn([&](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath frame;
        frame.addRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.fillPath(frame, fill);
        painter.setPen(QPen(line, 1));
        painter.drawPath(frame);
    });
    // The first drawing fills the cache, the second comes from it; both in place.
    for (int pass = 0; pass < 2; ++pass) {
        const QImage image = drawn([&](QPainter& painter) { paintFrame(painter, area, 6, fill, line); });
        int worst = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb a = image.pixel(x, y), b = expected.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        QVERIFY2(worst <= 2, qPrintable(QStringLiteral("pass %1: a channel off by %2").arg(pass).arg(worst)));
    }
}

void SessionListTest::costLine()
{
    const auto& ui = sessionListPalette();
    Session session;
    session.kind = SessionKind::File;
    session.title = "plik.c";
    SessionRow row;
    row.showSession(session, false, std::nullopt, ui, 0);
    QCOMPARE(row.costText(), QString());
    QCOMPARE(row.kindSymbol(), QStringLiteral("doc.text"));
    TalvoCore::Costs::ConversationCost empty;
    row.showSession(session, false, empty, ui, 0);
    QCOMPARE(row.costText(), QString());

    TalvoCore::Costs::ConversationCost priced;
    priced.byModel["claude-sonnet-4-6"].output = 12000;
    row.showSession(session, false, priced, ui, 0);
    QVERIFY(row.costText().startsWith(QStringLiteral("12 tys. tok.")));
    QVERIFY(row.costToolTip().endsWith(QStringLiteral("nic się nie dopłaca.")));
    priced.byModel["nieznany-model"].output = 1000;
    row.showSession(session, false, priced, ui, 0);
    QVERIFY(row.costText().endsWith(QStringLiteral("+")));
    QVERIFY(row.costToolTip().endsWith(QStringLiteral("ich tokeny są bez kwoty.")));
}

void SessionListTest::rowsFollowTheStoreOneAtATime()
{
    WorkspaceStore store;
    const auto project = store.addProject("/tmp/projekt-a");
    const Uuid a = store.addSession(project.id, SessionKind::Claude).id;
    const Uuid b = store.addSession(project.id, SessionKind::Shell).id;
    StoreAdapter adapter(store);
    Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");
    SessionList list(adapter, commands);
    SessionRow* rowA = list.rowOf(a);
    SessionRow* rowB = list.rowOf(b);
    QVERIFY(rowA && rowB);
    QCOMPARE(list.headerOf(project.id)->countText(), QStringLiteral("2"));
    QCOMPARE(list.columnWidgets().mid(0, 3),
             (QList<QWidget*>{list.headerOf(project.id), rowA, rowB}));
    QCOMPARE(rowB->kindSymbol(), QStringLiteral("terminal"));
    QCOMPARE(rowA->toolTip(), QStringLiteral("Dwuklik albo F2 — zmień nazwę"));
    QCOMPARE(rowB->toolTip(), QStringLiteral("Dwuklik — zmień nazwę"));
    QVERIFY(rowB->isSelected()); // the last added is focused
    QVERIFY(!rowA->isSelected());

    // A state change shows one row again; nothing is rearranged.
    const int arranged = list.arrangements();
    int updates = list.rowUpdates();
    store.handle(hookMessage(a, "UserPromptSubmit"));
    list.flush();
    QCOMPARE(list.rowUpdates(), updates + 1);
    QCOMPARE(list.arrangements(), arranged);
    QCOMPARE(rowA->statusText(), QStringLiteral("Pracuje…"));

    // A rename: again that row alone.
    updates = list.rowUpdates();
    store.renameSession(b, "serwer");
    list.flush();
    QCOMPARE(list.rowUpdates(), updates + 1);
    QCOMPARE(rowB->titleText(), QStringLiteral("serwer"));

    // Focus moves: the two rows it moves between.
    updates = list.rowUpdates();
    store.focus(a);
    list.flush();
    QCOMPARE(list.rowUpdates(), updates + 2);
    QVERIFY(rowA->isSelected());
    QVERIFY(!rowB->isSelected());

    // An added session gets a new row; the others are kept as they are.
    const Uuid c = store.addSession(project.id, SessionKind::Claude).id;
    list.flush();
    QCOMPARE(list.arrangements(), arranged + 1);
    QCOMPARE(list.rowOf(a), rowA);
    QCOMPARE(list.rowOf(b), rowB);
    QVERIFY(list.rowOf(c));
    QCOMPARE(list.headerOf(project.id)->countText(), QStringLiteral("3"));

    // Closing one removes its row only.
    store.closeSession(b);
    list.flush();
    QCOMPARE(list.rowOf(b), nullptr);
    QCOMPARE(list.rowOf(a), rowA);
    QCOMPARE(list.headerOf(project.id)->countText(), QStringLiteral("2"));

    // Closing the project leaves the button and the footer.
    store.closeProject(project.id);
    list.flush();
    QCOMPARE(list.headerOf(project.id), nullptr);
    QCOMPARE(list.columnWidgets(), (QList<QWidget*>{list.newSessionButton(), list.resumeButton()->parentWidget()}));
}

void SessionListTest::badgeRefreshesWithoutStoreChange()
{
    WorkspaceStore store;
    const auto project = store.addProject("/tmp/projekt-b");
    const Uuid a = store.addSession(project.id, SessionKind::Claude).id;
    store.handle(hookMessage(a, "UserPromptSubmit"));
    const double since = store.session(a)->stateSince;
    StoreAdapter adapter(store);
    Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");
    SessionList list(adapter, commands);
    double now = since + 10;
    list.setClock([&now] { return now; });
    QCOMPARE(list.rowOf(a)->badgeText(), QStringLiteral("teraz"));
    now = since + 61;
    list.refreshBadges(); // what the 30-second timer does
    QCOMPARE(list.rowOf(a)->badgeText(), QStringLiteral("1 min"));
    QVERIFY(list.badgeTimer().isActive());
    QCOMPARE(list.badgeTimer().interval(), 30 * 1000);

    // Nothing working: nothing a row shows moves with the clock, and the
    // timer sleeps at its next look until a session works again.
    store.handle(hookMessage(a, "Stop"));
    list.flush();
    QVERIFY(list.badgeTimer().isActive());
    list.refreshBadges();
    QVERIFY(!list.badgeTimer().isActive());
    QCOMPARE(list.rowOf(a)->badgeText(), QStringLiteral("gotowe"));
    store.handle(hookMessage(a, "UserPromptSubmit"));
    list.flush();
    QVERIFY(list.badgeTimer().isActive());
}

void SessionListTest::projectMenus()
{
    WorkspaceStore store;
    const auto plain = store.addProject("/tmp/zwykly");
    // Outside text in tool tips reads as text, never as markup.
    const auto copy = store.addProject("/tmp/<i>kopia", std::string("kopia"),
                                       TalvoCore::Git::WorktreeRef{"/tmp/zwykly", "talvo/<b>kopia", "main"});
    StoreAdapter adapter(store);
    Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");
    SessionList list(adapter, commands);
    ProjectHeader* plainHeader = list.headerOf(plain.id);
    ProjectHeader* copyHeader = list.headerOf(copy.id);
    QCOMPARE(plainHeader->nameText(), QStringLiteral("ZWYKLY"));
    QCOMPARE(plainHeader->countText(), QStringLiteral("0"));
    QVERIFY(!plainHeader->hasWorktreeMarker());
    QVERIFY(copyHeader->hasWorktreeMarker());
    QCOMPARE(copyHeader->worktreeToolTip(), plainToolTip(QStringLiteral("Osobna kopia repo na gałęzi talvo/<b>kopia — menu ⋯ → Scal")));
    QCOMPARE(copyHeader->toolTip(), plainToolTip(QStringLiteral("/tmp/<i>kopia")));
    // The active project (the last added) is the only name in the text colour.
    QCOMPARE(copyHeader->nameColor(), ThemePalette::color(sessionListPalette().text));
    QCOMPARE(plainHeader->nameColor(), ThemePalette::color(sessionListPalette().muted));

    // Opened from its button, as the user opens it, a menu holds the items
    // of its project.
    QStringList opened;
    QTimer::singleShot(0, &list, [&opened] {
        if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            opened = sessionListMenuTexts(popup);
            popup->close();
        }
    });
    QTest::mouseClick(copyHeader->projectButton(), Qt::LeftButton);
    QCOMPARE(opened, (QStringList{"Zmień nazwę…", "Przyciski poleceń…", "Pokaż w menedżerze plików", "Kopiuj ścieżkę",
                                  "—", "Scal do main i zamknij kopię…", "Usuń kopię bez scalania…", "—",
                                  "Zamknij projekt"}));

    QCOMPARE(sessionListMenuTexts(plainHeader->projectMenu()),
             (QStringList{"Zmień nazwę…", "Przyciski poleceń…", "Pokaż w menedżerze plików", "Kopiuj ścieżkę", "—",
                          "Zamknij projekt"}));
    QCOMPARE(sessionListMenuTexts(copyHeader->projectMenu()),
             (QStringList{"Zmień nazwę…", "Przyciski poleceń…", "Pokaż w menedżerze plików", "Kopiuj ścieżkę", "—",
                          "Scal do main i zamknij kopię…", "Usuń kopię bez scalania…", "—", "Zamknij projekt"}));
    const QStringList newItems = sessionListMenuTexts(plainHeader->newSessionMenu());
    QCOMPARE(newItems.size(), 5);
    QCOMPARE(newItems[0], QStringLiteral("Nowa sesja Claude"));
    QVERIFY(newItems[2].startsWith(QStringLiteral("Terminal ")));
    QCOMPARE(newItems[4], QStringLiteral("Sesja w osobnej kopii (git)…"));

    // The items act on their own project.
    QString copied;
    connect(&list, &SessionList::copyRequested, this, [&copied](const QString& text) { copied = text; });
    plainHeader->projectMenu()->actions()[3]->trigger();
    QCOMPARE(copied, QStringLiteral("/tmp/zwykly"));
    plainHeader->newSessionMenu()->actions()[0]->trigger();
    QCOMPARE(store.sessionsIn(plain.id).size(), std::size_t(1));
    QCOMPARE(store.sessionsIn(plain.id)[0].kind, SessionKind::Claude);
    std::optional<Uuid> worktreeFrom;
    connect(&list, &SessionList::worktreeSessionRequested, this, [&worktreeFrom](const Uuid& id) { worktreeFrom = id; });
    copyHeader->newSessionMenu()->actions()[4]->trigger();
    QCOMPARE(worktreeFrom, copy.id);

    // A click on a header activates its project.
    QTest::mouseClick(plainHeader, Qt::LeftButton, {}, QPoint(4, 4));
    QCOMPARE(store.activeProjectID(), plain.id);
}

void SessionListTest::menuButtonLosesHoverWhenItsMenuCloses()
{
    WorkspaceStore store;
    const auto project = store.addProject("/tmp/zwykly");
    StoreAdapter adapter(store);
    Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");
    SessionList list(adapter, commands);
    list.resize(260, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    ProjectHeader* header = list.headerOf(project.id);
    for (QToolButton* button : {header->projectButton(), header->newSessionButton()}) {
        // The pointer was on the button when the menu opened and left it meanwhile.
        button->setAttribute(Qt::WA_UnderMouse, true);
        QCursor::setPos(list.mapToGlobal(QPoint(list.width() + 200, list.height() + 200)));
        button->menu()->popup(button->mapToGlobal(QPoint(0, button->height())));
        QTRY_VERIFY(button->menu()->isVisible());
        button->menu()->hide();
        QTRY_VERIFY(!button->underMouse());
    }
}

void SessionListTest::sessionMenu_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("custom");
    QTest::addColumn<QString>("conversation");
    QTest::addColumn<bool>("restoreName");
    QTest::addColumn<bool>("copyResume");
    QTest::newRow("claude, automatic title") << int(SessionKind::Claude) << false << "conv-1" << false << true;
    QTest::newRow("claude, named by hand") << int(SessionKind::Claude) << true << "conv-1" << true << true;
    QTest::newRow("claude, no conversation") << int(SessionKind::Claude) << true << QString() << true << false;
    QTest::newRow("shell, named by hand") << int(SessionKind::Shell) << true << QString() << false << false;
    QTest::newRow("claude, unsafe id") << int(SessionKind::Claude) << false << "x; rm -rf ~" << false << false;
}

void SessionListTest::sessionMenu()
{
    QFETCH(int, kind);
    QFETCH(bool, custom);
    QFETCH(QString, conversation);
    QFETCH(bool, restoreName);
    QFETCH(bool, copyResume);
    WorkspaceStore store;
    const auto project = store.addProject("/tmp/projekt-c");
    const Uuid id = store.addSession(project.id, static_cast<SessionKind>(kind)).id;
    if (custom)
        store.renameSession(id, "moja nazwa");
    if (!conversation.isNull())
        store.handle(hookMessage(id, "SessionStart", conversation.toStdString()));
    StoreAdapter adapter(store);
    Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");
    SessionList list(adapter, commands);
    std::unique_ptr<QMenu> menu(list.sessionMenu(id, nullptr));
    QStringList expected{QStringLiteral("Zmień nazwę…")};
    if (restoreName)
        expected << QStringLiteral("Przywróć nazwę od Claude");
    expected << QStringLiteral("—") << QStringLiteral("Podziel obok: nowy terminal")
             << QStringLiteral("Pokaż folder w menedżerze plików");
    if (copyResume)
        expected << QStringLiteral("Kopiuj polecenie wznowienia");
    expected << QStringLiteral("—") << QStringLiteral("Zamknij sesję");
    QCOMPARE(sessionListMenuTexts(menu.get()), expected);

    if (copyResume) {
        QString copied;
        connect(&list, &SessionList::copyRequested, this, [&copied](const QString& text) { copied = text; });
        menu->actions()[expected.indexOf(QStringLiteral("Kopiuj polecenie wznowienia"))]->trigger();
        QCOMPARE(copied, QStringLiteral("claude --resume ") + conversation);
    }
    if (restoreName) {
        menu->actions()[1]->trigger();
        QVERIFY(!store.session(id)->titleIsCustom);
    }
}

void SessionListTest::newSessionButtonWithoutProjects()
{
    const QString home = m_folder->filePath(QStringLiteral("dom"));
    TalvoCore::Support::setHomeFolder(home.toStdString());
    WorkspaceStore store;
    StoreAdapter adapter(store);
    Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");
    SessionList list(adapter, commands);
    QCOMPARE(list.columnWidgets(), (QList<QWidget*>{list.newSessionButton(), list.resumeButton()->parentWidget()}));
    QCOMPARE(list.newSessionButton()->text(), QStringLiteral("+ Nowa sesja Claude"));
    list.resize(260, 400);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QTest::mouseClick(list.newSessionButton(), Qt::LeftButton);
    QCOMPARE(store.projects().size(), std::size_t(1));
    QCOMPARE(store.projects()[0].name, std::string("Sesje"));
    QCOMPARE(store.projects()[0].path, home.toStdString());
    QCOMPARE(store.activeProjectID(), store.projects()[0].id);
    QCOMPARE(store.sessions().size(), std::size_t(1));
    QCOMPARE(store.sessions()[0].kind, SessionKind::Claude);
    list.flush();
    QVERIFY(list.rowOf(store.sessions()[0].id));
}

void SessionListTest::firstSessionOpensAtTheShellsHome()
{
    // $HOME, which the shell, git and Claude Code use, not the passwd entry's.
    const QString home = m_folder->filePath(QStringLiteral("powloka"));
    const QByteArray saved = qgetenv("HOME");
    qputenv("HOME", home.toUtf8());
    WorkspaceStore store;
    StoreAdapter adapter(store);
    Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");
    SessionList list(adapter, commands);
    list.resize(260, 400);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QTest::mouseClick(list.newSessionButton(), Qt::LeftButton);
    qputenv("HOME", saved);
    QCOMPARE(store.projects().size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(store.projects()[0].path), home);
}

namespace {

// A sidebar over a store, in a fixed theme; its changes page reads no git.
struct SidebarRig {
    explicit SidebarRig(WorkspaceStore& store)
        : adapter(store)
        , themes(preferences, &appearance)
        , commands(store, preferences, "/tmp/s.json", "/tmp/b.sock")
        , sidebar(adapter, themes, commands, preferences)
    {
        sidebar.state()->changes()->setChangesReader([](const std::string&) { return TalvoCore::Git::GitSnapshot::none(); });
    }

    Preferences preferences;
    StoreAdapter adapter;
    FixedAppearance appearance;
    ThemeManager themes;
    Commands commands;
    SidebarView sidebar;
};

} // namespace

namespace {

/// Triggers the item of `menu` titled `text`; false when there is none.
bool sessionListTrigger(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text) {
            action->trigger();
            return true;
        }
    return false;
}

} // namespace

// What the three tabs ask for reaches the session commands, the root's
// windows, the clipboard and the dialogs, as the sidebar connects them.
void SessionListTest::tabsReachTheirTargets()
{
    const QString folder = m_folder->filePath(QStringLiteral("projekt"));
    QVERIFY(QDir().mkpath(folder));
    WorkspaceStore store;
    const auto project = store.addProject(folder.toStdString(), std::string("P"));
    store.addSession(project.id, SessionKind::Claude);
    SidebarRig rig(store);
    ScriptedShell shell(rig.commands.targets());
    ScriptedDialogs dialogs;
    SidebarView& sidebar = rig.sidebar;
    const QString file = folder + QStringLiteral("/a.txt");
    auto count = [&store](SessionKind kind) {
        return std::count_if(store.sessions().begin(), store.sessions().end(),
                             [kind](const auto& session) { return session.kind == kind; });
    };

    std::unique_ptr<QMenu> fileMenu(sidebar.files()->menuFor({file, QStringLiteral("a.txt"), false}, nullptr));
    QVERIFY(sessionListTrigger(fileMenu.get(), QStringLiteral("Podgląd")));
    QCOMPARE(shell.calls, QStringList{QStringLiteral("preview ") + file});
    QVERIFY(sessionListTrigger(fileMenu.get(), QStringLiteral("Podgląd w panelu")));
    QCOMPARE(count(SessionKind::File), 1);
    QCOMPARE(store.sessionsIn(project.id).size(), std::size_t(2));
    std::unique_ptr<QMenu> folderMenu(sidebar.files()->menuFor({folder, QStringLiteral("projekt"), true}, nullptr));
    QVERIFY(sessionListTrigger(folderMenu.get(), QStringLiteral("Terminal w tym folderze")));
    QCOMPARE(count(SessionKind::Shell), 1);
    QCOMPARE(store.sessionsIn(project.id).size(), std::size_t(3));

    // No pane to type into: the command beeps.
    std::unique_ptr<QMenu> changeMenu(
        sidebar.changes()->menuFor({file.toStdString(), "a.txt", "M", 1, 0}, nullptr));
    QVERIFY(sessionListTrigger(changeMenu.get(), QStringLiteral("Wstaw ścieżkę do aktywnego panelu")));
    QCOMPARE(shell.beeps, 1);
    dialogs.buttons << 1; // "Anuluj"
    QVERIFY(sessionListTrigger(changeMenu.get(), QStringLiteral("Cofnij zmiany w pliku…")));
    QCOMPARE(dialogs.alerts.size(), 1);
    QCOMPARE(dialogs.alerts.last().title, QStringLiteral("Cofnąć zmiany w „a.txt”?"));

    sidebar.sessions()->flush();
    ProjectHeader* header = sidebar.sessions()->headerOf(project.id);
    QVERIFY(header);
    QVERIFY(sessionListTrigger(header->projectMenu(), QStringLiteral("Kopiuj ścieżkę")));
    QCOMPARE(QApplication::clipboard()->text(), folder);
    QVERIFY(sessionListTrigger(header->newSessionMenu(), QStringLiteral("Sesja w osobnej kopii (git)…")));
    QCOMPARE(dialogs.prompts.size(), 1);
    QCOMPARE(dialogs.prompts.last().title, QStringLiteral("Sesja w osobnej kopii"));
}

void SessionListTest::tabsAndModels()
{
    SettingsStore::setString(QStringLiteral("sidebarMode"), QStringLiteral("files"));
    const QString folder = m_folder->filePath(QStringLiteral("projekt"));
    QVERIFY(QDir().mkpath(folder));
    WorkspaceStore store;
    const auto project = store.addProject(folder.toStdString());
    store.addSession(project.id, SessionKind::Shell);
    SidebarRig rig(store);
    StoreAdapter& adapter = rig.adapter;
    SidebarView& sidebar = rig.sidebar;
    QCOMPARE(sidebar.currentPage(), static_cast<QWidget*>(sidebar.files()));
    QCOMPARE(sidebar.tabSwitch()->mode(), SidebarState::Mode::Files);
    QCOMPARE(sidebar.state()->files()->root(), folder);
    QCOMPARE(sidebar.state()->changes()->root(), folder);
    QCOMPARE(sidebar.files()->titleText(), QStringLiteral("PROJEKT"));

    // A click on the switch changes the page; the card stays under every tab.
    sidebar.resize(260, 600);
    sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
    SegmentedSwitch* tabs = sidebar.tabSwitch();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(tabs->width() * 5 / 6, tabs->height() / 2));
    QCOMPARE(sidebar.currentPage(), static_cast<QWidget*>(sidebar.changes()));
    QVERIFY(sidebar.usageCard()->isVisible());
    QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(tabs->width() / 6, tabs->height() / 2));
    QCOMPARE(sidebar.currentPage(), static_cast<QWidget*>(sidebar.sessions()));
    QVERIFY(sidebar.usageCard()->isVisible());
    QCOMPARE(SettingsStore::stringValue(QStringLiteral("sidebarMode")), QStringLiteral("sessions"));

    // Usage and costs reach the card.
    QCOMPARE(sidebar.usageCard()->texts().value(0), QStringLiteral("Limity planu"));

    // Closing the last project leaves both models without a root.
    store.closeProject(project.id);
    adapter.flush();
    QCOMPARE(sidebar.state()->files()->root(), std::nullopt);
    QCOMPARE(sidebar.state()->changes()->root(), std::nullopt);
    QCOMPARE(sidebar.files()->titleText(), QStringLiteral("PLIKI"));
}

// The files and changes pages are made when first shown: made after the
// project changed, they show the project as it is then, and they follow it on.
void SessionListTest::pagesMadeAtFirstShowFollowTheProject()
{
    SettingsStore::setString(QStringLiteral("sidebarMode"), QStringLiteral("sessions"));
    WorkspaceStore store;
    SidebarRig rig(store);
    StoreAdapter& adapter = rig.adapter;
    SidebarView& sidebar = rig.sidebar;
    QCOMPARE(sidebar.currentPage(), static_cast<QWidget*>(sidebar.sessions()));

    const QString folder = m_folder->filePath(QStringLiteral("pozniej"));
    QVERIFY(QDir().mkpath(folder));
    const auto project = store.addProject(folder.toStdString());
    store.addSession(project.id, SessionKind::Shell);
    adapter.flush();

    sidebar.resize(260, 600);
    sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
    SegmentedSwitch* tabs = sidebar.tabSwitch();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(tabs->width() / 2, tabs->height() / 2));
    QCOMPARE(sidebar.currentPage(), static_cast<QWidget*>(sidebar.files()));
    QCOMPARE(sidebar.files()->titleText(), QStringLiteral("POZNIEJ"));
    QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(tabs->width() * 5 / 6, tabs->height() / 2));
    QCOMPARE(sidebar.currentPage(), static_cast<QWidget*>(sidebar.changes()));
    QVERIFY(sidebar.changes()->messageText() != QStringLiteral("Otwórz sesję albo folder, żeby zobaczyć zmiany."));

    store.closeProject(project.id);
    adapter.flush();
    QCOMPARE(sidebar.files()->titleText(), QStringLiteral("PLIKI"));
    QCOMPARE(sidebar.changes()->messageText(), QStringLiteral("Otwórz sesję albo folder, żeby zobaczyć zmiany."));
}

void SessionListTest::rowsLayTheSidebarsOwnGround_data()
{
    QTest::addColumn<QString>("theme");
    QTest::newRow("dark") << QStringLiteral("talvo-noc");
    QTest::newRow("light") << QStringLiteral("talvo-dzien");
}

// A row fills its own ground so that a changed part repaints the row alone:
// the ground must be exactly the sidebar's, selected or not, and what the
// window shows after a row's parts changed must be a paint from scratch.
void SessionListTest::rowsLayTheSidebarsOwnGround()
{
    QFETCH(QString, theme);
    WorkspaceStore store;
    const std::vector<Uuid> ids = workingSessions(store, 3);
    store.focus(ids[0]);
    SidebarRig rig(store);
    rig.themes.setFollowsSystem(false);
    rig.themes.choose(theme.toStdString());
    QCOMPARE(QString::fromStdString(rig.themes.current().id), theme);
    rig.sidebar.resize(260, 600);
    rig.sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.sidebar));
    SessionList* list = rig.sidebar.sessions();
    list->flush();
    QApplication::processEvents();

    auto onScreen = [&] {
        return QGuiApplication::primaryScreen()->grabWindow(rig.sidebar.winId()).toImage().convertToFormat(
            QImage::Format_RGB32);
    };
    auto fresh = [&] { return rig.sidebar.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    for (const char* event : {"Notification", "UserPromptSubmit", "Stop"}) {
        for (const Uuid& id : ids)
            store.handle(hookMessage(id, event));
        list->flush();
        QApplication::processEvents();
        const QImage shown = onScreen();
        QCOMPARE(shown.size(), fresh().size());
        QVERIFY2(shown == fresh(), event); // the window shows what a paint from scratch draws

        // The same sidebar with rows that leave their ground to the sidebar.
        for (const Uuid& id : ids)
            list->rowOf(id)->setAutoFillBackground(false);
        const QImage seeThrough = fresh();
        for (const Uuid& id : ids)
            list->rowOf(id)->setAutoFillBackground(true);
        QVERIFY2(fresh() == seeThrough, event); // a row's own ground is the sidebar's
    }
    QVERIFY(list->rowOf(ids[0])->isSelected());
    QVERIFY(!list->rowOf(ids[1])->isSelected());
    QCOMPARE(list->rowOf(ids[1])->badgeText(), QStringLiteral("gotowe"));
}

QTEST_MAIN(SessionListTest)
#include "SessionListTest.moc"
