// The whole application, in process, with the shared fake `claude` replaying
// what Claude Code 2.1.348 wrote to its terminal, sent to its hooks and wrote
// to its transcript, in the order it did (recorded against a loopback mock of
// the Messages API; Fixtures/claude-2.1.348, one folder per recording, the
// newer ones made with scripts/record-claude-fixture.py). The
// hooks run the real talvomat-hook through the settings file the application
// writes; keys reach the fake through the pane's terminal as the user's do.
// Outcomes follow from the order of events: the tests wait for states, never
// for time.

#include "TalvomatApp/AppDelegate.h"
#include "TalvomatApp/MainWindow.h"
#include "TalvoCore/Claude/ClaudeSettings.h"
#include "TalvoViews/Panes/ClaudeTurnSigns.h"
#include "TalvoViews/Panes/PaneAreaView.h"
#include "TalvoViews/Panes/TerminalPaneView.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoViews/Sidebar/SessionList.h"
#include "TalvoViews/Sidebar/SessionRow.h"
#include "TalvoViews/Sidebar/SidebarView.h"
#include "Support/FakeClaude.h"
#include "Support/FixedAppearance.h"
#include "Support/OffDesktop.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoTerminal/TalvoTerminalView.h"
#include "TalvoCore/Costs/ConversationCost.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"
#include "TalvoServices/Commands.h"
#include "TalvoServices/TranscriptReads.h"
#include "TalvoWidgets/StatusDot.h"
#include "TalvoCore/Workspace/WorkspaceStateFile.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include "TalvoCore/Text/VisibleText.h"
#include "TalvoCore/Workspace/SessionText.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>
#include <optional>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::SessionState;

namespace {

const QString kFixtures = QStringLiteral(TALVO_SOURCE_DIR "/Tests/Talvomat/TalvomatApp/Fixtures/");

QString kindName(const SessionState& state)
{
    static const char* const kNames[] = {"starting", "working", "waiting", "done", "idle", "exited"};
    return QString::fromLatin1(kNames[static_cast<int>(state.kind())]);
}

// A recording's script with its pieces' folder filled in; `extra` lines go
// in before the first line that begins with the given text (in order). A
// name without a version's folder is one of Claude Code 2.1.348's.
QString recording(QString name, const std::vector<std::pair<QString, QString>>& extra = {})
{
    if (!name.contains(QLatin1Char('/')))
        name.prepend(QStringLiteral("claude-2.1.348/"));
    QFile file(kFixtures + name + QStringLiteral("/script"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const auto& [before, insert] : extra) {
        for (qsizetype at = 0; at < lines.size(); ++at)
            if (lines[at].startsWith(before)) {
                lines.insert(at, insert);
                break;
            }
    }
    return lines.join(QLatin1Char('\n')).replace(QStringLiteral("$FIXTURES"), kFixtures + name);
}

} // namespace

class ClaudeReplayTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void escapeBeforeOutputEndsTheTurn_data();
    void escapeBeforeOutputEndsTheTurn();
    void escapeBeforeTheFirstWordEndsAtOnce_data();
    void escapeBeforeTheFirstWordEndsAtOnce();
    void aTurnEndsDoneWithoutPassingIdle_data();
    void aTurnEndsDoneWithoutPassingIdle();
    void permissionQuestionWaitsAtOnceAndNoRefuses();
    void turnsThroughTheStore_data();
    void turnsThroughTheStore();
    void onlyWrittenConversationsResume();
    void restoredProjectsRestUntilShownAndKeepTheirCosts();

private:
    /// Launches the delegate over the saved workspace (when any), shows the
    /// window and lets the login-shell probe answer once the settings file
    /// names the real hook program. `size` is the window's.
    bool launch(QSize size = QSize(1100, 700));
    TerminalPaneView* paneOf(const Uuid& sessionID) const;
    SessionState stateOf(const Uuid& sessionID) const;
    /// The kinds a session went through, recorded from the adapter's signals.
    QStringList& history(const Uuid& sessionID) { return m_history[sessionID]; }
    void openGate(const QString& name) const;
    bool fakeMarked(const QString& mark) const;
    QString transcriptOf(const QString& conversation, const QString& projectPath) const;
    Uuid onlySession() const { return m_delegate->store().sessions().front().id; }

