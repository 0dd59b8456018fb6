// The whole application on Wayland: the real Talvomat binary on Weston's
// headless backend with Qt's Wayland plugin, in the sandbox of the X11 smoke
// test (temporary home, fake claude, private session bus). It must draw its
// first frame (seen on Weston's own screenshots), open the palette over the
// window and the settings window (their menu items pressed through the
// accessibility bus, as a screen reader would: the headless compositor has no
// keyboard or pointer),
// and end on SIGTERM with its socket removed.
//
// Skipped only where Weston or Qt's Wayland plugin is not installed.

#include "Support/AppSandbox.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoServices/ThemePalette.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

struct AccessibleRef {
    QString service;
    QString path;
};

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");

} // namespace

class WaylandSmokeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startsDrawsOpensAndEnds();

private:
    QProcessEnvironment waylandEnvironment() const;
    /// Pixels of `color` on a screenshot of the whole output; -1 without one.
    int screenPixels(const QColor& color) const;
    /// The application's root on the accessibility bus, once it is there.
    std::optional<AccessibleRef> applicationRoot(QDBusConnection& bus) const;
    static QString name(QDBusConnection& bus, const AccessibleRef& object);
    static QList<AccessibleRef> children(QDBusConnection& bus, const AccessibleRef& object);
    /// The first object below `root` named `wanted`, breadth first.
    static std::optional<AccessibleRef> find(QDBusConnection& bus, const AccessibleRef& root, const QString& wanted);
    static bool press(QDBusConnection& bus, const AccessibleRef& object);

    AppSandbox m_sandbox;
    QTemporaryDir m_runtime;
    QTemporaryDir m_shots;
    QProcess m_weston;
    QString m_socket;
};

void WaylandSmokeTest::initTestCase()
{
    const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
    const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqwayland-generic.so");
    if (weston.isEmpty() || !QFile::exists(plugin))
        QSKIP("weston or Qt's Wayland plugin (qt6-wayland) is not installed");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("weston-screenshooter")).isEmpty(),
             "weston is installed without weston-screenshooter");
    QVERIFY(m_runtime.isValid());
    QVERIFY(m_shots.isValid());
    QVERIFY(QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString failed = m_sandbox.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    m_socket = QStringLiteral("talvo-wayland-%1").arg(getpid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_weston.setProcessEnvironment(environment);
    m_weston.setProcessChannelMode(QProcess::MergedChannels);
    // Pixman draws the output, so that screenshots show what clients drew;
    // --debug lets the screenshooter in.
    m_weston.start(weston, {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + m_socket,
                            QStringLiteral("--width=1400"), QStringLiteral("--height=900"), QStringLiteral("--use-pixman"),
                            QStringLiteral("--debug"), QStringLiteral("--idle-time=0"), QStringLiteral("--no-config")});
    QVERIFY(m_weston.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_runtime.filePath(m_socket)), 30000);
}

void WaylandSmokeTest::cleanupTestCase()
{
    if (m_weston.state() != QProcess::NotRunning) {
        m_weston.terminate();
        if (!m_weston.waitForFinished(5000))
            qWarning("weston: %s", m_weston.readAll().constData());
    }
}

QProcessEnvironment WaylandSmokeTest::waylandEnvironment() const
{
    QProcessEnvironment environment = m_sandbox.environment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // The bridge to the accessibility bus, without a screen reader running.
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return environment;
}

int WaylandSmokeTest::screenPixels(const QColor& color) const
{
    QDir shots(m_shots.path());
    for (const QString& old : shots.entryList(QDir::Files))
        shots.remove(old);
    QProcess shooter;
    shooter.setProcessEnvironment(waylandEnvironment());
    shooter.setWorkingDirectory(m_shots.path());
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    if (!shooter.waitForFinished(15000)) {
        shooter.kill();
        shooter.waitForFinished();
        return -1;
    }
    const QStringList taken = shots.entryList({QStringLiteral("*.png")}, QDir::Files);
    if (taken.isEmpty())
        return -1;
    const QImage image(shots.filePath(taken.first()));
    if (image.isNull())
        return -1;
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color)
                ++count;
    return count;
}

std::optional<AccessibleRef> WaylandSmokeTest::applicationRoot(QDBusConnection& bus) const
{
    const QDBusMessage names = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("ListNames")));
    if (names.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    for (const QString& service : names.arguments().value(0).toStringList()) {
        const AccessibleRef root{service, QStringLiteral("/org/a11y/atspi/accessible/root")};
        if (service.startsWith(QLatin1Char(':')) && name(bus, root) == QLatin1String("Talvomat"))
            return root;
    }
    return std::nullopt;
}

QString WaylandSmokeTest::name(QDBusConnection& bus, const AccessibleRef& object)
{
    QDBusMessage get = QDBusMessage::createMethodCall(object.service, object.path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kAccessible << QStringLiteral("Name");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return {};
    return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
}

QList<AccessibleRef> WaylandSmokeTest::children(QDBusConnection& bus, const AccessibleRef& object)
{
    const QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall(object.service, object.path, kAccessible, QStringLiteral("GetChildren")),
                 QDBus::Block, 2000);
    QList<AccessibleRef> result;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return result;
    const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString service;
        QDBusObjectPath path;
        list.beginStructure();
        list >> service >> path;
        list.endStructure();
        result.append({service, path.path()});
    }
    list.endArray();
    return result;
}

