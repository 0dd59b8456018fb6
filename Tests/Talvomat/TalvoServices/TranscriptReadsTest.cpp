// Titles and costs after hooks: a session's transcript is read again only when
// it changed since the session's last read, as the transcript watcher saw it
// (while the session worked, or by another length when it starts working
// again), or when the session moved to another conversation; the cost is
// counted on from where the last read ended and equals a read of the whole.

#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/TranscriptReads.h"
#include "TalvoServices/TranscriptWatcher.h"
#include "TalvoSettings/SettingsStore.h"
#include "Support/HookMessages.h"
#include "TalvoCore/Claude/HookEvent.h"
#include "TalvoCore/Costs/ConversationCost.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"
#include "TalvoCore/Workspace/SessionReducer.h"
#include "TalvoSettings/Preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::WorkspaceStore;

namespace {

// One Claude session of a project in the folder's "work", its transcripts
// under the folder's "claude/projects", watched and read as the application
// does.
struct WatchedSession {
    WatchedSession(const QTemporaryDir& folder, Preferences& preferences)
        : root(folder.filePath(QStringLiteral("claude/projects")).toStdString())
        , work(folder.filePath(QStringLiteral("work")))
        , session(addSession(store, work))
        , adapter(store)
        , watcher(adapter, root)
        , transcripts(store, preferences, root)
    {
    }

    static Uuid addSession(WorkspaceStore& store, const QString& work)
    {
        QDir().mkpath(work);
        const auto project = store.addProject(work.toStdString());
        return store.addSession(project.id, SessionKind::Claude).id;
    }

    const std::string root;
    const QString work;
    WorkspaceStore store;
    const Uuid session;
    StoreAdapter adapter;
    TranscriptWatcher watcher;
    TranscriptReads transcripts;
};

} // namespace

class TranscriptReadsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void readsFollowTheTranscriptsChanges_data();
    void readsFollowTheTranscriptsChanges();
    void whichHooksRead_data();
    void whichHooksRead();
    void aTurnsEndIsReadByTheFilesLength_data();
    void aTurnsEndIsReadByTheFilesLength();
    void firstReadsComeBackTogetherLaterOnesRunOnTheSpot();
    void dueWorkRunsAsMessagesCome();

private:
    Preferences m_preferences;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void TranscriptReadsTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
}

void TranscriptReadsTest::cleanup()
{
    SettingsStore::useFile(QString());
}

void TranscriptReadsTest::readsFollowTheTranscriptsChanges_data()
{
    // Steps: hooks (start, prompt, stop; "other" starts another conversation)
    // and writes by Claude Code (reply, title). After each hook, the reads
    // started so far, of title and cost together.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("reads");
    QTest::addColumn<bool>("watched");
    QTest::addColumn<int>("replies");
    QTest::addColumn<QString>("title");
    QTest::newRow("turns that write nothing are read once") << "start prompt stop prompt stop"
                                                             << "2 4 4 4 4" << true << 1 << "pierwsze";
    QTest::newRow("a reply in the turn is read after it") << "start prompt reply stop prompt reply reply stop"
                                                          << "2 4 6 6 8" << true << 4 << "pierwsze";
    QTest::newRow("a title in the turn is read after it") << "start prompt title stop" << "2 4 6" << true << 1
                                                          << "Naprawa testów";
    QTest::newRow("written while idle: read at the next prompt") << "start prompt stop reply prompt stop"
                                                                 << "2 4 4 6 6" << true << 2 << "pierwsze";
    QTest::newRow("another conversation is read") << "start prompt stop other" << "2 4 4 6" << true << 1 << "drugie";
    QTest::newRow("without the watcher every hook reads") << "start prompt stop reply prompt stop"
                                                          << "2 4 6 8 10" << false << 2 << "pierwsze";
}

