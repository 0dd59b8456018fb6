// The transcript watch that turns Claude Code's interruption record into
// idle: the file its hooks name, on a first turn before that file (and its
// folders) exist, on later turns, after the file was replaced, and for each
// way the user stops Claude.

#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/TranscriptWatcher.h"
#include "Support/HookMessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::SessionState;
using TalvoCore::Workspace::WorkspaceStore;

namespace {

// Lines as Claude Code 2.1 writes them (fields it adds that nothing reads are left out).
const QByteArray kPrompt = R"({"type":"user","message":{"role":"user","content":"uruchom ls"},"uuid":"u1"})" "\n";
const QByteArray kToolUse =
    R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"tool_use","id":"toolu_1","name":"Bash","input":{"command":"ls"}}]},"uuid":"a1"})" "\n";
const QByteArray kRefusedTool =
    R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","content":"The user doesn\u0027t want to proceed with this tool use. The tool use was rejected (eg. if it was a file edit, the new_string was NOT written to the file). STOP what you are doing and wait for the user to tell you how to proceed.","is_error":true,"tool_use_id":"toolu_1"}]},"uuid":"u2"})" "\n";
const QByteArray kStoppedForTool =
    R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"[Request interrupted by user for tool use]"}]},"uuid":"u3"})" "\n";
const QByteArray kStopped =
    R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"[Request interrupted by user]"}]},"uuid":"u4"})" "\n";

} // namespace

class TranscriptWatcherTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void aFileThatAppearsLaterIsReadFromItsStart_data();
    void aFileThatAppearsLaterIsReadFromItsStart();
    void everyWayOfStoppingClaudeEndsInIdle_data();
    void everyWayOfStoppingClaudeEndsInIdle();
    void aReplacedFileIsWatchedAgain();
    void aSessionThatStopsDropsOnlyWhatItAloneNeeded();
    void anInterruptionIsSeenWhenSessionsAreAnnounced_data();
    void anInterruptionIsSeenWhenSessionsAreAnnounced();

private:
    /// A session of a project whose Claude Code writes its transcript at
    /// `transcript`; the fallback root is another folder.
    void start(const QString& transcript);
    /// Sends one hook message naming the transcript, as talvomat-hook does.
    void hook(const char* event, const char* notificationType = nullptr);
    /// A transcript with a prompt, its session working and watched; its path.
    QString startWorking();
    static void append(const QString& path, const QByteArray& bytes);
    /// Waits until the watch has read the whole file.
    void waitUntilRead(const QString& path);

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<WorkspaceStore> m_store;
    std::unique_ptr<StoreAdapter> m_adapter;
    std::unique_ptr<TranscriptWatcher> m_watcher;
    Uuid m_session;
    QString m_transcript;
};

