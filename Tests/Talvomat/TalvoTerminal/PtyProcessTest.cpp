// A real child on a pseudo-terminal, seen through the terminal view: its
// output, the window size it is told, the input it gets, its exit code.

#include "TalvoTerminal/TalvoTerminalView.h"
#include "TalvoTerminal/TerminalSession.h"
#include "TalvoTerminal/TerminalStart.h"

#include "TalvoCore/Process/ChildReaper.h"
#include "TalvoCore/Process/Process.h"
#include "TalvoCore/Terminal/ProcessExit.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>

#include <chrono>
#include <csignal>
#include <thread>
#include <sys/wait.h>

namespace {

const std::string kChild = std::string(TALVO_TEST_BINARY_DIR) + "/talvo-test-child";

PtyProcess::Launch childLaunch(std::vector<std::string> arguments)
{
    PtyProcess::Launch launch;
    launch.executable = kChild;
    launch.arguments = std::move(arguments);
    launch.environment = {"PATH=/usr/bin:/bin", "TERM=xterm-256color", "LC_ALL=C.UTF-8"};
    launch.directory = "/";
    return launch;
}

PtyProcess::Launch ptyShellLaunch(const std::string& script)
{
    PtyProcess::Launch launch;
    launch.executable = "/bin/sh";
    launch.arguments = {"-c", script};
    launch.environment = {"PATH=/usr/bin:/bin", "TERM=xterm-256color", "LC_ALL=C.UTF-8"};
    return launch;
}

// Counts the paints of the widget it watches.
class PtyPaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct Run {
    std::unique_ptr<TalvoTerminalView> view = std::make_unique<TalvoTerminalView>();
    std::optional<std::optional<int>> exit; // set once the exit was reported
    int exitReports = 0;

    Run()
    {
        view->resize(640, 400);
        view->show();
        QObject::connect(view.get(), &TalvoTerminalView::processExited, [this](std::optional<int> status) {
            exit = status;
            ++exitReports;
        });
    }
    QString screen() const
    {
        const auto core = view->lockCore();
        return core->allText();
    }
    int exitCode() const { return exit ? TalvoCore::Terminal::ProcessExit::code(*exit) : -2; }
};

} // namespace

class PtyProcessTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void outputAndExitCode();
    void windowSizeAndResize();
    void programChoosingItsWidthIsToldIt();
    void programsTerminalTakesItsWidthAsItIsParsed();
    void answersGoOutWithoutTheGuiThread();
    void inputReachesTheChild();
    void largeInputDoesNotBlock();
    void childStartsClean();
    void missingProgramEndsWith127();
    void terminateHangsUpAndReaps();
    void childIgnoringHangUpIsKilledAndReaped();
    void typingWhileOthersFlood();
    void floodArrivesWholeAndInOrder();
    void titlesOfABurstEndOnTheNewest();
    void startedBeforeItsViewKeepsAllItsOutput();
    void sessionParsesWhileItsViewIsDetached();
    void detachedViewPaintsWithoutASession();
    void programSuspendingItselfIsContinued();
    void cursorMovesAsXterm_data();
    void cursorMovesAsXterm();
    void longSequencesAreSurvivedAndCprAnswered();
};

void PtyProcessTest::initTestCase()
{
    // The application ignores SIGPIPE; its children must not inherit that.
    std::signal(SIGPIPE, SIG_IGN);
    QVERIFY2(QFile::exists(QString::fromStdString(kChild)), kChild.c_str());
}

void PtyProcessTest::outputAndExitCode()
{
    Run run;
    QVERIFY(run.view->startProcess(childLaunch({"print", "zażółć gęślą jaźń", "exit", "7"})));
    QTRY_VERIFY(run.exit.has_value());
    QVERIFY2(run.screen().contains(QStringLiteral("zażółć gęślą jaźń")), qPrintable(run.screen()));
    QCOMPARE(run.exitCode(), 7);
    QTest::qWait(50);
    QCOMPARE(run.exitReports, 1);
}

