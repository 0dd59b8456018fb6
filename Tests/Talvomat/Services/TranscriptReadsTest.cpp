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
#include "TalvoCore/Costs/ConversationCost.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::WorkspaceStore;

class TranscriptReadsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void readsFollowTheTranscriptsChanges_data();
    void readsFollowTheTranscriptsChanges();

private:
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

    const std::string root = m_folder->filePath(QStringLiteral("claude/projects")).toStdString();
    const QString work = m_folder->filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    WorkspaceStore store;
    const auto project = store.addProject(work.toStdString());
    const Uuid session = store.addSession(project.id, SessionKind::Claude).id;
    StoreAdapter adapter(store);
    TranscriptWatcher watcher(adapter, root);
    TranscriptReads transcripts(store, root);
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

QTEST_MAIN(TranscriptReadsTest)
#include "TranscriptReadsTest.moc"
