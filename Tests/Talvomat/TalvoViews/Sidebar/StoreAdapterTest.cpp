// The store's Qt signals: one per property that really changed, once per
// event-loop turn, and per session; the transcript watch that turns an
// interruption record into idle; the sidebar repainting one row per message.

#include "TalvoServices/Commands.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoServices/TranscriptWatcher.h"
#include "TalvoServices/AppearanceSource.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoViews/Sidebar/SessionList.h"
#include "Support/FixedAppearance.h"
#include "Support/HookMessages.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"
#include "TalvoSettings/Preferences.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using TalvoCore::Support::Uuid;
using TalvoCore::Claude::BridgeMessage;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::SessionState;
using TalvoCore::Workspace::WorkspaceStore;


// Runs a WorkspaceStore with a StoreAdapter on top and checks what the adapter announces after
// hook messages, a restore or a closed session. Changes are gathered and signalled from the event
// loop, so the tests wait with QTRY_ checks or call flush before they count. Two tests put a
// consumer on the adapter: the SessionList, whose repaint counters are compared before and after
// one message, and the TranscriptWatcher, which reads a transcript file that the test extends
// while it is being watched. In these tests the store is declared before the adapter, and the
// adapter before its consumers, so destruction runs in the reverse order and nothing outlives what
// it refers to.
class StoreAdapterTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void signalsOnlyRealChangesOncePerTurn();
    void aHookMessageRepaintsOneRow();
    void interruptionRecordMovesToIdle();
    void aRestoreIsToldWhetherOrNotEachSessionIsHeard();

private:
    Preferences m_preferences;
    // Holds the settings file and, in the interruption test, the transcripts too.
    std::unique_ptr<QTemporaryDir> m_folder;
};

void StoreAdapterTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
}

void StoreAdapterTest::cleanup()
{
    // The store has to leave the file while its folder still exists; the next init deletes that
    // folder when it assigns a new one.
    SettingsStore::useFile(QString());
}

void StoreAdapterTest::signalsOnlyRealChangesOncePerTurn()
{
    WorkspaceStore store;
    const auto project = store.addProject("/tmp/p");
    const Uuid a = store.addSession(project.id, SessionKind::Claude).id;
    const Uuid b = store.addSession(project.id, SessionKind::Claude).id;
    // The adapter comes after the project and both sessions, so adding them is not among the
    // changes counted below.
    StoreAdapter adapter(store);
    QSignalSpy sessions(&adapter, &StoreAdapter::sessionsChanged);
    QSignalSpy one(&adapter, &StoreAdapter::sessionChanged);
    QSignalSpy waiting(&adapter, &StoreAdapter::waitingCountChanged);
    QSignalSpy projects(&adapter, &StoreAdapter::projectsChanged);
    QSignalSpy focus(&adapter, &StoreAdapter::focusedSessionChanged);

    // Several writes in one turn: one announcement, naming only the session that moved.
    store.handle(hookMessage(a, "UserPromptSubmit"));
    store.handle(hookMessage(a, "PreToolUse"));
    store.handle(hookMessage(a, "Notification"));
    // Three messages about the same session reach the spies as one sessionsChanged and one
    // sessionChanged, because control returns to the event loop only here.
    QTRY_COMPARE(sessions.size(), 1);
    QCOMPARE(one.size(), 1);
    QCOMPARE(one[0][0].value<Uuid>(), a);
    QCOMPARE(waiting.size(), 1);
    // The signal carries the new total: session a ends the turn waiting, so the count goes from 0
    // to 1 and the Working state in between is not reported.
    QCOMPARE(waiting[0][0].toInt(), 1);
    QCOMPARE(projects.size(), 0);
    QCOMPARE(focus.size(), 0);

    // Writes that change nothing: nothing is announced.
    store.renameProject(project.id, project.name);
    store.focus(b);
    store.focus(b);
    // Announcements are delayed, so the event loop must run before a count of zero means anything.
    QTest::qWait(20);
    QCOMPARE(projects.size(), 0);
    QCOMPARE(focus.size(), 0); // b was already focused (the last added)
    store.handle(hookMessage(a, "Notification")); // the same waiting state again
    QTest::qWait(20);
    QCOMPARE(one.size(), 1);

    QSignalSpy removed(&adapter, &StoreAdapter::sessionRemoved);
    store.closeSession(b);
    QTRY_COMPARE(removed.size(), 1);
    QCOMPARE(removed[0][0].value<Uuid>(), b);
    // Session b had the focus, so closing it also moves the focus, and this is the first focus
    // signal of the test.
    QCOMPARE(focus.size(), 1);
}