void PtyProcessTest::windowSizeAndResize()
{
    Run run;
    QTRY_COMPARE(run.view->columns(), static_cast<int>(640 / run.view->cellWidth()));
    QVERIFY(run.view->startProcess(childLaunch({"size", "wait-resize", "exit", "0"})));
    const QString first = QStringLiteral("SIZE %1 %2").arg(run.view->rows()).arg(run.view->columns());
    QTRY_VERIFY2(run.screen().contains(first), qPrintable(run.screen()));

    run.view->resize(400, 300);
    QTRY_COMPARE(run.view->columns(), static_cast<int>(400 / run.view->cellWidth()));
    const QString second = QStringLiteral("SIZE %1 %2").arg(run.view->rows()).arg(run.view->columns());
    QTRY_VERIFY2(run.screen().contains(second), qPrintable(run.screen()));
    QTRY_VERIFY(run.exit.has_value());
    QCOMPARE(run.exitCode(), 0);
}

// DECCOLM: the program's terminal takes the width the program chose
// (TIOCSWINSZ, with its SIGWINCH), while the pane keeps its size.
void PtyProcessTest::programChoosingItsWidthIsToldIt()
{
    Run run;
    QTRY_COMPARE(run.view->columns(), static_cast<int>(640 / run.view->cellWidth()));
    const int rows = run.view->rows();
    QVERIFY(run.view->startProcess(childLaunch({"print", "\x1b[?40h\x1b[?3h", "wait-resize", "exit", "0"})));
    const QString wide = QStringLiteral("SIZE %1 132").arg(rows);
    QTRY_VERIFY2(run.screen().contains(wide), qPrintable(run.screen()));
    QCOMPARE(run.view->size(), QSize(640, 400));
    QTRY_VERIFY(run.exit.has_value());
    QCOMPARE(run.exitCode(), 0);
}

