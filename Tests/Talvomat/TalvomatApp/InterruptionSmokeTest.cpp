// The whole application against a stand-in `claude` that plays Claude Code's
// part of a conversation the way Claude Code 2.1 does: its hooks through the
// real talvomat-hook, its transcript under $HOME/.claude, made only after the
// first prompt, and no hook at all when the user refuses a permission. The
// refusal's record in the transcript must end the wait, on the first turn and
// on a later one. The panel badge (the count of waiting sessions, sent on the
// session bus) shows the wait from outside the program.

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

class InterruptionSmokeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void aRefusedPermissionEndsTheWait();

public slots:
    void launcherUpdate(const QString& application, const QVariantMap& properties);

private:
    QProcessEnvironment appEnvironment() const;
    /// Lets the stand-in take its next step.
    void open(const char* gate) const;

    QTemporaryDir m_home;
    QString m_gates;
    QProcess m_bus;
    QString m_busAddress;
    int m_badge = -1;
};

namespace {

// The stand-in: %1 is the hook program, %2 the folder of the gates the test
// opens one by one.
const char kClaude[] = R"SH(#!/bin/sh
hook='%1'
gates='%2'
id=c0ffee00-1111-2222-3333-444455556666
folder="${CLAUDE_CONFIG_DIR:-$HOME/.claude}/projects/$(pwd | sed 's/[^A-Za-z0-9]/-/g')"
transcript="$folder/$id.jsonl"
send() {
    printf '{"hook_event_name":"%s","session_id":"%s","transcript_path":"%s","cwd":"%s"%s}' \
        "$1" "$id" "$transcript" "$(pwd)" "$2" | "$hook" event
}
gate() { while [ ! -e "$gates/$1" ]; do sleep 0.05; done; }
ask() {
    send UserPromptSubmit ',"prompt":"utwórz plik"'
    send PreToolUse ',"tool_name":"Bash","tool_input":{"command":"touch plik.txt"}'
    send Notification ',"notification_type":"permission_prompt","message":"Claude needs your permission to use Bash"'
}
refuse() {
    mkdir -p "$folder"
    printf '%s\n' '{"type":"user","message":{"role":"user","content":"utwórz plik"}}' \
        '{"type":"assistant","message":{"role":"assistant","content":[{"type":"tool_use","id":"toolu_1","name":"Bash","input":{"command":"touch plik.txt"}}]}}' >> "$transcript"
    printf '%s\n' '{"type":"user","message":{"role":"user","content":[{"type":"tool_result","content":"The user doesn'"'"'t want to proceed with this tool use.","is_error":true,"tool_use_id":"toolu_1"}]}}' \
        '{"type":"user","message":{"role":"user","content":[{"type":"text","text":"[Request interrupted by user for tool use]"}]}}' >> "$transcript"
}
send SessionStart ',"source":"startup"'
gate turn1; ask
gate refuse1; refuse
gate turn2; ask
gate refuse2; refuse
exec sleep 600
)SH";

} // namespace

void InterruptionSmokeTest::initTestCase()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        QSKIP("dbus-daemon is not installed");
    QVERIFY(m_home.isValid());
    m_bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    QVERIFY(m_bus.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 30000);
    m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("interruption-smoke"));
    QVERIFY(bus.isConnected());
    QVERIFY(bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"),
                        this, SLOT(launcherUpdate(QString, QVariantMap))));

    QDir home(m_home.path());
    m_gates = home.filePath(QStringLiteral("gates"));
    QVERIFY(home.mkpath(QStringLiteral("gates")));
    QVERIFY(home.mkpath(QStringLiteral(".local/bin")));
    QVERIFY(home.mkpath(QStringLiteral(".config")));
    QFile profile(home.filePath(QStringLiteral(".profile")));
    QVERIFY(profile.open(QIODevice::WriteOnly));
    profile.write("PATH=\"$HOME/.local/bin:$PATH\"\n");
    profile.close();

    // The records are those Claude Code writes when the user refuses a tool
    // call, whether with Esc at the question or with "No".
    QFile claude(home.filePath(QStringLiteral(".local/bin/claude")));
    QVERIFY(claude.open(QIODevice::WriteOnly));
    claude.write(QString::fromUtf8(kClaude)
                     .arg(QStringLiteral(TALVO_HOOK_BINARY), m_gates)
                     .toUtf8());
    claude.close();
    claude.setPermissions(claude.permissions() | QFileDevice::ExeOwner);
}

void InterruptionSmokeTest::cleanupTestCase()
{
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }
}

void InterruptionSmokeTest::launcherUpdate(const QString&, const QVariantMap& properties)
{
    m_badge = properties.value(QStringLiteral("count")).toInt();
}

QProcessEnvironment InterruptionSmokeTest::appEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* name : {"TALVOMAT_SOCKET", "TALVOMAT_SESSION", "CLAUDE_CONFIG_DIR", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

void InterruptionSmokeTest::open(const char* gate) const
{
    QFile file(m_gates + QLatin1Char('/') + QLatin1String(gate));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void InterruptionSmokeTest::aRefusedPermissionEndsTheWait()
{
    QProcess app;
    app.setProcessEnvironment(appEnvironment());
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(TALVO_APP_BINARY), {});
    QVERIFY(app.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(m_badge, 0, 60000);
    const QString transcripts = m_home.filePath(QStringLiteral(".claude/projects"));

    // First turn: the question is asked before Claude Code's folder exists.
    open("turn1");
    QTRY_COMPARE_WITH_TIMEOUT(m_badge, 1, 30000);
    QVERIFY(!QFile::exists(transcripts));
    open("refuse1");
    QTRY_COMPARE_WITH_TIMEOUT(m_badge, 0, 30000);

    // A later turn, on the file that now exists.
    open("turn2");
    QTRY_COMPARE_WITH_TIMEOUT(m_badge, 1, 30000);
    open("refuse2");
    QTRY_COMPARE_WITH_TIMEOUT(m_badge, 0, 30000);

    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    QVERIFY(app.waitForFinished(30000));
    QCOMPARE(app.exitCode(), 0);
}

QTEST_MAIN(InterruptionSmokeTest)
#include "InterruptionSmokeTest.moc"
