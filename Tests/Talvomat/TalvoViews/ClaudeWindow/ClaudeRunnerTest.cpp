/*
 * Exercises ClaudeRunner with a scripted fake claude: what the child receives, how its output and
 * exit status turn into a RunnerResult, and when the completion must stay silent. Completions
 * arrive through the event loop, so tests wait with QTRY macros for a result and with qWait to
 * show that none comes. One runner has one current run; starting another or cancelling terminates
 * the child and drops its result. Scripts and records are numbered by the order in which processes
 * start.
 */
#include "TalvoViews/ClaudeWindow/ClaudeRunner.h"
#include "Support/FakeClaude.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <optional>

class ClaudeRunnerTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_work;
    // No test creates this folder or its parent, so the runner has to make both before it can
    // start the child there.
    QString folder() const { return m_work.filePath(QStringLiteral("sub/czat")); }

    /// Runs once and waits for the completion.
    static RunnerResult runOnce(ClaudeRunner& runner, const ClaudeRunner::Environment& env, const std::string& input,
                                const QString& dir, std::vector<std::string> args = {"-p"})
    {
        std::optional<RunnerResult> result;
        runner.run(args, input, env, dir, [&](const RunnerResult& r) { result = r; });
        // On failure QTRY_VERIFY expands to a plain return, which a function with a return value
        // does not accept, so it sits in a void lambda. After a timeout the caller gets a default
        // RunnerResult.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000); }();
        return result.value_or(RunnerResult{});
    }