// The terminal takes the width with the grid, as the output is parsed, so
// that nothing the program reads after it (an answer, its terminal's size)
// disagrees: the GUI thread plays no part. Here it runs no event loop until
// the program has seen its new size.
void PtyProcessTest::programsTerminalTakesItsWidthAsItIsParsed()
{
    TerminalSession session(TerminalScheduler::application(), 24, 80);
    QVERIFY(session.start(childLaunch({"print", "\x1b[?40h\x1b[?3h", "wait-resize", "exit", "0"})));
    const auto seen = [&session] { return session.lockCore()->allText().contains(QStringLiteral("SIZE 24 132")); };
    for (int waited = 0; !seen() && waited < 30000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QVERIFY2(seen(), qPrintable(session.lockCore()->allText()));
}

// A program's query is answered by the thread that parsed it: the program
// does not wait for the GUI thread, which here runs no event loop until the
// answer has come back. The GUI thread hears of it afterwards.
void PtyProcessTest::answersGoOutWithoutTheGuiThread()
{
    TerminalSession session(TerminalScheduler::application(), 24, 80);
    QByteArray sent;
    QObject::connect(&session, &TerminalSession::inputSent, [&sent](QByteArrayView bytes) { sent += bytes.toByteArray(); });
    QVERIFY(session.start(childLaunch({"raw", "print", "ready", "ask", "\x1b[3;7H\x1b[6n", "exit", "0"})));
    const auto answered = [&session] { return session.lockCore()->allText().contains(QStringLiteral("ANSWER ^[[3;7R")); };
    for (int waited = 0; !answered() && waited < 30000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QVERIFY2(answered(), qPrintable(session.lockCore()->allText()));
    QVERIFY(sent.isEmpty());
    QTRY_COMPARE(sent, QByteArray("\x1b[3;7R"));
}

void PtyProcessTest::inputReachesTheChild()
{
    Run run;
    QVERIFY(run.view->startProcess(childLaunch({"print", "READY", "read-line", "exit", "3"})));
    QTRY_VERIFY(run.screen().contains(QStringLiteral("READY")));
    run.view->sendText(QStringLiteral("ping ąę\r"));
    QTRY_VERIFY2(run.screen().contains(QStringLiteral("GOT ping ąę")), qPrintable(run.screen()));
    QTRY_VERIFY(run.exit.has_value());
    QCOMPARE(run.exitCode(), 3);
}

void PtyProcessTest::largeInputDoesNotBlock()
{
    // The child reads nothing for a while; a blocking write of a large paste
    // would hang here.
    constexpr int kBytes = 4 << 20;
    Run run;
    QVERIFY(run.view->startProcess(childLaunch({"raw", "print", "READY", "sleep", "300", "count", std::to_string(kBytes)})));
    QTRY_VERIFY(run.screen().contains(QStringLiteral("READY")));
    run.view->send(std::string(kBytes, 'x'));
    QVERIFY(run.view->process()->pendingBytes() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(run.screen().contains(QStringLiteral("COUNT %1").arg(kBytes)), 30000);
    QTRY_VERIFY(run.exit.has_value());
    QCOMPARE(run.view->process()->pendingBytes(), std::size_t(0));
}

void PtyProcessTest::childStartsClean()
{
    Run run;
    QVERIFY(run.view->startProcess(childLaunch({"check", "session", "exit", "0"})));
    QTRY_VERIFY(run.exit.has_value());
    QVERIFY2(run.screen().contains(QStringLiteral("SIGPIPE default")), qPrintable(run.screen()));
    QVERIFY2(run.screen().contains(QStringLiteral("FDS none")), qPrintable(run.screen()));
    // A session of its own on the terminal, as a shell needs for job control
    // and for Ctrl+C to reach the program in front.
    QVERIFY2(run.screen().contains(QStringLiteral("SESSION leader")), qPrintable(run.screen()));
    QVERIFY2(run.screen().contains(QStringLiteral("CTTY yes")), qPrintable(run.screen()));
}

// A program on the pseudo-terminal moves the cursor within the scroll region
// and the margins, resets and saves, and asks where the cursor is: the
// answers are xterm's.
void PtyProcessTest::cursorMovesAsXterm_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QString>("answer");
    QTest::newRow("CUD stops at the region's bottom") << QByteArray("\x1b[2;4r\x1b[3;1H\x1b[99B\x1b[6n") << QStringLiteral("^[[4;1R");
    QTest::newRow("CPL stops at the region's top") << QByteArray("\x1b[2;4r\x1b[3;5H\x1b[99F\x1b[6n") << QStringLiteral("^[[2;1R");
    QTest::newRow("CR goes to the left margin") << QByteArray("\x1b[?69h\x1b[5;10s\x1b[1;7H\r\x1b[6n") << QStringLiteral("^[[1;5R");
    QTest::newRow("CUF stops at the right margin") << QByteArray("\x1b[?69h\x1b[5;10s\x1b[1;7H\x1b[99C\x1b[6n") << QStringLiteral("^[[1;10R");
    QTest::newRow("HPA in origin mode counts from the left margin")
        << QByteArray("\x1b[6;11r\x1b[?69h\x1b[5;10s\x1b[?6h\x1b[2`\x1b[6n") << QStringLiteral("^[[1;2R");
    QTest::newRow("DECSTR resets the scroll region") << QByteArray("\x1b[3;4r\x1b[!p\x1b[4;1H\r\n\x1b[6n") << QStringLiteral("^[[5;1R");
    QTest::newRow("DECALN homes the cursor") << QByteArray("\x1b[5;7H\x1b#8\x1b[6n") << QStringLiteral("^[[1;1R");
    QTest::newRow("CSI s and CSI u save and restore") << QByteArray("\x1b[5;7H\x1b[s\x1b[1;1H\x1b[u\x1b[6n") << QStringLiteral("^[[5;7R");
}

void PtyProcessTest::cursorMovesAsXterm()
{
    QFETCH(QByteArray, query);
    QFETCH(QString, answer);
    Run run;
    QVERIFY(run.view->startProcess(childLaunch({"raw", "ask", query.toStdString(), "exit", "0"})));
    QTRY_VERIFY(run.exit.has_value());
    QVERIFY2(run.screen().contains(QStringLiteral("ANSWER ") + answer), qPrintable(run.screen()));
}

void PtyProcessTest::floodArrivesWholeAndInOrder()
{
    // Megabytes as fast as the program can write them: the chunks read
    // while earlier ones are parsed must come out in the order written,
    // none lost or doubled, up to the very last line.
    Run run;
    constexpr int kLines = 400000;
    QVERIFY(run.view->startProcess(ptyShellLaunch("seq 1 " + std::to_string(kLines))));
    QTRY_VERIFY_WITH_TIMEOUT(run.exit.has_value(), 60000);
    QCOMPARE(run.exitCode(), 0);
    const auto core = run.view->lockCore();
    QVERIFY(core->scrollback().size() > 1000); // checked through the scroll-back too
    qint64 expected = -1;
    int seen = 0;
    for (std::int64_t line = core->firstLine(); line < core->endLine(); ++line) {
        const QString text = core->lineText(line);
        if (text.isEmpty())
            continue; // the prompt's line after the end
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        QVERIFY2(ok, qPrintable(QStringLiteral("line %1: \"%2\"").arg(line).arg(text)));
        if (expected >= 0)
            QVERIFY2(number == expected, qPrintable(QStringLiteral("%1 after %2").arg(number).arg(expected - 1)));
        expected = number + 1;
        ++seen;
    }
    QCOMPARE(expected - 1, qint64(kLines));
    QVERIFY(seen > 1000);
}

void PtyProcessTest::titlesOfABurstEndOnTheNewest()
{
    // A program that sets its title with every frame: titles parsed on the
    // scheduler's threads are reported with the hand-over, the newest last,
    // and the text around them is kept.
    Run run;
    QStringList titles;
    QObject::connect(run.view.get(), &TalvoTerminalView::titleChanged, [&titles](const QString& title) { titles << title; });
    QVERIFY(run.view->startProcess(ptyShellLaunch("seq 1 3000 | while read i; do printf '\\033]2;tytu\\305\\202 %s\\007x' $i; done; printf koniec")));
    QTRY_VERIFY_WITH_TIMEOUT(run.exit.has_value(), 60000);
    QCOMPARE(run.exitCode(), 0);
    QTRY_VERIFY(!titles.isEmpty() && titles.last() == QStringLiteral("tytuł 3000"));
    QCOMPARE(run.view->windowTitle(), QStringLiteral("tytuł 3000"));
    QVERIFY2(run.screen().contains(QStringLiteral("xxxkoniec")), qPrintable(run.screen().right(200)));
}

void PtyProcessTest::startedBeforeItsViewKeepsAllItsOutput()
{
    // A program started with a grid before its view exists, as the example
    // terminal starts its command: it sees the grid from its first byte;
    // what it writes before the view takes over (a flood larger than the
    // terminal holds, a query whose answer it waits for) and after comes out
    // whole and in order, and its exit is reported with its code.
    const QString mark = QDir::temp().filePath(QStringLiteral("talvo-early-%1").arg(QCoreApplication::applicationPid()));
    QFile::remove(mark);
    constexpr int kLines = 4500;
    TerminalStart start(TerminalScheduler::application(), 7, 53, TerminalColors{});
    QVERIFY(start.start(ptyShellLaunch(
        "stty size; seq -f 'line %05g ........................................' 1 " + std::to_string(kLines)
        + "; stty raw -echo; printf '\\033[6n'; touch '" + mark.toStdString()
        + "'; answer=$(dd bs=1 count=6 2>/dev/null | od -An -c | tr -d ' \\n'); stty sane; echo \"ANSWER $answer\"; exit 5")));
    // Without the event loop, as before a window exists: the threads read
    // and parse on their own until the program waits for its answer.
    for (int waited = 0; !QFile::exists(mark) && waited < 30000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QVERIFY(QFile::remove(mark));

    TalvoTerminalView view(std::move(start));
    view.setUp(view.terminalFont());
    QCOMPARE(view.rows(), 7); // kept until the view is given a size
    QCOMPARE(view.columns(), 53);
    std::optional<std::optional<int>> exit;
    QObject::connect(&view, &TalvoTerminalView::processExited, [&](std::optional<int> status) { exit = status; });
    QTRY_VERIFY_WITH_TIMEOUT(exit.has_value(), 30000);
    QCOMPARE(TalvoCore::Terminal::ProcessExit::code(*exit), 5);
    const auto core = view.lockCore();
    QStringList lines;
    for (std::int64_t line = core->firstLine(); line < core->endLine(); ++line)
        if (const QString text = core->lineText(line); !text.isEmpty())
            lines << text;
    QCOMPARE(lines.size(), kLines + 2);
    QCOMPARE(lines.first(), QStringLiteral("7 53"));
    for (int i = 1; i <= kLines; ++i)
        QCOMPARE(lines[i], QStringLiteral("line %1 ........................................").arg(i, 5, 10, QLatin1Char('0')));
    QCOMPARE(lines.last(), QStringLiteral("ANSWER 033[7;1R"));
}

// The program runs on without a view: its output is parsed, its query
// answered and its exit reported; a view attached again shows all of it, and
// a detached view paints the theme's empty pane.
void PtyProcessTest::sessionParsesWhileItsViewIsDetached()
{
    TerminalSession session;
    std::optional<std::optional<int>> exit;
    QObject::connect(&session, &TerminalSession::processExited, [&](std::optional<int> status) { exit = status; });
    TalvoTerminalView view(session);
    view.resize(640, 400);
    view.show();
    QTRY_VERIFY(view.columns() > 40);
    QVERIFY(session.start(ptyShellLaunch("printf 'before\\r\\n'; read line; seq -f 'unseen %g' 1 300; "
                                         "stty raw -echo; printf '\\033[6n'; answer=$(dd bs=1 count=6 2>/dev/null | od -An -c | tr -d ' \\n'); "
                                         "stty sane; echo \"got $line $answer\"; exec sleep 100")));
    const auto text = [&session] { return session.lockCore()->allText(); };
    QTRY_VERIFY2(text().contains(QStringLiteral("before")), qPrintable(text()));

    view.detach();
    QVERIFY(!view.session());
    QVERIFY(!session.view());
    QVERIFY(view.lockCore()->allText().trimmed().isEmpty());
    const QImage empty = view.grab().toImage();
    QCOMPARE(empty.pixelColor(empty.width() / 2, empty.height() / 2), view.colors().background);

    session.send("x\r");
    QTRY_VERIFY2(text().contains(QStringLiteral("got x 033[")), qPrintable(text()));
    QVERIFY(text().contains(QStringLiteral("unseen 300")));
    const QString unseen = text();

    view.attach(session);
    QCOMPARE(view.session(), &session);
    QCOMPARE(session.view(), &view);
    QCOMPARE(view.lockCore()->allText(), unseen);
    QVERIFY(view.process()->pid() > 0);
    QTRY_VERIFY(view.grab().toImage() != empty);
    QVERIFY(!exit.has_value());
    ::kill(view.process()->pid(), SIGTERM);
    QTRY_VERIFY(exit.has_value());
}

// A detached view paints the theme's empty pane with no session behind it:
// none stays registered with the scheduler, its own ends, and one attached
// later is shown; a program started in it gets a session of the view's own.
void PtyProcessTest::detachedViewPaintsWithoutASession()
{
    TerminalScheduler scheduler;
    TalvoTerminalView view(scheduler);
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(scheduler.clients(), 1);
    view.dataReceived("\x1b[41mred everywhere\x1b[0m\r\n");
    view.detach();
    QVERIFY(!view.session());
    QVERIFY(!view.process());
    QCOMPARE(scheduler.clients(), 0);
    QVERIFY(view.lockCore()->allText().trimmed().isEmpty());
    const QImage empty = view.grab().toImage();
    QCOMPARE(empty.pixelColor(2, 2), view.colors().background);
    QCOMPARE(empty.pixelColor(empty.width() / 2, empty.height() / 2), view.colors().background);
    // Keys go nowhere, announced as ever.
    QSignalSpy sent(&view, &TalvoTerminalView::inputSent);
    view.sendText(QStringLiteral("x"));
    QCOMPARE(sent.size(), 1);

    {
        TerminalSession session(scheduler, 24, 80);
        session.dataReceived("shown again\r\n");
        view.attach(session);
        QCOMPARE(scheduler.clients(), 1);
        QCOMPARE(view.session(), &session);
        QVERIFY(view.lockCore()->allText().contains(QStringLiteral("shown again")));
        QTRY_VERIFY(view.grab().toImage() != empty);
    }
    // The session went: the view is detached again.
    QVERIFY(!view.session());
    QCOMPARE(scheduler.clients(), 0);

    std::optional<std::optional<int>> exit;
    QObject::connect(&view, &TalvoTerminalView::processExited, [&](std::optional<int> status) { exit = status; });
    QVERIFY(view.startProcess(ptyShellLaunch("exit 3")));
    QVERIFY(view.session());
    QCOMPARE(scheduler.clients(), 1);
    QTRY_VERIFY(exit.has_value());
    QCOMPARE(TalvoCore::Terminal::ProcessExit::code(*exit), 3);
}

void PtyProcessTest::programSuspendingItselfIsContinued()
{
    // Claude Code runs in its pane with no shell to bring it back with `fg`:
    // a Ctrl+Z there must not leave it waiting for good.
    Run run;
    QVERIFY(run.view->startProcess(childLaunch({"raw", "print", "READY", "suspend-on-ctrl-z", "exit", "0"})));
    QTRY_VERIFY2(run.screen().contains(QStringLiteral("READY")), qPrintable(run.screen()));
    QTest::keyClick(run.view.get(), Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY2(run.screen().contains(QStringLiteral("SUSPENDED")), qPrintable(run.screen()));
    QTRY_VERIFY2_WITH_TIMEOUT(run.screen().contains(QStringLiteral("RESUMED")), qPrintable(run.screen()), 10000);
    QTRY_VERIFY(run.exit.has_value());
    QCOMPARE(run.exitCode(), 0);
}

void PtyProcessTest::missingProgramEndsWith127()
{
    Run run;
    auto launch = childLaunch({});
    launch.executable = "/brak/xyz";
    QVERIFY(run.view->startProcess(launch));
    QTRY_VERIFY(run.exit.has_value());
    QCOMPARE(run.exitCode(), 127);
    QVERIFY2(run.screen().contains(QStringLiteral("Nie można uruchomić programu /brak/xyz")),
             qPrintable(run.screen()));

    Run elsewhere;
    auto badFolder = childLaunch({"exit", "0"});
    badFolder.directory = "/nonexistent-folder";
    QVERIFY(elsewhere.view->startProcess(badFolder));
    QTRY_VERIFY(elsewhere.exit.has_value());
    QCOMPARE(elsewhere.exitCode(), 127);
}

void PtyProcessTest::terminateHangsUpAndReaps()
{
    Run run;
    QVERIFY(run.view->startProcess(childLaunch({"print", "READY", "sleep", "20000"})));
    QTRY_VERIFY(run.screen().contains(QStringLiteral("READY")));
    const pid_t pid = run.view->process()->pid();
    QVERIFY(pid > 0);
    run.view->terminateProcess();
    // Gone and reaped: no zombie is left (kill on a zombie still succeeds).
    QTRY_VERIFY_WITH_TIMEOUT(::kill(pid, 0) != 0 && errno == ESRCH, 30000);
    QTest::qWait(50);
    QVERIFY(!run.exit.has_value()); // a hang-up by us is not reported as an exit
}

void PtyProcessTest::childIgnoringHangUpIsKilledAndReaped()
{
    Run run;
    QVERIFY(run.view->startProcess(childLaunch({"ignore-hup", "print", "READY", "sleep", "60000"})));
    QTRY_VERIFY(run.screen().contains(QStringLiteral("READY")));
    const pid_t pid = run.view->process()->pid();
    QVERIFY(pid > 0);
    run.view->terminateProcess();
    // The hang-up is ignored, so the child outlives it...
    QTest::qWait(500);
    QCOMPARE(::kill(pid, 0), 0);
    // ...until the grace period is over: then it is killed and reaped.
    const int graceMs = static_cast<int>(TalvoCore::Process::kHangUpGrace.count());
    QTRY_VERIFY_WITH_TIMEOUT(::kill(pid, 30000) != 0 && errno == ESRCH, graceMs + 3000);
    QVERIFY(!run.exit.has_value());
}

void PtyProcessTest::typingWhileOthersFlood()
{
    // Keys typed into one view come back on its screen while three others
    // flood; the floods go on being parsed and painted meanwhile, and one
    // closed in the middle of its flood leaves the rest going.
    std::vector<std::unique_ptr<Run>> floods;
    for (int i = 0; i < 3; ++i) {
        floods.push_back(std::make_unique<Run>());
        QVERIFY(floods.back()->view->startProcess(ptyShellLaunch("while :; do echo \"flood line $$\"; done")));
    }
    Run typing;
    QVERIFY(typing.view->startProcess(ptyShellLaunch("stty -icanon -echo; printf READY; cat")));
    QTRY_VERIFY(typing.screen().contains(QStringLiteral("READY")));
    auto scrolled = [](Run& run) {
        const auto core = run.view->lockCore();
        return core->screenTop();
    };
    QTRY_VERIFY(scrolled(*floods[0]) > 0 && scrolled(*floods[2]) > 0);

    PtyPaintCounter paints;
    floods[0]->view->installEventFilter(&paints);
    QTimer typist;
    int typed = 0;
    QObject::connect(&typist, &QTimer::timeout, [&] {
        typing.view->send("k");
        ++typed;
    });
    typist.start(30);
    QTRY_VERIFY(typed >= 10);
    floods.erase(floods.begin() + 1);
    const std::int64_t first = scrolled(*floods[0]);
    const std::int64_t last = scrolled(*floods[1]);
    const int painted = paints.paints;
    QTRY_VERIFY(scrolled(*floods[0]) > first && scrolled(*floods[1]) > last && paints.paints > painted + 3);
    typist.stop();
    QTRY_COMPARE(typing.screen().count(QLatin1Char('k')), typed);
}

// Sequences with more parameters than the parser keeps, as `cat` of a log
// writes them, then a cursor report: the program that asks gets its answer,
// and the test process (which parses in-process) is still alive to see it.
void PtyProcessTest::longSequencesAreSurvivedAndCprAnswered()
{
    Run run;
    const std::string script =
        "printf '\\033[;;;;;;;;;;;;;;;;H\\033[38;2;1;2;3;48;2;4;5;6;58;2;7;8;9;1;3mX"
        "\\033[38:2::1:2:3;48:2::4:5:6;58:2::7:8:9;1;3mY\\033[0m'; "
        "printf '\\033['; i=0; while [ $i -lt 2000 ]; do printf '?1049;'; i=$((i+1)); done; printf 'h\\033[?'; "
        "i=0; while [ $i -lt 2000 ]; do printf '1049;'; i=$((i+1)); done; printf '1049h'; "
        "printf '\\033[?1049l\\033[1;3H'; stty raw -echo; printf '\\033[6n'; "
        "r=$(dd bs=1 count=6 2>/dev/null | tr -d '\\033'); stty sane; printf '\\r\\nCPR %s\\r\\n' \"$r\"";
    QVERIFY(run.view->startProcess(ptyShellLaunch(script)));
    QTRY_VERIFY(run.exit.has_value());
    QVERIFY2(run.screen().contains(QStringLiteral("CPR [1;3R")), qPrintable(run.screen()));
    QVERIFY2(run.screen().startsWith(QStringLiteral("XY")), qPrintable(run.screen()));
    QCOMPARE(run.exitCode(), 0);
}

QTEST_MAIN(PtyProcessTest)
#include "PtyProcessTest.moc"
