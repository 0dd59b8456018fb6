// Showing a file in the file manager on a desktop without one: the user is
// told, and a folder whose name is not UTF-8 is handed over by its own bytes.

#include "TalvoServices/NativePath.h"
#include "TalvoServices/Opener.h"
#include "Support/ScriptedDialogs.h"
#include "Support/TemporaryFolder.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <sys/stat.h>

// Runs the opener with a PATH that holds a scripted xdg-open or nothing, then checks what the user
// was told or which folder the script received. Each row builds its own temporary folder, with a
// bin directory and a directory whose name ends in the byte 0xFF, and calls reveal or
// openWithDefault on a path inside it. Rows that fail wait for a single alert, and the row that
// succeeds waits for the file the script writes. init runs before each row and skips it where the
// session bus could start a file manager, which would answer in place of the script.
class OpenerTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void revealWithoutAFileManagerSaysSo_data();
    void revealWithoutAFileManagerSaysSo();
};

void OpenerTest::init()
{
    setOpener(nullptr);
    // Without a session bus interface() is null, and the row goes on, as no file manager can be
    // started over it.
    const auto* bus = QDBusConnection::sessionBus().interface();
    if (bus && bus->activatableServiceNames().value().contains(QStringLiteral("org.freedesktop.FileManager1")))
        QSKIP("this desktop has a file manager to answer");
}

void OpenerTest::revealWithoutAFileManagerSaysSo_data()
{
    QTest::addColumn<QByteArray>("xdgOpen");  // the stand-in's script; empty: none on the path
    QTest::addColumn<bool>("said");
    QTest::addColumn<bool>("folderItself");  // the folder opened, not the file shown in it
    QTest::newRow("no opener at all") << QByteArray() << true << false;
    // The script starts but exits non-zero, so launching a process is not enough to count as
    // success.
    QTest::newRow("the opener finds nothing to open with") << QByteArray("#!/bin/sh\nexit 3\n") << true << false;
    QTest::newRow("a folder opened with no opener") << QByteArray() << true << true;
    QTest::newRow("a file manager opens the folder")
        << QByteArray("#!/bin/sh\nprintf %s \"$1\" > \"${0%/*}/opened\"\n")
        << false << false;
}

void OpenerTest::revealWithoutAFileManagerSaysSo()
{
    QFETCH(QByteArray, xdgOpen);
    QFETCH(bool, said);
    QFETCH(bool, folderItself);
    TemporaryFolder folder;
    QVERIFY(folder.isValid());
    const QString bin = folder.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    if (!xdgOpen.isEmpty()) {
        QFile script(bin + QStringLiteral("/xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(xdgOpen);
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin));
    // A failed check returns early, so PATH is put back by a guard rather than by a last line.
    const auto restore = qScopeGuard([path] { qputenv("PATH", path); });

    // A folder whose name is not UTF-8, holding the file shown.
    const QByteArray place = QFile::encodeName(folder.path()) + "/dir\xff";
    // Made by mkdir from raw bytes, because a lone 0xFF is not valid UTF-8 and would not survive a
    // plain QString.
    QVERIFY(::mkdir(place.constData(), 0700) == 0);
    QVERIFY(::mkdir((place + "/plik").constData(), 0700) == 0);
    ScriptedDialogs dialogs;
    if (folderItself)
        opener().openWithDefault(NativePath::decode(place + "/plik"));
    else
        opener().reveal(NativePath::decode(place + "/plik.txt"));
    if (said) {
        QTRY_COMPARE(dialogs.alerts.size(), 1);
        QCOMPARE(dialogs.alerts[0].title, QStringLiteral("Żaden menedżer plików nie odpowiedział"));
        QVERIFY2(dialogs.alerts[0].info.startsWith(folderItself ? QStringLiteral("Nie udało się pokazać „plik”.")
                                                                : QStringLiteral("Nie udało się pokazać „plik.txt”.")),
                 qPrintable(dialogs.alerts[0].info));
        QVERIFY(dialogs.alerts[0].info.endsWith(QStringLiteral("/dir\uFFFD")));
        return;
    }
    const auto opened = [&bin] {
        QFile file(bin + QStringLiteral("/opened"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // opened() is empty until the script has run, so this polls. The URL names the parent of
    // plik.txt, with the odd byte kept as %FF.
    QTRY_COMPARE(opened(), "file://" + QFile::encodeName(folder.path()) + "/dir%FF");
    QCOMPARE(dialogs.alerts.size(), 0);
}

QTEST_MAIN(OpenerTest)
#include "OpenerTest.moc"