    Preferences m_preferences;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<FakeClaude> m_fake;
    std::map<QByteArray, std::optional<QByteArray>> m_savedEnvironment;
    FixedAppearance m_appearance{true};
    std::shared_ptr<QSemaphore> m_probeGate;
    std::unique_ptr<AppDelegate> m_delegate;
    std::map<Uuid, QStringList> m_history;
};

void ClaudeReplayTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_fake = std::make_unique<FakeClaude>();
    QDir(m_folder->path()).mkpath(QStringLiteral("home"));
    QDir(m_folder->path()).mkpath(QStringLiteral("project"));
    QDir(m_fake->stateDirectory()).mkpath(QStringLiteral("gates"));
    const QByteArray home = m_folder->filePath(QStringLiteral("home")).toUtf8();
    const std::pair<const char*, QByteArray> environment[] = {
        {"HOME", home},
        {"XDG_DATA_HOME", m_folder->filePath(QStringLiteral("data")).toUtf8()},
        {"CLAUDE_CONFIG_DIR", home + "/.claude"},
        {"TALVO_FAKE_CLAUDE_DIR", m_fake->stateDirectory().toUtf8()},
        // Found by the application's own PATH, not the login shell's: the
        // pane then starts it by its path.
        {"PATH", m_fake->binDirectory().toUtf8() + ":/usr/bin:/bin"},
        {"SHELL", "/bin/sh"},
    };
    for (const auto& [name, value] : environment) {
        m_savedEnvironment.emplace(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qputenv(name, value);
    }
    for (const char* name : {"TALVOMAT_SOCKET", "TALVOMAT_SESSION"}) {
        m_savedEnvironment.emplace(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qunsetenv(name);
    }
    TalvoCore::Support::setHomeFolder(home.toStdString());
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
    m_history.clear();
}

void ClaudeReplayTest::cleanup()
{
    if (m_probeGate)
        m_probeGate->release(100);
    if (m_delegate)
        m_delegate->shutdown();
    m_delegate.reset();
    m_probeGate.reset();
    for (const auto& [name, value] : m_savedEnvironment) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
    m_savedEnvironment.clear();
    TalvoCore::Support::setHomeFolder(std::nullopt);
    SettingsStore::useFile(QString());
    m_fake.reset();
    m_folder.reset();
}

bool ClaudeReplayTest::launch(QSize size)
{
    m_probeGate = std::make_shared<QSemaphore>();
    AppDelegate::Options options{true, false, &m_appearance};
    options.loginPathProbe = [gate = m_probeGate]() -> std::optional<std::string> {
        gate->tryAcquire(1, 60000);
        return std::string("/usr/bin:/bin");
    };
    m_delegate = std::make_unique<AppDelegate>(m_preferences, offDesktop(options));
    if (!m_delegate->launch())
        return false;
    // The settings file names talvomat-hook beside the running program; the
    // test program has none beside it.
    const std::string settings = m_folder->filePath(QStringLiteral("data/Talvomat/claude-settings.json")).toStdString();
    TalvoCore::Claude::ClaudeSettings::write(settings, TALVO_HOOK_BINARY);
    connect(m_delegate->adapter(), &StoreAdapter::sessionChanged, this, [this](const Uuid& id) {
        if (auto session = m_delegate->store().session(id)) {
            QStringList& kinds = m_history[id];
            const QString kind = kindName(session->state);
            if (kinds.isEmpty() || kinds.back() != kind)
                kinds << kind;
        }
    });
    MainWindow* window = m_delegate->window();
    window->resize(size);
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    m_probeGate->release();
    QSignalSpy ready(m_delegate.get(), &AppDelegate::workspaceReady);
    return m_delegate->isWorkspaceReady() || ready.wait(30000);
}

TerminalPaneView* ClaudeReplayTest::paneOf(const Uuid& sessionID) const
{
    return qobject_cast<TerminalPaneView*>(m_delegate->window()->paneArea()->existingPane(sessionID));
}

SessionState ClaudeReplayTest::stateOf(const Uuid& sessionID) const
{
    auto session = m_delegate->store().session(sessionID);
    return session ? session->state : SessionState::exited(-999);
}

void ClaudeReplayTest::openGate(const QString& name) const
{
    QFile gate(m_fake->stateDirectory() + QStringLiteral("/gates/") + name);
    QVERIFY(gate.open(QIODevice::WriteOnly));
}

bool ClaudeReplayTest::fakeMarked(const QString& mark) const
{
    for (const QString& line : m_fake->log())
        if (line.endsWith(QLatin1Char(' ') + mark))
            return true;
    return false;
}

QString ClaudeReplayTest::transcriptOf(const QString& conversation, const QString& projectPath) const
{
    const auto file = TalvoCore::Transcripts::ClaudeHistory::transcriptFile(
        conversation.toStdString(), projectPath.toStdString(),
        m_folder->filePath(QStringLiteral("home/.claude/projects")).toStdString());
    return file ? QString::fromStdString(*file) : QString();
}

// Esc before Claude's first output: Claude Code sends no hook and writes no
// interruption record; only its window title goes back to the idle glyph.
void ClaudeReplayTest::escapeBeforeOutputEndsTheTurn_data()
{
    QTest::addColumn<QString>("recording");
    QTest::addColumn<int>("turns"); // prompts before the one cancelled
    QTest::newRow("first turn") << QStringLiteral("esc-first-turn") << 0;
    QTest::newRow("later turn") << QStringLiteral("esc-later-turn") << 1;
    QTest::newRow("while thinking before a tool call") << QStringLiteral("esc-while-thinking") << 0;
}

void ClaudeReplayTest::escapeBeforeOutputEndsTheTurn()
{
    QFETCH(QString, recording);
    QFETCH(int, turns);
    m_fake->setScript(::recording(recording));
    QVERIFY(launch());
    const Uuid session = onlySession();
    QTRY_VERIFY_WITH_TIMEOUT(paneOf(session) && paneOf(session)->terminal(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(session).is<SessionState::Idle>(), 30000);
    TalvoTerminalView* terminal = paneOf(session)->terminal();
    for (int turn = 0; turn < turns; ++turn) {
        QTest::keyClick(terminal, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(session).is<SessionState::Done>(), 30000);
    }
    QTest::keyClick(terminal, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(session).is<SessionState::Working>(), 30000);
    QTest::keyClick(terminal, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(session).is<SessionState::Idle>(), 30000);
    // The views hear of it a turn after the store took it.
    QTRY_COMPARE_WITH_TIMEOUT(history(session).back(), QStringLiteral("idle"), 30000);
    QVERIFY(!history(session).contains(QStringLiteral("waiting")));
    QCOMPARE(m_delegate->window()->sidebar()->sessions()->rowOf(session)->statusText(),
             QStringLiteral("Gotowa do pracy"));
}

// Esc before Claude's first word in Claude Code 2.1.351 (recorded at 120
// columns and at 30, where its footer has no room for "esc to interrupt"):
// the answer has begun and no word of it has come. No hook, no transcript
// record; the title goes back to its idle glyph and the screen puts the
// prompt back into the input box. The screen tells the turn was interrupted,
// so it ends at once, without the grace the idle title alone is given (an
// hour here: a turn that waited for it would not end in the test). Also
// when the idle title comes before the screen is redrawn: its grace begins,
// and the redraw ends the turn.
void ClaudeReplayTest::escapeBeforeTheFirstWordEndsAtOnce_data()
{
    QTest::addColumn<QString>("recording");
    QTest::addColumn<bool>("titleFirst");
    QTest::newRow("120 columns") << QStringLiteral("claude-2.1.351/esc-first-word") << false;
    QTest::newRow("30 columns") << QStringLiteral("claude-2.1.351/esc-first-word-narrow") << false;
    QTest::newRow("the title before the redraw") << QStringLiteral("claude-2.1.351/esc-first-word") << true;
}

void ClaudeReplayTest::escapeBeforeTheFirstWordEndsAtOnce()
{
    QFETCH(QString, recording);
    QFETCH(bool, titleFirst);
    ClaudeTurnSigns::setIdleTitleGraceMs(3600 * 1000);
    const auto graceBack = qScopeGuard([] { ClaudeTurnSigns::setIdleTitleGraceMs(ClaudeTurnSigns::kIdleTitleGraceMs); });
    QString script = ::recording(recording);
    if (titleFirst) {
        // The last piece (after Esc) split: its title alone, then the rest once the gate opens.
        QStringList lines = script.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QString last = lines.takeLast().section(QLatin1Char(' '), 1);
        QFile piece(last);
        QVERIFY(piece.open(QIODevice::ReadOnly));
        QByteArray bytes = piece.readAll();
        const qsizetype start = bytes.indexOf("\x1b]0;");
        const qsizetype end = bytes.indexOf('\a', start);
        QVERIFY(start >= 0 && end > start);
        const QByteArray title = bytes.mid(start, end + 1 - start);
        bytes.remove(start, end + 1 - start);
        const auto write = [this](const QString& name, const QByteArray& data) {
            QFile file(m_folder->filePath(name));
            return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
        };
        QVERIFY(write(QStringLiteral("title.bin"), title) && write(QStringLiteral("redraw.bin"), bytes));
        lines << QStringLiteral("pane ") + m_folder->filePath(QStringLiteral("title.bin")) << QStringLiteral("mark titled")
              << QStringLiteral("gate redraw") << QStringLiteral("pane ") + m_folder->filePath(QStringLiteral("redraw.bin"));
        script = lines.join(QLatin1Char('\n'));
    }
    m_fake->setScript(script);
    // The screen as Claude Code drew it: at least the recordings' 120 × 40
    // cells, in the smallest font and with the sidebar folded away.
    m_preferences.setFontSize(Preferences::kMinimumFontSize);
    QVERIFY(launch(QSize(1900, 900)));
    m_delegate->window()->toggleSidebar();
    const Uuid session = onlySession();
    QTRY_VERIFY_WITH_TIMEOUT(paneOf(session) && paneOf(session)->terminal(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(session).is<SessionState::Idle>(), 30000);
    TalvoTerminalView* terminal = paneOf(session)->terminal();
    QTRY_VERIFY_WITH_TIMEOUT(terminal->columns() >= 120 && terminal->rows() >= 40, 30000);
    QTest::keyClick(terminal, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(session).is<SessionState::Working>(), 30000);
    QTest::keyClick(terminal, Qt::Key_Escape);
    if (titleFirst) {
        QTRY_VERIFY_WITH_TIMEOUT(fakeMarked(QStringLiteral("titled")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(paneOf(session)->isIdleTitlePending(), 30000);
        QVERIFY(stateOf(session).is<SessionState::Working>());
        openGate(QStringLiteral("redraw"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(session).is<SessionState::Idle>(), 30000);
    QVERIFY(!paneOf(session)->isIdleTitlePending());
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate->window()->sidebar()->sessions()->rowOf(session)->statusText(),
                              QStringLiteral("Gotowa do pracy"), 30000);
}

// A turn that ends by itself: done, never idle on the way, also when the
// model is silent for long (its title keeps turning).
void ClaudeReplayTest::aTurnEndsDoneWithoutPassingIdle_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("normal turn") << recording(QStringLiteral("normal-turn"),
                                              {{QStringLiteral("hook Stop"), QStringLiteral("mark answered\ngate finish")}});
    // The recording of a 30-second silence, its glyph turning once a second.
    QTest::newRow("long silence") << recording(QStringLiteral("long-silence"),
                                               {{QStringLiteral("transcript {\"type\":\"assistant\""),
                                                 QStringLiteral("mark answered\ngate finish")}});
}

void ClaudeReplayTest::aTurnEndsDoneWithoutPassingIdle()
{
    QFETCH(QString, script);
    m_fake->setScript(script);
    QVERIFY(launch());
    const Uuid session = onlySession();
    QTRY_VERIFY_WITH_TIMEOUT(paneOf(session) && paneOf(session)->terminal(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(session).is<SessionState::Idle>(), 30000);
    QTest::keyClick(paneOf(session)->terminal(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(fakeMarked(QStringLiteral("answered")), 30000);
    // The turn's output so far is in (the fake waits at its gate): the glyph
    // kept turning, nothing waits to end the turn, and it works on.
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(session).is<SessionState::Working>(), 30000);
    QVERIFY(!paneOf(session)->isIdleTitlePending());
    openGate(QStringLiteral("finish"));
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(session).is<SessionState::Done>(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!paneOf(session)->isIdleTitlePending(), 30000);
    QCOMPARE(stateOf(session), SessionState::done());
    // The views hear of it a turn after the store took it.
    QTRY_COMPARE_WITH_TIMEOUT(history(session).mid(history(session).indexOf(QStringLiteral("working"))),
                              (QStringList{QStringLiteral("working"), QStringLiteral("done")}), 30000);
}

// Claude Code 2.1 asks its permission question with a PermissionRequest hook
// at once and the permission notification six seconds later: the session
// waits from the first. "No" ends the wait through the transcript's record.
void ClaudeReplayTest::permissionQuestionWaitsAtOnceAndNoRefuses()
{
    m_fake->setScript(recording(QStringLiteral("permission-refused"),
                                {{QStringLiteral("hook Notification"), QStringLiteral("mark asked\ngate notify")}}));
    QVERIFY(launch());
    const Uuid session = onlySession();
    QTRY_VERIFY_WITH_TIMEOUT(paneOf(session) && paneOf(session)->terminal(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(session).is<SessionState::Idle>(), 30000);
    QTest::keyClick(paneOf(session)->terminal(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(fakeMarked(QStringLiteral("asked")), 30000);
    // Waiting before the notification, named after the tool that asks.
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(session).is<SessionState::Waiting>(), 30000);
    const QString reason = QString::fromStdString(stateOf(session).as<SessionState::Waiting>()->reason);
    QVERIFY2(reason.startsWith(QStringLiteral("Zgoda: Bash(touch ")), qPrintable(reason));
    // The notification that follows keeps the wait as it is.
    const std::uint64_t hooks = m_delegate->store().hookCount(session);
    openGate(QStringLiteral("notify"));
    QTRY_VERIFY_WITH_TIMEOUT(m_delegate->store().hookCount(session) > hooks, 30000);
    QCOMPARE(stateOf(session), SessionState::waiting(reason.toStdString()));
    // "No": Down three times, then Enter.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(paneOf(session)->terminal(), Qt::Key_Down);
    QTest::keyClick(paneOf(session)->terminal(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(session).is<SessionState::Idle>(), 30000);
    // The prompt's "working" may be gathered into the same hand-over as the
    // question; from the question on, the session waited and then rested.
    // The views hear of it a turn after the store took it.
    QTRY_COMPARE_WITH_TIMEOUT(history(session).mid(history(session).indexOf(QStringLiteral("waiting"))),
                              (QStringList{QStringLiteral("waiting"), QStringLiteral("idle")}), 30000);
}

// Whole turns replayed through the store, step by step. Steps: "key:Return"
// or "key:Escape" into the pane; "state:K" waits for the state kind K;
// "reason:T" checks the waiting reason in the row, its screen-reader name
// and the notification's text; "badge:T" waits for the row's badge;
// "mark:M" waits for the fake's mark; "gate:G" opens a gate; "ended" waits
// until the turn's end has been read and its second look is due; "look"
// takes that look now; "cost:N" waits for the sidebar's cost to count N
// tokens, as a read of the whole transcript does.
void ClaudeReplayTest::turnsThroughTheStore_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("steps");
    // The recorded order: Claude Code ran its Stop hook before it wrote the
    // answer's line, and the question waited as Claude's question.
    QTest::newRow("question, answer, then its cost after an early Stop")
        << recording(QStringLiteral("ask-question")) + QStringLiteral("\nmark written")
        << QStringList{QStringLiteral("key:Return"), QStringLiteral("state:waiting"),
                       QStringLiteral("reason:Pytanie: Który kolor przycisku wybrać na stronie głównej?"),
                       QStringLiteral("key:Return"), QStringLiteral("state:done"), QStringLiteral("mark:written"),
                       QStringLiteral("look"), QStringLiteral("cost:2450")};
    // The answer's line held back until the turn's end has been read: only
    // the second look can find it.
    QString late = recording(QStringLiteral("normal-turn"));
    QStringList lines = late.split(QLatin1Char('\n'));
    const qsizetype answer = lines.indexOf(QRegularExpression(QStringLiteral("^transcript \\{\"type\":\"assistant\".*")));
    const QString answerLine = lines.takeAt(answer);
    const qsizetype stop = lines.indexOf(QRegularExpression(QStringLiteral("^hook Stop .*")));
    lines.insert(stop + 1, QStringLiteral("mark stopped\ngate write\n") + answerLine + QStringLiteral("\nmark written"));
    QTest::newRow("Stop seen before the turn's last line")
        << lines.join(QLatin1Char('\n'))
        << QStringList{QStringLiteral("key:Return"), QStringLiteral("state:done"), QStringLiteral("mark:stopped"),
                       QStringLiteral("ended"), QStringLiteral("gate:write"), QStringLiteral("mark:written"),
                       QStringLiteral("look"), QStringLiteral("cost:1225")};
    // Recorded with CLAUDE_CODE_DISABLE_TERMINAL_TITLE=1: no title to tell
    // the turn's end. While Claude Code offers Esc and draws nothing, the
    // state may be stale; Esc takes the offer back, and the session rests.
    QTest::newRow("Esc before the first word without Claude Code's title")
        << recording(QStringLiteral("esc-first-turn-title-off"))
        << QStringList{QStringLiteral("key:Return"), QStringLiteral("state:working"),
                       QStringLiteral("badge:może nieaktualne"), QStringLiteral("state:working"),
                       QStringLiteral("key:Escape"), QStringLiteral("state:idle"), QStringLiteral("badge:")};
    // The same at 45 columns, where Claude Code's footer has no room for the
    // offer: while it draws nothing the state may be stale; after Esc the
    // screen still tells, the prompt put back into the input box, and the
    // session rests.
    QTest::newRow("Esc without the title in a pane too narrow for the footer")
        << recording(QStringLiteral("esc-first-turn-title-off-narrow"))
        << QStringList{QStringLiteral("key:Return"), QStringLiteral("state:working"),
                       QStringLiteral("badge:może nieaktualne"), QStringLiteral("key:Escape"),
                       QStringLiteral("state:idle"), QStringLiteral("badge:")};
    // The same with the turn's hook landing after the screens that show the
    // turn (a bridge slower than the pane): the turn still ends at Esc.
    QStringList narrow = recording(QStringLiteral("esc-first-turn-title-off-narrow")).split(QLatin1Char('\n'));
    const qsizetype submit = narrow.indexOf(QRegularExpression(QStringLiteral("^hook UserPromptSubmit .*")));
    const QString submitLine = narrow.takeAt(submit);
    narrow.insert(narrow.indexOf(QRegularExpression(QStringLiteral("^key 1b"))), submitLine);
    QTest::newRow("Esc without the title after the turn's hook came late")
        << narrow.join(QLatin1Char('\n'))
        << QStringList{QStringLiteral("key:Return"), QStringLiteral("state:working"),
                       QStringLiteral("badge:może nieaktualne"), QStringLiteral("key:Escape"),
                       QStringLiteral("state:idle"), QStringLiteral("badge:")};
}

void ClaudeReplayTest::turnsThroughTheStore()
{
    QFETCH(QString, script);
    QFETCH(QStringList, steps);
    m_fake->setScript(script);
    // The screen as Claude Code drew it: at least the recordings' 120 × 40
    // cells, in the smallest font and with the sidebar folded away.
    m_preferences.setFontSize(Preferences::kMinimumFontSize);
    QVERIFY(launch(QSize(1900, 900)));
    m_delegate->window()->toggleSidebar();
    TranscriptReads& reads = m_delegate->commands()->transcripts();
    // The second look is taken by the steps, not by the clock.
    reads.setTurnSettleInterval(3600 * 1000);
    const Uuid session = onlySession();
    QTRY_VERIFY_WITH_TIMEOUT(paneOf(session) && paneOf(session)->terminal(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(session).is<SessionState::Idle>(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(paneOf(session)->terminal()->columns() >= 120, 30000);
    QVERIFY2(paneOf(session)->terminal()->columns() >= 120 && paneOf(session)->terminal()->rows() >= 40,
             qPrintable(QStringLiteral("%1 × %2").arg(paneOf(session)->terminal()->columns())
                                    .arg(paneOf(session)->terminal()->rows())));
    const SessionList* list = m_delegate->window()->sidebar()->sessions();
    for (const QString& step : steps) {
        const QString action = step.section(QLatin1Char(':'), 0, 0);
        const QString value = step.section(QLatin1Char(':'), 1);
        if (action == QLatin1String("key")) {
            QTest::keyClick(paneOf(session)->terminal(),
                            value == QLatin1String("Escape") ? Qt::Key_Escape : Qt::Key_Return);
        } else if (action == QLatin1String("state")) {
            QTRY_COMPARE_WITH_TIMEOUT(kindName(stateOf(session)), value, 30000);
        } else if (action == QLatin1String("reason")) {
            QCOMPARE(stateOf(session), SessionState::waiting(value.toStdString()));
            QTRY_COMPARE_WITH_TIMEOUT(list->rowOf(session)->statusText(), value, 30000);
            QCOMPARE(list->rowOf(session)->accessibleName(),
                     QString::fromStdString(m_delegate->store().session(session)->title) + QStringLiteral(", czeka: ")
                         + value);
            // The notification's text is the row's.
            QCOMPARE(QString::fromStdString(TalvoCore::Text::visibleText(
                         TalvoCore::Workspace::SessionText::subtitle(*m_delegate->store().session(session)))),
                     value);
        } else if (action == QLatin1String("badge")) {
            QTRY_COMPARE_WITH_TIMEOUT(list->rowOf(session)->badgeText(), value, 30000);
        } else if (action == QLatin1String("mark")) {
            QTRY_VERIFY_WITH_TIMEOUT(fakeMarked(value), 30000);
        } else if (action == QLatin1String("gate")) {
            openGate(value);
        } else if (action == QLatin1String("ended")) {
            QTRY_VERIFY_WITH_TIMEOUT(reads.endedTurnsPending() > 0, 30000);
        } else if (action == QLatin1String("look")) {
            reads.checkEndedTurns();
        } else if (action == QLatin1String("cost")) {
            const auto transcript = m_delegate->store().session(session)->transcriptPath;
            QVERIFY(transcript);
            const auto whole = TalvoCore::Costs::ConversationCost::read(*transcript);
            QVERIFY(whole);
            QCOMPARE(whole->tokens().total(), value.toLongLong());
            QTRY_VERIFY_WITH_TIMEOUT(m_delegate->store().costs().count(session)
                                         && m_delegate->store().costs().at(session) == *whole,
                                     30000);
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
    QVERIFY(!history(session).contains(QStringLiteral("exited")));
}

// A conversation named at its start but never prompted has no transcript:
// its pane starts a new one, after a restart of the application and at
// "Uruchom ponownie"; a written one is resumed.
void ClaudeReplayTest::onlyWrittenConversationsResume()
{
    const QString project = m_folder->filePath(QStringLiteral("project"));
    const QString written = QStringLiteral("5a1e0000-0000-4000-8000-000000000001");
    const QString unused = QStringLiteral("5a1e0000-0000-4000-8000-000000000002");
    TalvoCore::Workspace::WorkspaceStore saved;
    const auto projectID = saved.addProject(project.toStdString(), std::string("Projekt")).id;
    const Uuid first = saved.addSession(projectID, SessionKind::Claude, std::nullopt, std::nullopt,
                                        TalvoCore::Workspace::SplitAxis::Columns, written.toStdString())
                           .id;
    const Uuid second = saved.addSession(projectID, SessionKind::Claude, std::nullopt, std::nullopt,
                                         TalvoCore::Workspace::SplitAxis::Columns, unused.toStdString())
                            .id;
    TalvoCore::Workspace::WorkspaceStateFile::save(
        saved.snapshot(), m_folder->filePath(QStringLiteral("data/Talvomat/state.json")).toStdString());
    const QString transcript = transcriptOf(written, project);
    QVERIFY(QDir().mkpath(QFileInfo(transcript).path()));
    QFile file(transcript);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"type":"user","message":{"role":"user","content":"cześć"}})" "\n");
    file.close();
    m_fake->setScript(QStringLiteral("hook SessionStart ,\"source\":\"startup\""));

    QVERIFY(launch());
    QTRY_VERIFY_WITH_TIMEOUT(paneOf(first) && paneOf(second), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(first).is<SessionState::Idle>() && stateOf(second).is<SessionState::Idle>(),
                             30000);
    QCOMPARE(m_fake->callCount(), 2);
    QStringList resumed, fresh;
    for (int call = 1; call <= 2; ++call) {
        const QStringList arguments = m_fake->arguments(call);
        (arguments.contains(QStringLiteral("--resume")) ? resumed : fresh) << arguments.join(QLatin1Char(' '));
    }
    QCOMPARE(resumed.size(), 1);
    QVERIFY2(resumed.front().endsWith(QStringLiteral("--resume ") + written), qPrintable(resumed.front()));
    QCOMPARE(fresh.size(), 1);
    // The new conversation replaced the id that could not be resumed.
    QVERIFY(m_delegate->store().session(second)->claudeSessionID != unused.toStdString());

    // "Uruchom ponownie" on a pane whose new conversation was never prompted
    // either: a new conversation again, not "No conversation found".
    paneOf(second)->restart();
    QTRY_COMPARE_WITH_TIMEOUT(m_fake->callCount(), 3, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(second).is<SessionState::Idle>(), 30000);
    QVERIFY(!m_fake->arguments(3).contains(QStringLiteral("--resume")));
    // The written one resumes again.
    paneOf(first)->restart();
    QTRY_COMPARE_WITH_TIMEOUT(m_fake->callCount(), 4, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(first).is<SessionState::Idle>(), 30000);
    QVERIFY(m_fake->arguments(4).contains(written));
}

// After a restart, a project not shown yet starts its panes' processes only
// when it is first shown; until then its sessions are starting but shown at
// rest, and their costs count from the start.
void ClaudeReplayTest::restoredProjectsRestUntilShownAndKeepTheirCosts()
{
    TalvoCore::Workspace::WorkspaceStore saved;
    std::vector<Uuid> sessions;
    std::vector<TalvoCore::Support::Uuid> projects;
    for (int index = 0; index < 2; ++index) {
        const QString path = m_folder->filePath(QStringLiteral("project%1").arg(index));
        QVERIFY(QDir().mkpath(path));
        const QString conversation = QStringLiteral("c0570000-0000-4000-8000-00000000000%1").arg(index);
        projects.push_back(saved.addProject(path.toStdString(), "Projekt " + std::to_string(index)).id);
        sessions.push_back(saved.addSession(projects.back(), SessionKind::Claude, std::nullopt, std::nullopt,
                                            TalvoCore::Workspace::SplitAxis::Columns, conversation.toStdString())
                               .id);
        // A finished turn of the recorded normal turn's size.
        const QString transcript = transcriptOf(conversation, path);
        QVERIFY(QDir().mkpath(QFileInfo(transcript).path()));
        QFile file(transcript);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"type":"user","message":{"role":"user","content":"cześć"}})" "\n"
                   R"({"type":"assistant","requestId":"r1","message":{"id":"m1","role":"assistant","model":"claude-opus-4-1","content":[{"type":"text","text":"Hej"}],"usage":{"input_tokens":1200,"output_tokens":25}}})" "\n");
    }
    saved.activateProject(projects.front());
    TalvoCore::Workspace::WorkspaceStateFile::save(
        saved.snapshot(), m_folder->filePath(QStringLiteral("data/Talvomat/state.json")).toStdString());
    m_fake->setScript(QStringLiteral("gate started\nhook SessionStart ,\"source\":\"resume\""));

    QVERIFY(launch());
    QTRY_VERIFY_WITH_TIMEOUT(m_delegate->store().costs().size() == 2, 30000);
    const SessionList* list = m_delegate->window()->sidebar()->sessions();
    // The shown project's session runs; the other's waits, at rest.
    QTRY_COMPARE_WITH_TIMEOUT(m_fake->callCount(), 1, 30000);
    QCOMPARE(stateOf(sessions[1]), SessionState::starting());
    QVERIFY(m_delegate->store().session(sessions[1])->launchPending);
    SessionRow* waiting = list->rowOf(sessions[1]);
    QVERIFY(waiting);
    QCOMPARE(waiting->statusText(), QStringLiteral("Gotowa do pracy"));
    QCOMPARE(waiting->badgeText(), QString());
    QVERIFY(waiting->findChild<StatusDot*>()->state().is<SessionState::Idle>());
    QVERIFY(!waiting->costText().isEmpty());
    SessionRow* running = list->rowOf(sessions[0]);
    QCOMPARE(running->statusText(), QStringLiteral("Uruchamianie…"));
    QVERIFY(running->findChild<StatusDot*>()->state().is<SessionState::Starting>());

    // Shown: its process starts, and it is starting until Claude Code's hook.
    m_delegate->store().activateProject(projects.back());
    QTRY_COMPARE_WITH_TIMEOUT(m_fake->callCount(), 2, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_delegate->store().session(sessions[1])->launchPending, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(list->rowOf(sessions[1])->statusText(), QStringLiteral("Uruchamianie…"), 30000);
    openGate(QStringLiteral("started"));
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(sessions[1]).is<SessionState::Idle>(), 30000);
    QCOMPARE(m_delegate->store().costs().size(), 2u);
}

QTEST_MAIN(ClaudeReplayTest)
#include "ClaudeReplayTest.moc"
