// The sidebar's tab: stored and read back, switching refreshes, state
// changes reload the changes tab once per burst, and the tab switch.

#include "TalvoSettings/SettingsStore.h"
#include "TalvoViews/Sidebar/SegmentedSwitch.h"
#include "TalvoViews/Sidebar/SidebarState.h"
#include "TalvoSettings/Preferences.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Tests the sidebar state against a settings file in a temporary folder that init creates anew for
// every test, so a tab stored by one test is not read by the next. Calls to setMode, syncRoot and
// sessionStatesChanged drive the state, and signal spies on it and its two models count what
// follows. QTRY_ checks wait for work that finishes later, while fixed qWait pauses give an
// unwanted signal time to appear before a count is checked again. The last test clicks a
// SegmentedSwitch on its own, without a SidebarState.
class SidebarStateTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void storedMode_data();
    void storedMode();
    void clickingTheSelectedTabRewritesOnly();
    void stateBurstReloadsChangesOnce();
    void closingTheLastProjectClearsBothRoots();
    void switchReportsClickedSegments();

private:
    // One object serves the whole run; init does not reset it.
    Preferences m_preferences;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void SidebarStateTest::init()
{
    // Assigning the new folder destroys the previous one and deletes it from disk, which is why
    // cleanup detaches the store first.
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
}

// The store writes what is left before it moves on: it must still find its
// folder, or it makes the folder again and leaves it behind.
void SidebarStateTest::cleanup() { SettingsStore::useFile(QString()); }

void SidebarStateTest::storedMode_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("mode");
    QTest::newRow("files") << "files" << int(SidebarState::Mode::Files);
    QTest::newRow("changes") << "changes" << int(SidebarState::Mode::Changes);
    // Names match by exact case, so "Files" is unknown and falls back to Sessions.
    QTest::newRow("Files") << "Files" << int(SidebarState::Mode::Sessions);
    QTest::newRow("empty") << "" << int(SidebarState::Mode::Sessions);
    // A null QString, unlike the empty one above, makes storedMode skip the write, so the key is
    // absent.
    QTest::newRow("missing") << QString() << int(SidebarState::Mode::Sessions);
}

void SidebarStateTest::storedMode()
{
    QFETCH(QString, stored);
    QFETCH(int, mode);
    if (!stored.isNull())
        SettingsStore::setString(QStringLiteral("sidebarMode"), stored);
    SidebarState state(m_preferences);
    QCOMPARE(int(state.mode()), mode);
}

void SidebarStateTest::clickingTheSelectedTabRewritesOnly()
{
    SidebarState state(m_preferences);
    state.changes()->setChangesReader([](const std::string&) { return TalvoCore::Git::GitSnapshot::none(); });
    QSignalSpy modes(&state, &SidebarState::modeChanged);
    QSignalSpy loads(state.files(), &FileTreeModel::folderLoaded);
    state.files()->setRoot(m_folder->path());
    // The first load must finish here, or it could be mistaken for the one setMode causes.
    QTRY_COMPARE(loads.size(), 1);
    state.setMode(SidebarState::Mode::Files);
    QTRY_COMPARE(loads.size(), 2);
    // Removing the key proves that the second setMode writes it again; otherwise the value from
    // the first call would satisfy the last check.
    SettingsStore::remove(QStringLiteral("sidebarMode"));
    state.setMode(SidebarState::Mode::Files);
    // Checked right after the call: a reload of the selected tab would show up here as a folder
    // still loading.
    QVERIFY(state.files()->loading().isEmpty());
    QCOMPARE(loads.size(), 2);
    QCOMPARE(modes.size(), 1);
    QCOMPARE(SettingsStore::stringValue(QStringLiteral("sidebarMode")), std::optional<QString>(QStringLiteral("files")));
}

void SidebarStateTest::stateBurstReloadsChangesOnce()
{
    SidebarState state(m_preferences);
    state.changes()->setChangesReader([](const std::string&) { return TalvoCore::Git::GitSnapshot::none(); });
    state.syncRoot(m_folder->path());
    // The spy is attached after syncRoot, so it counts the root's load only because loadStarted
    // comes later, from the event loop.
    QSignalSpy started(state.changes(), &ChangesModel::loadStarted);
    QTRY_COMPARE(started.size(), 1);  // the root's own load
    state.sessionStatesChanged(QStringLiteral("a"));  // sessions tab: nothing
    QTest::qWait(700);
    QCOMPARE(started.size(), 1);
    state.setMode(SidebarState::Mode::Changes);
    QTRY_COMPARE(started.size(), 2);
    // Four notices arrive at about 0, 200, 400 and 400 ms and must give one reload, taking the
    // count from 2 to 3; a reload per notice would take it to 6.
    state.sessionStatesChanged(QStringLiteral("b"));
    QTest::qWait(200);
    state.sessionStatesChanged(QStringLiteral("c"));
    QTest::qWait(200);
    state.sessionStatesChanged(QStringLiteral("d"));
    state.sessionStatesChanged(QStringLiteral("d"));
    QTRY_COMPARE(started.size(), 3);
    QTest::qWait(800);  // and no further reload follows
    QCOMPARE(started.size(), 3);
}

void SidebarStateTest::closingTheLastProjectClearsBothRoots()
{
    SidebarState state(m_preferences);
    state.changes()->setChangesReader([](const std::string&) { return TalvoCore::Git::GitSnapshot::none(); });
    state.syncRoot(m_folder->path());
    // No wait separates the two calls, so the root is cleared while its first load may still be
    // pending.
    state.syncRoot(std::nullopt);
    QVERIFY(!state.files()->root());
    QVERIFY(!state.changes()->root());
    QVERIFY(state.files()->rows().isEmpty());
}

void SidebarStateTest::switchReportsClickedSegments()
{
    SegmentedSwitch tabs;
    tabs.resize(240, 26);
    tabs.show();
    QSignalSpy clicks(&tabs, &SegmentedSwitch::clicked);
    // On a switch 240 wide, x = 200 must hit Changes and x = 20 Sessions; the spy keeps the clicks
    // in that order.
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, QPoint(200, 13));
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, QPoint(20, 13));
    QCOMPARE(clicks.size(), 2);
    QCOMPARE(clicks[0][0].value<SidebarState::Mode>(), SidebarState::Mode::Changes);
    QCOMPARE(clicks[1][0].value<SidebarState::Mode>(), SidebarState::Mode::Sessions);
}

QTEST_MAIN(SidebarStateTest)
#include "SidebarStateTest.moc"