void TranscriptReadsTest::readsFollowTheTranscriptsChanges()
{
    QFETCH(QString, steps);
    QFETCH(QString, reads);
    QFETCH(bool, watched);
    QFETCH(int, replies);
    QFETCH(QString, title);

    WatchedSession fixture(*m_folder, m_preferences);
    auto& [root, work, store, session, adapter, watcher, transcripts] = fixture;
    QVERIFY(QFileInfo(work).isDir());
    if (watched)
        transcripts.setTranscriptVersion([&watcher](const Uuid& id) { return watcher.transcriptVersion(id); });

    // Each conversation's transcript holds its first prompt and one reply.
    int written = 0;
    auto fileOf = [&](const char* conversation) {
        return QString::fromStdString(
            *TalvoCore::Transcripts::ClaudeHistory::transcriptFile(conversation, work.toStdString(), root));
    };
    auto append = [](const QString& path, const QByteArray& line) {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
        QCOMPARE(file.write(line + "\n"), line.size() + 1);
    };
    auto reply = [&written](const char* conversation) {
        ++written;
        return QStringLiteral(R"({"type":"assistant","sessionId":"%1","message":{"id":"m%2","role":"assistant","model":"claude-opus-4-1","content":[{"type":"text","text":"Hej"}],"usage":{"input_tokens":100,"output_tokens":10}}})")
            .arg(QLatin1String(conversation))
            .arg(written)
            .toUtf8();
    };
    append(fileOf("conv-1"), R"({"type":"last-prompt","lastPrompt":"pierwsze"})");
    append(fileOf("conv-1"), reply("conv-1"));
    append(fileOf("conv-2"), R"({"type":"last-prompt","lastPrompt":"drugie"})");
    append(fileOf("conv-2"), reply("conv-2"));

    const char* conversation = "conv-1";
    QStringList counts;
    for (const QString& step : steps.split(QLatin1Char(' '))) {
        if (step == QLatin1String("reply") || step == QLatin1String("title")) {
            const std::optional<std::uint64_t> before = watcher.transcriptVersion(session);
            append(fileOf(conversation), step == QLatin1String("reply")
                                             ? reply(conversation)
                                             : QByteArray(R"({"type":"ai-title","aiTitle":"Naprawa testów"})"));
            // While the session works the watcher is told, and reads what
            // was appended; when it rests, nothing is told.
            if (watcher.isWatching(session)) {
                QTRY_VERIFY(watcher.transcriptVersion(session) != before);
                QTRY_COMPARE(qint64(watcher.readUpTo(session)), QFileInfo(fileOf(conversation)).size());
            }
            continue;
        }
        const char* event = step == QLatin1String("prompt") ? "UserPromptSubmit"
                            : step == QLatin1String("stop") ? "Stop"
                                                            : "SessionStart";
        if (step == QLatin1String("other"))
            conversation = "conv-2";
        store.handle(hookMessage(session, event, conversation));
        adapter.flush();
        transcripts.refreshAfterHook(session);
        transcripts.runQueuedReads();
        transcripts.waitForBackgroundWork();
        QCoreApplication::sendPostedEvents(&transcripts, QEvent::MetaCall);
        counts << QString::number(transcripts.readsStarted());
    }
    QCOMPARE(counts.join(QLatin1Char(' ')), reads);
    QCOMPARE(QString::fromStdString(store.session(session)->title), title);
    const auto cost = store.costs().find(session);
    QVERIFY(cost != store.costs().end());
    QCOMPARE(cost->second.tokens().input, 100 * replies);
    // Counted on from where each read ended, the same as one read of the whole.
    QCOMPARE(cost->second, *TalvoCore::Costs::ConversationCost::read(fileOf(conversation).toStdString()));
}

// The one rule for which hook events read the transcript.
void TranscriptReadsTest::whichHooksRead_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("read");
    using Read = TalvoCore::Workspace::SessionReducer::TranscriptRead;
    QTest::newRow("Stop") << "Stop" << int(Read::TurnEnd);
    QTest::newRow("StopFailure") << "StopFailure" << int(Read::TurnEnd);
    QTest::newRow("SessionStart") << "SessionStart" << int(Read::IfChanged);
    QTest::newRow("UserPromptSubmit") << "UserPromptSubmit" << int(Read::IfChanged);
    for (const char* event : {"PreToolUse", "PostToolUse", "PostToolUseFailure", "PermissionDenied", "PermissionRequest",
                              "Notification", "SubagentStop", "stop", ""})
        QTest::newRow(event) << event << int(Read::None);
}

void TranscriptReadsTest::whichHooksRead()
{
    QFETCH(QString, event);
    QFETCH(int, read);
    const auto parsed = TalvoCore::Claude::hookEvent(event.toStdString());
    QCOMPARE(int(TalvoCore::Workspace::SessionReducer::transcriptRead(parsed)), read);
}