void TranscriptWatcherTest::init()
{
    m_watcher.reset();
    m_adapter.reset();
    m_store.reset();
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void TranscriptWatcherTest::start(const QString& transcript)
{
    m_transcript = transcript;
    m_store = std::make_unique<WorkspaceStore>();
    const auto project = m_store->addProject(m_folder->filePath(QStringLiteral("work")).toStdString());
    m_session = m_store->addSession(project.id, SessionKind::Claude).id;
    m_adapter = std::make_unique<StoreAdapter>(*m_store);
    m_watcher = std::make_unique<TranscriptWatcher>(
        *m_adapter, m_folder->filePath(QStringLiteral("passwd-home/.claude/projects")).toStdString());
    hook("SessionStart");
}

void TranscriptWatcherTest::hook(const char* event, const char* notificationType)
{
    auto message = hookMessage(m_session, event);
    message.transcriptPath = m_transcript.toStdString();
    if (notificationType)
        message.notificationType = notificationType;
    if (std::string_view(event) == "PreToolUse") {
        message.tool = "Bash";
        message.detail = "ls";
    }
    m_store->handle(message);
}

void TranscriptWatcherTest::append(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    QCOMPARE(file.write(bytes), bytes.size());
}

void TranscriptWatcherTest::waitUntilRead(const QString& path)
{
    const qint64 size = QFileInfo(path).size();
    QTRY_COMPARE_WITH_TIMEOUT(qint64(m_watcher->readUpTo(m_session)), size, 30000);
}

void TranscriptWatcherTest::aFileThatAppearsLaterIsReadFromItsStart_data()
{
    QTest::addColumn<QString>("existing");
    QTest::addColumn<bool>("recordInFirstWrite");
    // Claude Code's own folder is new on a new machine; its project folder
    // is new for a project's first conversation.
    QTest::newRow("no Claude folder yet") << QStringLiteral("home") << true;
    QTest::newRow("no project folder yet") << QStringLiteral("home/.claude/projects") << true;
    QTest::newRow("project folder, no file yet") << QStringLiteral("home/.claude/projects/-work") << true;
    QTest::newRow("file made, record appended later") << QStringLiteral("home/.claude/projects/-work") << false;
}

void TranscriptWatcherTest::aFileThatAppearsLaterIsReadFromItsStart()
{
    QFETCH(QString, existing);
    QFETCH(bool, recordInFirstWrite);
    QVERIFY(QDir(m_folder->path()).mkpath(existing));
    const QString folder = m_folder->filePath(QStringLiteral("home/.claude/projects/-work"));
    const QString transcript = folder + QStringLiteral("/conv-1.jsonl");
    start(transcript);
    hook("UserPromptSubmit");
    QTRY_VERIFY(m_watcher->isWatching(m_session));
    QCOMPARE(m_watcher->watchedFile(m_session), transcript.toStdString());
    QVERIFY(m_watcher->watchedPaths().contains(m_folder->filePath(existing)));

    QVERIFY(QDir().mkpath(folder));
    if (recordInFirstWrite) {
        append(transcript, kPrompt + kStopped);
    } else {
        append(transcript, kPrompt + kToolUse);
        hook("PreToolUse");
        hook("Notification", "permission_prompt");
        QTRY_VERIFY(m_watcher->watchedPaths().contains(transcript));
        waitUntilRead(transcript);
        QVERIFY(m_store->session(m_session)->state.is<SessionState::Waiting>());
        append(transcript, kRefusedTool + kStoppedForTool);
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_store->session(m_session)->state.is<SessionState::Idle>(), 30000);
    QTRY_VERIFY(!m_watcher->isWatching(m_session));
    QVERIFY(m_watcher->watchedPaths().isEmpty());
}

void TranscriptWatcherTest::everyWayOfStoppingClaudeEndsInIdle_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QByteArray>("working");
    QTest::addColumn<QByteArray>("stopped");
    QTest::addColumn<bool>("firstTurn");
    const QStringList permission{QStringLiteral("UserPromptSubmit"), QStringLiteral("PreToolUse"),
                                 QStringLiteral("Notification")};
    const QStringList prompt{QStringLiteral("UserPromptSubmit")};
    for (bool first : {true, false}) {
        const char* turn = first ? "first turn" : "later turn";
        // Esc at the question and "No" both refuse the tool, then stop the turn.
        QTest::addRow("Esc at the permission question, %s", turn)
            << permission << kPrompt + kToolUse << kRefusedTool + kStoppedForTool << first;
        QTest::addRow("\"No\" at the permission question, %s", turn)
            << permission << kPrompt + kToolUse << kRefusedTool + kStoppedForTool << first;
        QTest::addRow("Esc while Claude works, %s", turn) << prompt << kPrompt << kStopped << first;
    }
}

void TranscriptWatcherTest::everyWayOfStoppingClaudeEndsInIdle()
{
    QFETCH(QStringList, events);
    QFETCH(QByteArray, working);
    QFETCH(QByteArray, stopped);
    QFETCH(bool, firstTurn);
    const QString folder = m_folder->filePath(QStringLiteral("claude/projects/-work"));
    QVERIFY(QDir().mkpath(folder));
    const QString transcript = folder + QStringLiteral("/conv-1.jsonl");
    if (!firstTurn) // an earlier turn that was stopped the same way
        append(transcript, working + stopped);
    start(transcript);
    // Every end of a watched turn is told once, so that its last lines are read.
    QSignalSpy ended(m_watcher.get(), &TranscriptWatcher::turnEnded);

    for (const QString& event : events)
        hook(event.toUtf8().constData(), event == QStringLiteral("Notification") ? "permission_prompt" : nullptr);
    const bool asks = events.size() > 1;
    QVERIFY(asks ? m_store->session(m_session)->state.is<SessionState::Waiting>()
                 : m_store->session(m_session)->state.is<SessionState::Working>());
    QTRY_VERIFY(m_watcher->isWatching(m_session));
    append(transcript, working);
    waitUntilRead(transcript);
    QCOMPARE(m_store->session(m_session)->state.is<SessionState::Waiting>(), asks);
    QCOMPARE(m_store->session(m_session)->state.is<SessionState::Working>(), !asks);

    append(transcript, stopped);
    QTRY_VERIFY_WITH_TIMEOUT(m_store->session(m_session)->state.is<SessionState::Idle>(), 30000);
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(ended.front().front().value<Uuid>(), m_session);
    // The next turn, ended by Stop; another session-start changes nothing.
    hook("UserPromptSubmit");
    QTRY_VERIFY(m_watcher->isWatching(m_session));
    hook("Stop");
    QTRY_COMPARE(ended.count(), 2);
    hook("SessionStart");
    m_adapter->flush();
    QCoreApplication::processEvents();
    QCOMPARE(ended.count(), 2);
}

