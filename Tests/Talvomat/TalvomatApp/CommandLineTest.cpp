// The program's command line: its own options answered without a display,
// Qt's passed through, anything else refused with status 2.

#include "TalvomatApp/CommandLine.h"
#include "TalvoCore/Support/TalvoCoreInfo.h"

#include <QProcess>
#include <QTest>

#include <string>
#include <vector>

// Checks the command line at two levels. One test hands argument lists to CommandLine::read
// in-process and compares the action and text that come back; the other starts the built
// application and looks at its exit status and both output streams. Qt Test runs each test slot
// once per row of the slot with the same name plus _data, so the QFETCH names and types must match
// the columns declared there.
class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void readsOptions_data();
    void readsOptions();
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
};

void CommandLineTest::readsOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("textHas");

    using CommandLine::Action;
    // An empty textHas is contained in any string, so the Run rows check the action alone.
    QTest::newRow("nothing") << QStringList{} << int(Action::Run) << QString();
    QTest::newRow("version") << QStringList{"--version"} << int(Action::PrintVersion)
                             << QStringLiteral("Talvomat %1").arg(TalvoCore::Support::TalvoCoreInfo::version);
    QTest::newRow("short version") << QStringList{"-v"} << int(Action::PrintVersion) << QStringLiteral("Talvomat ");
    QTest::newRow("help") << QStringList{"--help"} << int(Action::PrintHelp) << QStringLiteral("Użycie: talvomat");
    // "xcb" has to be taken as the value of -platform; read as an argument of its own it would be
    // refused like "notes.txt" below.
    QTest::newRow("help after Qt's option") << QStringList{"-platform", "xcb", "-h"} << int(Action::PrintHelp)
                                            << QStringLiteral("--version");
    // Covers a value in the next argument, a value joined with "=", a flag without a value, and
    // both one and two dashes.
    QTest::newRow("Qt's options") << QStringList{"-platform", "wayland", "--style=Fusion", "-reverse", "-name", "x"}
                                  << int(Action::Run) << QString();
    QTest::newRow("unknown option") << QStringList{"--verbose"} << int(Action::Refuse)
                                    << QStringLiteral("nieznana opcja „--verbose”");
    // The bare flag passes in the row above; only the added "=1" turns it into an unknown option.
    QTest::newRow("a flag given a value") << QStringList{"-reverse=1"} << int(Action::Refuse)
                                          << QStringLiteral("nieznana opcja");
    QTest::newRow("value missing") << QStringList{"-platform"} << int(Action::Refuse)
                                   << QStringLiteral("wymaga wartości");
    QTest::newRow("stray argument") << QStringList{"notes.txt"} << int(Action::Refuse)
                                    << QStringLiteral("nieoczekiwany argument „notes.txt”");
    QTest::newRow("lone dash") << QStringList{"-"} << int(Action::Refuse) << QStringLiteral("„-”");
}

void CommandLineTest::readsOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, textHas);

    std::vector<std::string> line;
    for (const QString& argument : arguments)
        line.push_back(argument.toStdString());
    // The list holds no program name, so the "nothing" row passes an empty vector.
    const auto reading = CommandLine::read(line);
    QCOMPARE(int(reading.action), action);
    const QString text = QString::fromStdString(reading.text);
    QVERIFY2(text.contains(textHas), qPrintable(text));
    if (reading.action == CommandLine::Action::Refuse)
        QVERIFY(text.contains(QStringLiteral("talvomat --help")));
}

void CommandLineTest::answersWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutHas");
    QTest::addColumn<QString>("stderrHas");

    QTest::newRow("version") << QStringList{"--version"} << 0 << QStringLiteral("Talvomat ") << QString();
    QTest::newRow("help") << QStringList{"--help"} << 0 << QStringLiteral("Opcje:") << QString();
    QTest::newRow("unknown") << QStringList{"--bogus"} << 2 << QString() << QStringLiteral("nieznana opcja");
}

void CommandLineTest::answersWithoutADisplay()
{
#ifndef TALVO_APP_BINARY
    QSKIP("this build does not make the application");
#else
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutHas);
    QFETCH(QString, stderrHas);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: a value such as "offscreen" inherited from the test run would let
    // a GUI start without a display and hide the dependency.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TALVO_APP_BINARY), arguments);
    // False on a timeout as well as on a failed start, so the status and output below are read
    // only from a finished process.
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(out.contains(stdoutHas), qPrintable(out));
    QVERIFY2(err.contains(stderrHas), qPrintable(err));
    // An empty stderrHas is stricter than an empty stdoutHas: it demands that nothing was written
    // to stderr.
    if (stderrHas.isEmpty())
        QVERIFY2(err.isEmpty(), qPrintable(err));
#endif
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