// Claude Code writes a turn's last lines as it reports the turn's end, and
// the watch ends with the turn: the watcher may never tell of them. Steps:
// hooks ("prompt"; "stop" ends the turn as the application does), a reply
// written without the watcher's knowledge ("late"), and the second look a
// moment after the turn's end ("look"). After each step, the reads so far.
void TranscriptReadsTest::aTurnsEndIsReadByTheFilesLength_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("reads");
    QTest::addColumn<int>("replies");
    QTest::newRow("the last line came before the end was handled")
        << "prompt late stop look" << "2 2 4 4" << 2;
    QTest::newRow("the last line came after: the second look reads it")
        << "prompt stop late look" << "2 2 2 4" << 2;
    QTest::newRow("nothing written: no read at the end, none at the look")
        << "prompt stop look" << "2 2 2" << 1;
    QTest::newRow("one second look only; the next turn reads the rest")
        << "prompt stop late look late look prompt" << "2 2 2 4 4 4 6" << 3;
}

void TranscriptReadsTest::aTurnsEndIsReadByTheFilesLength()
{
    QFETCH(QString, steps);
    QFETCH(QString, reads);
    QFETCH(int, replies);

    WatchedSession fixture(*m_folder, m_preferences);
    auto& [root, work, store, session, adapter, watcher, transcripts] = fixture;
    QVERIFY(QFileInfo(work).isDir());
    transcripts.setTranscriptVersion([&watcher](const Uuid& id) { return watcher.transcriptVersion(id); });
    transcripts.setTurnSettleInterval(3600 * 1000);
    const QString file = QString::fromStdString(
        *TalvoCore::Transcripts::ClaudeHistory::transcriptFile("conv-1", work.toStdString(), root));
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    int written = 0;
    auto reply = [&] {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Append));
        ++written;
        out.write(QStringLiteral(R"({"type":"assistant","message":{"id":"m%1","role":"assistant","model":"claude-opus-4-1","content":[],"usage":{"input_tokens":100,"output_tokens":10}}})"
                                 "\n")
                      .arg(written)
                      .toUtf8());
    };
    reply();
    auto settle = [&] {
        transcripts.waitForBackgroundWork();
        QCoreApplication::sendPostedEvents(&transcripts, QEvent::MetaCall);
    };
    // The session's start, read once.
    store.handle(hookMessage(session, "SessionStart", "conv-1"));
    adapter.flush();
    transcripts.refreshAfterHook(session);
    transcripts.runQueuedReads();
    settle();
    const int atStart = transcripts.readsStarted();

    QStringList counts;
    for (const QString& step : steps.split(QLatin1Char(' '))) {
        if (step == QLatin1String("late")) {
            // Written with no watch to tell of it, or before the watcher
            // had its turn (no events are handled here): only the file knows.
            reply();
        } else if (step == QLatin1String("look")) {
            transcripts.checkEndedTurns();
            settle();
        } else {
            const bool stop = step == QLatin1String("stop");
            store.handle(hookMessage(session, stop ? "Stop" : "UserPromptSubmit", "conv-1"));
            if (stop)
                transcripts.refreshAfterTurn(session);
            else
                transcripts.refreshAfterHook(session);
            // The watch ends with the turn, before its last change is told.
            adapter.flush();
            transcripts.runQueuedReads();
            settle();
        }
        counts << QString::number(transcripts.readsStarted() - atStart);
    }
    QCOMPARE(counts.join(QLatin1Char(' ')), reads);
    const auto cost = store.costs().find(session);
    QVERIFY(cost != store.costs().end());
    QCOMPARE(cost->second.tokens().input, 100 * replies);
}