QString TranscriptWatcherTest::startWorking()
{
    const QString folder = m_folder->filePath(QStringLiteral("claude/projects/-work"));
    if (!QDir().mkpath(folder))
        return {};
    const QString transcript = folder + QStringLiteral("/conv-1.jsonl");
    append(transcript, kPrompt);
    start(transcript);
    hook("UserPromptSubmit");
    m_adapter->flush();
    return transcript;
}

void TranscriptWatcherTest::aReplacedFileIsWatchedAgain()
{
    const QString transcript = startWorking();
    QVERIFY(m_watcher->watchedPaths().contains(transcript));

    // Written whole beside it and renamed over it: the old file's watch is gone.
    QSaveFile replacement(transcript);
    QVERIFY(replacement.open(QIODevice::WriteOnly));
    replacement.write(kPrompt + kPrompt);
    QVERIFY(replacement.commit());
    waitUntilRead(transcript);
    QTRY_VERIFY(m_watcher->watchedPaths().contains(transcript));
    QVERIFY(m_store->session(m_session)->state.is<SessionState::Working>());

    // Only a watch of the new file sees an append to it.
    append(transcript, kStopped);
    QTRY_VERIFY_WITH_TIMEOUT(m_store->session(m_session)->state.is<SessionState::Idle>(), 30000);
}

void TranscriptWatcherTest::aSessionThatStopsDropsOnlyWhatItAloneNeeded()
{
    // Three sessions: two whose transcripts share a folder, one in a folder
    // of its own that does not exist yet (its parent is watched instead).
    const QString shared = m_folder->filePath(QStringLiteral("claude/projects/-a"));
    const QString waiting = m_folder->filePath(QStringLiteral("claude/projects/-b"));
    QVERIFY(QDir().mkpath(shared));
    const QStringList transcripts{shared + QStringLiteral("/one.jsonl"), shared + QStringLiteral("/two.jsonl"),
                                  waiting + QStringLiteral("/three.jsonl")};
    append(transcripts[0], kPrompt);
    append(transcripts[1], kPrompt);
    WorkspaceStore store;
    const auto project = store.addProject(m_folder->filePath(QStringLiteral("work")).toStdString());
    std::vector<Uuid> sessions;
    for (int i = 0; i < 3; ++i)
        sessions.push_back(store.addSession(project.id, SessionKind::Claude).id);
    StoreAdapter adapter(store);
    TranscriptWatcher watcher(adapter, m_folder->filePath(QStringLiteral("elsewhere")).toStdString());
    auto send = [&](int session, const char* event) {
        auto message = hookMessage(sessions[static_cast<std::size_t>(session)], event);
        message.transcriptPath = transcripts[session].toStdString();
        store.handle(message);
        adapter.flush();
    };
    auto watched = [&watcher] {
        QStringList paths = watcher.watchedPaths();
        paths.sort();
        return paths;
    };
    const QString parent = m_folder->filePath(QStringLiteral("claude/projects"));
    for (int i = 0; i < 3; ++i)
        send(i, "UserPromptSubmit");
    QCOMPARE(watched(), (QStringList{parent, shared, transcripts[0], transcripts[1]}));

    send(0, "Stop");
    QCOMPARE(watched(), (QStringList{parent, shared, transcripts[1]}));
    send(2, "Stop");
    QCOMPARE(watched(), (QStringList{shared, transcripts[1]}));
    send(1, "Stop");
    QVERIFY(watched().isEmpty());
}

void TranscriptWatcherTest::anInterruptionIsSeenWhenSessionsAreAnnounced_data()
{
    QTest::addColumn<int>("before");
    QTest::newRow("a few lines: scanned on the spot") << 0;
    QTest::newRow("more than is scanned on the spot: on the pool")
        << int(TranscriptWatcher::kScanHereBytes) + 1000;
}

// Hook messages wake the GUI thread and are announced: the transcripts'
// waiting changes are taken then, not at the end of the files' rest.
void TranscriptWatcherTest::anInterruptionIsSeenWhenSessionsAreAnnounced()
{
    QFETCH(int, before);
    const QString transcript = startWorking();
    QVERIFY(m_watcher->watchedPaths().contains(transcript));

    // A long tool result, then the record; nothing handles events meanwhile.
    if (before > 0)
        append(transcript, R"({"type":"user","message":{"role":"user","content":")" + QByteArray(before, 'x') + "\"}}\n");
    append(transcript, kStopped);
    m_store->addSession(m_store->session(m_session)->projectID, SessionKind::Shell);
    m_adapter->flush();
    if (before == 0)
        QVERIFY(m_store->session(m_session)->state.is<SessionState::Idle>());
    else
        QTRY_VERIFY_WITH_TIMEOUT(m_store->session(m_session)->state.is<SessionState::Idle>(), 30000);
}

QTEST_MAIN(TranscriptWatcherTest)
#include "TranscriptWatcherTest.moc"