std::optional<AccessibleRef> WaylandSmokeTest::find(QDBusConnection& bus, const AccessibleRef& root, const QString& wanted)
{
    QList<AccessibleRef> queue{root};
    for (int visited = 0; !queue.isEmpty() && visited < 5000; ++visited) {
        const AccessibleRef object = queue.takeFirst();
        if (name(bus, object) == wanted)
            return object;
        queue.append(children(bus, object));
    }
    return std::nullopt;
}

bool WaylandSmokeTest::press(QDBusConnection& bus, const AccessibleRef& object)
{
    QDBusMessage action =
        QDBusMessage::createMethodCall(object.service, object.path, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"));
    action << 0;
    const QDBusMessage reply = bus.call(action, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

void WaylandSmokeTest::startsDrawsOpensAndEnds()
{
    // A fixed dark theme: its sidebar colour marks the window and the palette.
    const auto& theme = TalvoCore::Themes::BuiltinThemes::talvoNoc();
    QDir(m_sandbox.home().path()).mkpath(QStringLiteral(".config/Talvomat"));
    QFile prefs(m_sandbox.home().filePath(QStringLiteral(".config/Talvomat/Talvomat.json")));
    QVERIFY(prefs.open(QIODevice::WriteOnly));
    prefs.write(QStringLiteral("{\"themeFollowsSystem\": false, \"themeFixed\": \"%1\"}")
                    .arg(QString::fromStdString(theme.id))
                    .toUtf8());
    prefs.close();
    const QColor sidebar = ThemePalette::color(theme.ui.sidebar);

    QProcess app;
    const auto leftRunning = qScopeGuard([&app] {
        if (app.state() != QProcess::NotRunning) { // a failed check: no program left behind
            app.kill();
            app.waitForFinished(5000);
        }
    });
    app.setProcessEnvironment(waylandEnvironment());
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(TALVO_APP_BINARY), {});
    QVERIFY(app.waitForStarted());

    // The first frame: the sidebar's colour on the compositor's output.
    QTRY_VERIFY_WITH_TIMEOUT(app.state() != QProcess::Running || screenPixels(sidebar) > 100'000, 60000);
    QVERIFY2(app.state() == QProcess::Running,
             qPrintable(QStringLiteral("Talvomat ended before its first frame, exit %1").arg(app.exitCode())));
    const int window = screenPixels(sidebar);

    // The accessibility bus the application joined, as the desktop's own.
    QDBusConnection session = QDBusConnection::connectToBus(m_sandbox.busAddress(), QStringLiteral("wayland-session"));
    QVERIFY(session.isConnected());
    const QDBusMessage address = session.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    QVERIFY2(address.type() == QDBusMessage::ReplyMessage, qPrintable(address.errorMessage()));
    QDBusConnection a11y = QDBusConnection::connectToBus(address.arguments().value(0).toString(), QStringLiteral("wayland-a11y"));
    QVERIFY(a11y.isConnected());
    std::optional<AccessibleRef> root;
    QTRY_VERIFY_WITH_TIMEOUT((root = applicationRoot(a11y)).has_value(), 30000);

    // The two menu items, looked up while the tree is small (the palette's
    // list adds a row each for a hundred items).
    const auto search = find(a11y, *root, QStringLiteral("Szukaj wszystkiego…"));
    QVERIFY(search);
    const auto settings = find(a11y, *root, QStringLiteral("Ustawienia…"));
    QVERIFY(settings);

    // The palette opens over the window, drawn: some 600 × 380 more of the sidebar's colour.
    QVERIFY(press(a11y, *search));
    QTRY_VERIFY_WITH_TIMEOUT(screenPixels(sidebar) > window + 150'000, 30000);

    // The settings window, a second window of the application's.
    QVERIFY(press(a11y, *settings));
    const auto windows = [&a11y, &root] {
        QStringList names;
        for (const AccessibleRef& window : children(a11y, *root))
            names << name(a11y, window);
        return names;
    };
    QTRY_VERIFY_WITH_TIMEOUT(windows().contains(QStringLiteral("Ustawienia")), 30000);
    QCOMPARE(app.state(), QProcess::Running);

    // SIGTERM ends it cleanly, the socket removed.
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    QVERIFY(app.waitForFinished(30000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    QVERIFY(QFile::exists(m_sandbox.support() + QStringLiteral("/state.json")));
    QVERIFY(!QFile::exists(m_sandbox.support() + QStringLiteral("/bridge.sock")));
    QDBusConnection::disconnectFromBus(QStringLiteral("wayland-a11y"));
    QDBusConnection::disconnectFromBus(QStringLiteral("wayland-session"));
}

QTEST_MAIN(WaylandSmokeTest)
#include "WaylandSmokeTest.moc"
