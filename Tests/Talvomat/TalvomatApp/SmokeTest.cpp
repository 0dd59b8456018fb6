// The whole application: the real Talvomat binary under Xvfb with a private
// session bus, a temporary home and a fake `claude` first on the PATH its
// login shell builds. A hook message goes through the real talvomat-hook;
// SIGTERM must leave state.json written, no child behind and no socket.

#include "Support/AppSandbox.h"
#include "Support/ProcessGone.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoCore/Workspace/SessionText.h"
#include "TalvoCore/Workspace/WorkspaceStateFile.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <QDir>
#include <QImage>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <nlohmann/json.hpp>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

class SmokeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void runsReactsAndEndsCleanly();
    void oneHookMessageTurnsOneHeader();

private:
    QProcessEnvironment appEnvironment() const;
    QString support() const { return m_sandbox.support(); }
    QString windowTitle() const;
    QList<pid_t> descendants(pid_t pid) const;
    /// Descendants of `pid` that are the sandbox's fake claude.
    int fakeClaudes(pid_t pid) const;
    /// A permission request for the session through the real hook; its exit code.
    int askPermission(const QString& sessionID, const char* conversation) const;
    /// Pixels of `color` in the left and right halves of the pane headers' band.
    std::pair<int, int> headerPixels(const QColor& color) const;

    AppSandbox m_sandbox;
    const QTemporaryDir& m_home = m_sandbox.home();
    QProcess m_xvfb;
    QString m_display;
};

void SmokeTest::initTestCase()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (xvfb.isEmpty() || daemon.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("Xvfb, dbus-daemon or xdotool is not installed");

    int number = 90 + getpid() % 400;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    m_display = QStringLiteral(":%1").arg(number);
    m_xvfb.start(xvfb, {m_display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1400x900x24")});
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)), 30000);
    const QString failed = m_sandbox.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void SmokeTest::cleanupTestCase()
{
    if (m_xvfb.state() != QProcess::NotRunning) {
        m_xvfb.terminate();
        m_xvfb.waitForFinished(5000);
    }
}

QProcessEnvironment SmokeTest::appEnvironment() const
{
    QProcessEnvironment environment = m_sandbox.environment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

QString SmokeTest::windowTitle() const
{
    QProcess search;
    search.setProcessEnvironment(appEnvironment());
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--classname"), QStringLiteral("Talvomat"),
                                            QStringLiteral("getwindowname"), QStringLiteral("%@")});
    search.waitForFinished(5000);
    return QString::fromUtf8(search.readAllStandardOutput()).trimmed();
}

int SmokeTest::fakeClaudes(pid_t pid) const
{
    int count = 0;
    for (const pid_t id : descendants(pid)) {
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(id));
        if (!command.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = command.readAll().split('\0');
        // The script, or the sleep it becomes.
        const bool script = std::any_of(arguments.begin(), arguments.end(),
                                        [](const QByteArray& argument) { return argument.endsWith("/.local/bin/claude"); });
        if (script || (arguments.size() >= 2 && arguments[0].endsWith("sleep") && arguments[1] == "600"))
            ++count;
    }
    return count;
}

QList<pid_t> SmokeTest::descendants(pid_t pid) const
{
    QList<pid_t> result;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : children.readAll().split(' '))
            if (!child.trimmed().isEmpty()) {
                const pid_t id = child.trimmed().toInt();
                result << id << descendants(id);
            }
    }
    return result;
}