private slots:
    // Writing to a child that has exited raises SIGPIPE, which by default would end the whole test
    // process. Ignored, it turns into an ordinary write error.
    void initTestCase() { std::signal(SIGPIPE, SIG_IGN); }

    void recordsArgumentsInputEnvironmentAndFolder()
    {
        FakeClaude fake;
        // White space is trimmed at both ends of the output, while the line break between the two
        // words stays.
        fake.setScript(QStringLiteral("stdout \\n\\n  Pierwsza\\nDruga\\n\\n\\n"));
        ClaudeRunner runner;
        auto env = fake.environment();
        // The first two variables must be kept from the child; KEEP_ME shows that the rest of the
        // environment gets through.
        env["CLAUDECODE"] = "1";
        env["CLAUDE_CODE_SESSION_ID"] = "abc";
        env["KEEP_ME"] = "tak";
        // An argument with a line break and an empty one would not survive being joined into a
        // command line and split again.
        const std::vector<std::string> args{"-p", "--system-prompt", "linia 1\nlinia 2", "--tools", "", "--x"};
        const auto result = runOnce(runner, env, "zażółć\ngęślą", folder(), args);
        QVERIFY(result.ok);
        QCOMPARE(result.text, QStringLiteral("Pierwsza\nDruga"));
        QCOMPARE(fake.arguments(1), (QStringList{"-p", "--system-prompt", "linia 1\nlinia 2", "--tools", "", "--x"}));
        QCOMPARE(fake.input(1), QByteArray("zażółć\ngęślą"));
        // The temporary folder may be reached through a symbolic link, and the child may report
        // the resolved path, so both sides are made canonical.
        QCOMPARE(QDir(fake.workingDirectory(1)).canonicalPath(), QDir(folder()).canonicalPath());
        const QStringList entries = fake.environmentEntries(1);
        QVERIFY(entries.contains(QStringLiteral("KEEP_ME=tak")));
        QVERIFY(entries.contains(QString::fromStdString("PATH=" + env["PATH"])));
        for (const auto& entry : entries) {
            QVERIFY2(!entry.startsWith(QStringLiteral("CLAUDECODE=")), qPrintable(entry));
            QVERIFY2(!entry.startsWith(QStringLiteral("CLAUDE_CODE_SESSION_ID=")), qPrintable(entry));
        }
        QVERIFY(!runner.isRunning());
    }

    void outcomes_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        // This one visible character is three code points joined by two zero-width joiners, 8
        // UTF-16 units in all.
        const QString emoji = QStringLiteral("👩‍👩‍👧");
        QString longError;
        for (int i = 0; i < 299; ++i) longError += QLatin1Char('x');
        // Exit code 0 is not enough for success: output that is empty after trimming counts as a
        // failure.
        QTest::newRow("only white space") << "stdout  \\n\\t\\n" << false
                                          << "Claude nie zwrócił żadnego tekstu — spróbuj jeszcze raz.";
        // With text on both streams the message quotes stderr; the rows below show stdout standing
        // in when stderr is empty.
        QTest::newRow("stderr wins") << "stdout wynik\nstderr  zła rzecz\\n\nexit 1" << false
                                     << "Claude zakończył się kodem 1: zła rzecz";
        QTest::newRow("one letter on stdout") << "stdout x\nexit 1" << false << "Claude zakończył się kodem 1: x";
        QTest::newRow("both empty") << "stdout \nexit 1" << false << "Claude zakończył się kodem 1: ";
        // Status 127 gives the installation hint, whatever the child wrote.
        QTest::newRow("not installed hint wins") << "stderr cokolwiek\nexit 127" << false
                                                 << "Nie znaleziono polecenia claude (zainstaluj Claude Code).";
        // The limit counts visible characters: 299 letters and the emoji make 300, though they
        // take 307 UTF-16 units. Counting units would cut the emoji apart.
        QTest::newRow("cut at 300 characters") << "stderr " + longError + emoji + "yyyy\nexit 2" << false
                                               << "Claude zakończył się kodem 2: " + longError + emoji;
        // For a child ended by a signal, the signal number takes the place of the exit code.
        QTest::newRow("signal number") << "stdout częściowo\nsignal 9" << false
                                       << "Claude zakończył się kodem 9: częściowo";
        // The stray byte and the unfinished sequence at the end each become U+FFFD, and the run
        // still succeeds.
        QTest::newRow("invalid UTF-8") << "stdout a\\xffb\\xc3" << true << QStringLiteral("a\uFFFDb\uFFFD");
    }

    void outcomes()
    {
        QFETCH(QString, script);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        FakeClaude fake;
        fake.setScript(script);
        ClaudeRunner runner;
        const auto result = runOnce(runner, fake.environment(), "", folder());
        QCOMPARE(result.ok, ok);
        QCOMPARE(ok ? result.text : result.error.description(), text);
    }

    void claudeMissingFromPath()
    {
        FakeClaude fake;
        ClaudeRunner runner;
        const auto result = runOnce(runner, fake.environmentWithoutClaude(), "x", folder());
        QVERIFY(!result.ok);
        // A command missing from PATH gives the same status and message as a child that exits with
        // 127.
        QCOMPARE(result.error.status, 127);
        QCOMPARE(result.error.description(), QStringLiteral("Nie znaleziono polecenia claude (zainstaluj Claude Code)."));
    }

    void largeStreamsAndUnreadInput()
    {
        FakeClaude fake;
        // Far more than a pipe buffer holds: unless the runner reads while the child is running,
        // the child blocks on its write and never exits.
        fake.setScript(1, QStringLiteral("big 1200000\nexit 0"));
        fake.setScript(2, QStringLiteral("no-read\nstdout gotowe"));
        ClaudeRunner runner;
        auto result = runOnce(runner, fake.environment(), "", folder());
        QVERIFY(result.ok);
        QCOMPARE(result.text.size(), 1200000);
        // A child that exits without reading must not take the runner (or the test) down.
        const std::string huge(8 << 20, 'a');
        // 8 << 20 is 8388608 bytes, too many for the pipe to absorb, so the write cannot complete.
        // The run still has to succeed with the child's output.
        result = runOnce(runner, fake.environment(), huge, folder());
        QVERIFY(result.ok);
        QCOMPARE(result.text, QStringLiteral("gotowe"));
    }

    void supersededRunIsTerminatedAndDropped()
    {
        FakeClaude fake;
        fake.setScript(1, QStringLiteral("wait-term"));
        fake.setScript(2, QStringLiteral("stdout drugi"));
        ClaudeRunner runner;
        int firstCalls = 0;
        runner.run({"-p"}, "", fake.environment(), folder(), [&](const RunnerResult&) { ++firstCalls; });
        // The first process has to be up before the second run, so that it takes script 1 and is
        // there to be terminated.
        QTRY_VERIFY(fake.started(1));
        const auto second = runOnce(runner, fake.environment(), "", folder());
        QCOMPARE(second.text, QStringLiteral("drugi"));
        QTRY_VERIFY(fake.receivedTerm(1));
        // The first child must really have ended, and the event loop must have run a little
        // longer, before a count of zero proves anything.
        QTRY_VERIFY(fake.log().contains(QStringLiteral("end 1")));
        QTest::qWait(50);
        QCOMPARE(firstCalls, 0);
    }

    void lateResultOfChildIgnoringTermIsDropped()
    {
        FakeClaude fake;
        // This child survives the termination signal and still prints a result 400 ms later, so
        // ending the process is not enough: the runner has to discard what a replaced run
        // delivers.
        fake.setScript(1, QStringLiteral("ignore-term\nsleep-ms 400\nstdout późno"));
        fake.setScript(2, QStringLiteral("stdout szybko"));
        ClaudeRunner runner;
        QStringList delivered;
        runner.run({"-p"}, "", fake.environment(), folder(), [&](const RunnerResult& r) { delivered << r.text; });
        QTRY_VERIFY(fake.started(1));
        // Both completions append to one list, so a late first result would show up as a second
        // entry.
        runner.run({"-p"}, "", fake.environment(), folder(), [&](const RunnerResult& r) { delivered << r.text; });
        QTRY_VERIFY_WITH_TIMEOUT(!delivered.isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(fake.log().contains(QStringLiteral("end 1")), 30000);
        QTest::qWait(100);
        QCOMPARE(delivered, QStringList{QStringLiteral("szybko")});
        QVERIFY(fake.receivedTerm(1));
    }

    void cancelNeverCompletes()
    {
        FakeClaude fake;
        fake.setScript(QStringLiteral("wait-term"));
        ClaudeRunner runner;
        int calls = 0;
        runner.run({"-p"}, "", fake.environment(), folder(), [&](const RunnerResult&) { ++calls; });
        QTRY_VERIFY(fake.started(1));
        runner.cancel();
        // The runner counts as idle at once, although the child may take a while longer to end.
        QVERIFY(!runner.isRunning());
        QTRY_VERIFY(fake.log().contains(QStringLiteral("end 1")));
        QTest::qWait(50);
        QCOMPARE(calls, 0);
    }

    void completionIsNeverCalledFromInsideRun()
    {
        // A working folder that cannot be made: the start fails inside run().
        QTemporaryDir dir;
        // A plain file stands where a parent folder would be needed, so creating the path below it
        // fails whatever the user's permissions.
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString impossible = dir.filePath(QStringLiteral("file/sub"));
        FakeClaude fake;
        ClaudeRunner runner;
        std::optional<RunnerResult> result;
        runner.run({"-p"}, "", fake.environment(), impossible, [&](const RunnerResult& r) { result = r; });
        // No events have been processed since run(), so a result here would mean the completion
        // was called from inside it. Callers may rely on run() returning first.
        QVERIFY(!result);
        QTRY_VERIFY(result.has_value());
        QVERIFY(!result->ok);
        QVERIFY(!result->error.description().isEmpty());

        // Cancelled right after: the failure is dropped as well.
        result.reset();
        runner.run({"-p"}, "", fake.environment(), impossible, [&](const RunnerResult& r) { result = r; });
        // The failure is already settled but not yet delivered, and cancel() has to withdraw it
        // just as it does a running child.
        runner.cancel();
        QTest::qWait(100);
        QVERIFY(!result);
    }

    void twoRunsFinishingInReverseOrder()
    {
        FakeClaude fake;
        // The first run finishes only once the second has delivered its result.
        const QString gate = QDir(fake.stateDirectory()).filePath(QStringLiteral("gate"));
        // The file's existence is the signal, which fixes the order of the two runs without
        // relying on timing.
        fake.setScript(1, QStringLiteral("wait-file %1\nstdout pierwszy").arg(gate));
        fake.setScript(2, QStringLiteral("stdout drugi"));
        ClaudeRunner a;
        ClaudeRunner b;
        QStringList order;
        a.run({"-p"}, "", fake.environment(), folder(), [&](const RunnerResult& r) { order << r.text; });
        // Process 1 must belong to runner a, otherwise the two scripts could be swapped.
        QTRY_VERIFY(fake.started(1));
        b.run({"-p"}, "", fake.environment(), folder(), [&](const RunnerResult& r) { order << r.text; });
        QTRY_COMPARE(order.size(), 1);
        // The temporary QFile creates the empty file and closes it again at the end of the
        // statement.
        QVERIFY(QFile(gate).open(QIODevice::WriteOnly));
        QTRY_COMPARE(order.size(), 2);
        // Both results arrive because replacing a run concerns one runner only; separate runners
        // do not disturb each other.
        QCOMPARE(order, (QStringList{"drugi", "pierwszy"}));
    }
};

QTEST_MAIN(ClaudeRunnerTest)
#include "ClaudeRunnerTest.moc"