// Each result handed back wakes the GUI thread: the first title and cost of
// every session whose hooks came together arrive in one hand-over, and a read
// that continues a file by a turn's lines runs on the spot.
void TranscriptReadsTest::firstReadsComeBackTogetherLaterOnesRunOnTheSpot()
{
    const std::string root = m_folder->filePath(QStringLiteral("claude/projects")).toStdString();
    const QString work = m_folder->filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    WorkspaceStore store;
    const auto project = store.addProject(work.toStdString());
    TranscriptReads transcripts(store, m_preferences, root);
    const std::vector<std::pair<const char*, QByteArray>> conversations{{"conv-1", "pierwsze"}, {"conv-2", "drugie"}};
    std::vector<Uuid> sessions;
    auto reply = [&](const char* conversation, const QByteArray& id) {
        QFile out(QString::fromStdString(
            *TalvoCore::Transcripts::ClaudeHistory::transcriptFile(conversation, work.toStdString(), root)));
        QVERIFY(QDir().mkpath(QFileInfo(out).path()));
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Append));
        out.write(R"({"type":"assistant","message":{"id":")" + id
                  + R"(","role":"assistant","model":"claude-opus-4-1","content":[],"usage":{"input_tokens":100,"output_tokens":10}}})" "\n");
    };
    for (const auto& [conversation, prompt] : conversations) {
        reply(conversation, prompt);
        QFile out(QString::fromStdString(
            *TalvoCore::Transcripts::ClaudeHistory::transcriptFile(conversation, work.toStdString(), root)));
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Append));
        out.write(R"({"type":"last-prompt","lastPrompt":")" + prompt + "\"}\n");
        out.close();
        sessions.push_back(store.addSession(project.id, SessionKind::Claude).id);
        store.handle(hookMessage(sessions.back(), "UserPromptSubmit", conversation));
        transcripts.refreshAfterHook(sessions.back());
    }
    transcripts.runQueuedReads();
    transcripts.waitForBackgroundWork();
    QCoreApplication::sendPostedEvents(&transcripts, QEvent::MetaCall);

    QCOMPARE(transcripts.readsStarted(), 4);
    QCOMPARE(transcripts.handOvers(), 1);
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        QCOMPARE(QByteArray::fromStdString(store.session(sessions[i])->title), conversations[i].second);
        const auto cost = store.costs().find(sessions[i]);
        QVERIFY(cost != store.costs().end());
        QCOMPARE(cost->second.tokens().input, 100);
    }

    // The next turn's reply: read before the hook's handling returns.
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        reply(conversations[i].first, conversations[i].second + "-2");
        store.handle(hookMessage(sessions[i], "Stop", conversations[i].first));
        transcripts.refreshAfterHook(sessions[i]);
    }
    transcripts.runQueuedReads();
    QCOMPARE(transcripts.readsStarted(), 8);
    QCOMPARE(transcripts.handOvers(), 1);
    for (const Uuid& session : sessions)
        QCOMPARE(store.costs().find(session)->second.tokens().input, 200);
}

// Hook messages wake the thread anyway: the reads after a hook and the look
// after a turn's end run with the first message handled once they are due,
// before their timers would wake it. No events are handled here, so no
// timer runs anything.
void TranscriptReadsTest::dueWorkRunsAsMessagesCome()
{
    WatchedSession fixture(*m_folder, m_preferences);
    auto& [root, work, store, session, adapter, watcher, transcripts] = fixture;
    const QString file = QString::fromStdString(
        *TalvoCore::Transcripts::ClaudeHistory::transcriptFile("conv-1", work.toStdString(), root));
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    auto reply = [&file](const char* id) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Append));
        out.write(QByteArray(R"({"type":"assistant","message":{"id":")") + id
                  + R"(","role":"assistant","model":"claude-opus-4-1","content":[],"usage":{"input_tokens":100,"output_tokens":10}}})" "\n");
    };
    reply("m1");
    transcripts.setTurnSettleInterval(0);
    store.handle(hookMessage(session, "Stop", "conv-1"));
    transcripts.refreshAfterTurn(session);

    transcripts.takeDueWork(); // not due yet
    QCOMPARE(transcripts.readsStarted(), 0);
    QTest::qSleep(TranscriptReads::kHookReadDelayMs + 10);
    transcripts.takeDueWork();
    QCOMPARE(transcripts.readsStarted(), 2);
    transcripts.waitForBackgroundWork();
    QCoreApplication::sendPostedEvents(&transcripts, QEvent::MetaCall);
    QCOMPARE(store.costs().find(session)->second.tokens().input, 100);
    // The turn's last line, written after its end: the look reads it.
    reply("m2");
    transcripts.takeDueWork();
    QCOMPARE(transcripts.readsStarted(), 4);
    QCOMPARE(transcripts.endedTurnsPending(), std::size_t(0));
    QCOMPARE(store.costs().find(session)->second.tokens().input, 200);
}

QTEST_MAIN(TranscriptReadsTest)
#include "TranscriptReadsTest.moc"