void SmokeTest::runsReactsAndEndsCleanly()
{
    QProcess app;
    app.setProcessEnvironment(appEnvironment());
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(TALVO_APP_BINARY), {});
    QVERIFY(app.waitForStarted());

    // One new Claude session in "Sesje", saved, its window shown and its fake claude running.
    const QString statePath = support() + QStringLiteral("/state.json");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(statePath), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(windowTitle(), QStringLiteral("Sesje › Claude"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!descendants(app.processId()).isEmpty(), 30000);
    QFile state(statePath);
    QVERIFY(state.open(QIODevice::ReadOnly));
    const auto saved = nlohmann::json::parse(state.readAll().toStdString());
    const QString sessionID = QString::fromStdString(saved.at("sessions").at(0).at("id").get<std::string>());
    state.close();

    // A second copy asks the first to come forward and ends without touching anything.
    // The first copy writes the conversation index a while after its start:
    // the files are compared only after that, so what changes is the second's.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(support() + QStringLiteral("/rozmowy-indeks.json")), 60000);
    QMap<QString, QDateTime> before;
    for (const QFileInfo& file : QDir(support()).entryInfoList(QDir::Files | QDir::System))
        before.insert(file.fileName(), file.lastModified());
    QProcess second;
    second.setProcessEnvironment(appEnvironment());
    second.start(QStringLiteral(TALVO_APP_BINARY), {});
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitCode(), 0);
    QMap<QString, QDateTime> after;
    for (const QFileInfo& file : QDir(support()).entryInfoList(QDir::Files | QDir::System))
        after.insert(file.fileName(), file.lastModified());
    QCOMPARE(after, before);
    QCOMPARE(app.state(), QProcess::Running);

    // A permission request through the real hook: the session waits, the title counts it.
    QCOMPARE(askPermission(sessionID, "conv-1"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(windowTitle(), QStringLiteral("(1) Sesje › Claude"), 30000);

    // SIGTERM: saved, every child ended, the socket removed, and no question asked.
    const QList<pid_t> children = descendants(app.processId());
    QVERIFY(!children.isEmpty());
    QFile::remove(statePath);
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    QVERIFY(app.waitForFinished(15000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    QVERIFY(QFile::exists(statePath));
    QVERIFY(!QFile::exists(support() + QStringLiteral("/bridge.sock")));
    for (pid_t child : children)
        QTRY_VERIFY2_WITH_TIMEOUT(processIsGone(child), qPrintable(QStringLiteral("child %1 still runs").arg(child)), 30000);
    QFile written(statePath);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll().contains(sessionID.toUtf8()));
}

int SmokeTest::askPermission(const QString& sessionID, const char* conversation) const
{
    QProcess hook;
    QProcessEnvironment hookEnvironment = appEnvironment();
    hookEnvironment.insert(QStringLiteral("TALVOMAT_SESSION"), sessionID);
    hookEnvironment.insert(QStringLiteral("TALVOMAT_SOCKET"), support() + QStringLiteral("/bridge.sock"));
    hook.setProcessEnvironment(hookEnvironment);
    hook.start(QStringLiteral(TALVO_HOOK_BINARY), {QStringLiteral("event")});
    hook.write(QStringLiteral(R"({"hook_event_name":"Notification","session_id":"%1","notification_type":"permission_prompt","message":"Claude needs your permission"})")
                   .arg(QLatin1String(conversation))
                   .toUtf8());
    hook.closeWriteChannel();
    return hook.waitForFinished(10000) ? hook.exitCode() : -1;
}

std::pair<int, int> SmokeTest::headerPixels(const QColor& color) const
{
    const QString shot = m_home.filePath(QStringLiteral("window.png"));
    QProcess capture;
    capture.setProcessEnvironment(appEnvironment());
    // Without a window id import would wait for a click on the screen, so
    // a window that is not there yet is just a failed try.
    QFile::remove(shot);
    capture.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                         QStringLiteral("w=$(xdotool search --classname Talvomat | head -1) && [ -n \"$w\" ] "
                                                        "&& import -window \"$w\" \"%1\"")
                                             .arg(shot)});
    if (!capture.waitForFinished(15000)) {
        capture.kill();
        capture.waitForFinished();
    }
    const QImage image(shot);
    if (image.isNull())
        return {-1, -1};
    // The sidebar takes the first 250 pixels; the two panes share the rest.
    // Their headers lie within the top 100 pixels (menu bar, then the header).
    const int left = 256;
    const int middle = left + (image.width() - left) / 2;
    std::pair<int, int> count{0, 0};
    for (int y = 0; y < std::min(100, image.height()); ++y)
        for (int x = left; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color)
                ++(x < middle ? count.first : count.second);
    return count;
}

void SmokeTest::oneHookMessageTurnsOneHeader()
{
    if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
        QSKIP("ImageMagick's import is not installed");
    // Two Claude sessions side by side, restored from the workspace file; a
    // fixed theme, so the state colours are known.
    const auto& theme = TalvoCore::Themes::BuiltinThemes::talvoNoc();
    QDir(m_home.path()).mkpath(QStringLiteral(".config/Talvomat"));
    QFile prefs(m_home.filePath(QStringLiteral(".config/Talvomat/Talvomat.json")));
    QVERIFY(prefs.open(QIODevice::WriteOnly));
    prefs.write(QStringLiteral("{\"themeFollowsSystem\": false, \"themeFixed\": \"%1\"}")
                    .arg(QString::fromStdString(theme.id))
                    .toUtf8());
    prefs.close();
    TalvoCore::Workspace::WorkspaceStore store;
    const auto project = store.addProject(m_home.path().toStdString(), std::string("Dom"));
    const auto left = store.addSession(project.id, TalvoCore::Workspace::SessionKind::Claude);
    store.addSession(project.id, TalvoCore::Workspace::SessionKind::Claude);
    QDir().mkpath(support());
    TalvoCore::Workspace::WorkspaceStateFile::save(store.snapshot(), (support() + QStringLiteral("/state.json")).toStdString());

    QProcess app;
    app.setProcessEnvironment(appEnvironment());
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(TALVO_APP_BINARY), {});
    QVERIFY(app.waitForStarted());
    // Both fake claudes run (counted apart from the start's passing
    // children, such as the login shell asked for the PATH: counted with
    // them, two processes could be there for a moment before the second
    // claude, and QTRY reads a condition true and then false as a timeout).
    QTRY_VERIFY_WITH_TIMEOUT(fakeClaudes(app.processId()) >= 2, 60000);

    const QColor waiting = QColor(QString::fromStdString(
        TalvoCore::Workspace::SessionText::colorHex(TalvoCore::Workspace::SessionState::waiting("permission"), theme.ui)));
    QTRY_COMPARE_WITH_TIMEOUT(headerPixels(waiting), (std::pair<int, int>{0, 0}), 30000);

    QCOMPARE(askPermission(QString::fromStdString(left.id.text()), "conv-2"), 0);
    // The left header's dot turns to the waiting colour; the right one stays.
    QTRY_VERIFY_WITH_TIMEOUT(headerPixels(waiting).first > 0, 30000);
    QCOMPARE(headerPixels(waiting).second, 0);

    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    QVERIFY(app.waitForFinished(30000));
    QCOMPARE(app.exitCode(), 0);
}

QTEST_MAIN(SmokeTest)
#include "SmokeTest.moc"