// A restore's sessions are told one by one only to somebody listening for
// them; the sessions' change is told either way.
void StoreAdapterTest::aRestoreIsToldWhetherOrNotEachSessionIsHeard()
{
    // Serves only as the source of the snapshot; both passes below restore the same three sessions
    // into a fresh store.
    WorkspaceStore saved;
    const auto project = saved.addProject("/tmp/p");
    for (int i = 0; i < 3; ++i)
        saved.addSession(project.id, SessionKind::Claude);
    for (bool eachHeard : {false, true}) {
        WorkspaceStore store;
        StoreAdapter adapter(store);
        QSignalSpy changed(&adapter, &StoreAdapter::sessionsChanged);
        QSignalSpy saves(&adapter, &StoreAdapter::savedSessionsChanged);
        std::vector<Uuid> heard;
        if (eachHeard)
            connect(&adapter, &StoreAdapter::sessionAdded, this, [&](const Uuid& id) { heard.push_back(id); });
        store.restore(saved.snapshot());
        // Delivers the pending announcements at once, so the counts can be compared without
        // waiting for the event loop.
        adapter.flush();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(saves.count(), 1);
        std::vector<Uuid> expected;
        if (eachHeard)
            for (const auto& session : store.sessions())
                expected.push_back(session.id);
        // Compares order as well as content: with a listener, the three ids must come in the order
        // of store.sessions(); without one, both lists are empty.
        QCOMPARE(heard, expected);
    }
}

void StoreAdapterTest::aHookMessageRepaintsOneRow()
{
    WorkspaceStore store;
    const auto project = store.addProject("/tmp/p");
    std::vector<Uuid> ids;
    // Twenty rows make a full repaint easy to tell from a single one: the counter would rise by
    // far more than 1.
    for (int i = 0; i < 20; ++i)
        ids.push_back(store.addSession(project.id, SessionKind::Claude).id);
    StoreAdapter adapter(store);
    FixedAppearance appearance;
    ThemeManager themes(m_preferences, &appearance);
    Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");
    SessionList sidebar(adapter, commands);
    // Rows appear some time after construction; the base counts are taken only once they exist and
    // a short pause has let remaining updates through.
    QTRY_VERIFY(sidebar.rowOf(ids[7]) != nullptr);
    QTest::qWait(10);
    const int before = sidebar.rowUpdates();
    const int arranged = sidebar.arrangements();
    store.handle(hookMessage(ids[7], "UserPromptSubmit"));
    QTRY_COMPARE(sidebar.rowUpdates(), before + 1);
    // The wait above ends as soon as the counter reaches before + 1, so this pause is what would
    // expose a second repaint.
    QTest::qWait(20);
    QCOMPARE(sidebar.rowUpdates(), before + 1);
    // A change of state repaints the row in place and must not make the list arrange its rows
    // again.
    QCOMPARE(sidebar.arrangements(), arranged);
}

void StoreAdapterTest::interruptionRecordMovesToIdle()
{
    const QString root = m_folder->filePath(QStringLiteral("projects"));
    const std::string projectPath = m_folder->filePath(QStringLiteral("work")).toStdString();
    // The watcher gets only the root, so the transcript must lie in the subfolder that
    // ClaudeHistory::encode derives from the project's path.
    const QString folder =
        root + QLatin1Char('/') + QString::fromStdString(TalvoCore::Transcripts::ClaudeHistory::encode(projectPath));
    QVERIFY(QDir().mkpath(folder));
    QFile transcript(folder + QStringLiteral("/conv-1.jsonl"));
    QVERIFY(transcript.open(QIODevice::WriteOnly));
    transcript.write(R"({"type":"user","message":{"role":"user","content":"[Request interrupted by user]"}})" "\n");
    // QFile buffers its writes; without the flush this record could reach the disk after watching
    // has begun and count as new.
    transcript.flush();

    WorkspaceStore store;
    const auto project = store.addProject(projectPath);
    const Uuid session = store.addSession(project.id, SessionKind::Claude).id;
    StoreAdapter adapter(store);
    TranscriptWatcher watcher(adapter, root.toStdString());
    QSignalSpy interrupted(&watcher, &TranscriptWatcher::interrupted);

    store.handle(hookMessage(session, "UserPromptSubmit"));
    // Nothing may be appended before the watcher is on the session, or the new lines could be
    // taken for old content.
    QTRY_VERIFY(watcher.isWatching(session));
    // The old record does not count; a new one does.
    transcript.write(R"({"type":"assistant","message":{"content":[{"type":"text","text":"Pracuję."}]}})" "\n");
    transcript.flush();
    // The pause lets the file change be noticed, waitForScans lets the reading end, and
    // processEvents delivers queued results. Checked earlier, Working could hold merely because
    // the line had not been handled yet.
    QTest::qWait(200);
    watcher.waitForScans();
    QCoreApplication::processEvents();
    QVERIFY(store.session(session)->state.is<SessionState::Working>());

    // Unlike the first record, this one has its text inside a list of content parts and a longer
    // wording, so both the shape and the ending differ.
    transcript.write(R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"[Request interrupted by user for tool use]"}]}})" "\n");
    transcript.flush();
    // Allows 30 seconds instead of the usual 5, since file change notices can be slow to arrive.
    QTRY_VERIFY_WITH_TIMEOUT(store.session(session)->state.is<SessionState::Idle>(), 30000);
    // One signal for two interruption records in the file: the one written before watching began
    // stays uncounted.
    QCOMPARE(interrupted.size(), 1);
    // Watching ends once the session is idle, and a little later than the state change, hence the
    // wait.
    QTRY_VERIFY(!watcher.isWatching(session));
}

QTEST_MAIN(StoreAdapterTest)
#include "StoreAdapterTest.moc"
