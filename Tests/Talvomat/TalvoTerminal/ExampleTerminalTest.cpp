// The example terminal as a whole program: its command starts before the
// QApplication exists, with the grid of its size option, and is read,
// parsed and answered from then on; its exit code is the command's.

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class ExampleTerminalTest : public QObject {
    Q_OBJECT

private slots:
    void commandStartedFirstSeesItsGridAndAnswers();
};

void ExampleTerminalTest::commandStartedFirstSeesItsGridAndAnswers()
{
#ifndef TALVO_EXAMPLE_TERMINAL
    QSKIP("this build does not make the example terminal");
#else
    // The command checks its grid first, then writes more than the terminal
    // holds (it goes on only as it is read), then asks where the cursor is:
    // the answer says that every line before was parsed, in a grid of 7
    // rows. Each failure ends with a code of its own.
    const QString script = QStringLiteral(
        "[ \"$(stty size)\" = '7 53' ] || exit 11; "
        "seq -f 'line %05g ........................................' 1 20000; "
        "stty raw -echo; printf '\\033[6n'; "
        "answer=$(dd bs=1 count=6 2>/dev/null | od -An -c | tr -d ' \\n'); stty sane; "
        "[ \"$answer\" = '033[7;1R' ] || exit 12; exit 5");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TALVO_EXAMPLE_TERMINAL),
                  {QStringLiteral("--exit-on-end"), QStringLiteral("--size"), QStringLiteral("53x7"), QStringLiteral("sh"),
                   QStringLiteral("-c"), script});
    QVERIFY(program.waitForFinished(60000));
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 5, qPrintable(QStringLiteral("%1 %2").arg(program.exitCode()).arg(errors)));
    // Nothing was watched or timed before the event loop could do it.
    QVERIFY2(!errors.contains(QLatin1String("QSocketNotifier")) && !errors.contains(QLatin1String("Timers")),
             qPrintable(errors));
#endif
}

QTEST_GUILESS_MAIN(ExampleTerminalTest)
#include "ExampleTerminalTest.moc"
