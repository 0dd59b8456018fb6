// The whole application on Wayland: the real Talvomat binary on Weston's
// headless backend with Qt's Wayland plugin, in the sandbox of the X11 smoke
// test (temporary home, fake claude, private session bus). It must draw its
// first frame (seen on Weston's own screenshots), open the palette over the
// window and the settings window (their menu items pressed through the
// accessibility bus, as a screen reader would: the headless compositor has no
// keyboard or pointer),
// and end on SIGTERM with its socket removed.
//
// The headless compositor has no seat at all, so no input device of any kind:
// what a remote session or a kiosk may give. Every window and dialog the menus
// open must open there, drawn, without ending the program.
//
// Skipped only where Weston or Qt's Wayland plugin is not installed.

#include "Support/AppSandbox.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoServices/ThemePalette.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QHash>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <unistd.h>

namespace {

struct AccessibleRef {
    QString service;
    QString path;
    bool operator==(const AccessibleRef&) const = default;
};

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");

/// Waits, the events running, until `condition` holds; false after a minute
/// (a bound on a hang: a condition may take a screenshot, so QTRY's count of
/// its waits alone would not bound it).
bool waitFor(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(60000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

} // namespace

class WaylandSmokeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void startsDrawsOpensAndEnds();
    void everyWindowOpensWithoutAnInputDevice();

private:
    QProcessEnvironment waylandEnvironment() const;
    /// Starts the application in a fixed dark theme, whose sidebar colour
    /// marks the window, and waits for its first frame (that colour on the
    /// compositor's output); an empty string, else what failed.
    QString startAndDraw();
    /// The compositor's whole output as drawn now; a null image without one.
    QImage screenshot() const;
    /// Pixels of `color` on a screenshot of the whole output; -1 without one.
    int screenPixels(const QColor& color) const;
    /// The accessibility bus the application joins, as the desktop's own
    /// (connected under `name`), and the application's root on it.
    std::optional<QDBusConnection> accessibilityBus(const QString& name) const;
    /// The application's root on the accessibility bus, once it is there.
    std::optional<AccessibleRef> applicationRoot(QDBusConnection& bus) const;
    static QString name(QDBusConnection& bus, const AccessibleRef& object);
    static QList<AccessibleRef> children(QDBusConnection& bus, const AccessibleRef& object);
    /// The first object below `root` named `wanted`, breadth first.
    static std::optional<AccessibleRef> find(QDBusConnection& bus, const AccessibleRef& root, const QString& wanted);
    static bool press(QDBusConnection& bus, const AccessibleRef& object);
    /// Presses `object` without waiting for the answer: a command that opens a
    /// modal dialog answers only once the dialog is closed.
    static void pressLater(QDBusConnection& bus, const AccessibleRef& object);
    /// The objects below `root` named as `wanted` says, breadth first, in one walk.
    static QHash<QString, AccessibleRef> findAll(QDBusConnection& bus, const AccessibleRef& root, const QStringList& wanted);

    AppSandbox m_sandbox;
    QTemporaryDir m_runtime;
    QTemporaryDir m_shots;
    QProcess m_weston;
    QString m_socket;
    QProcess m_app;
    QColor m_sidebar;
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

void WaylandSmokeTest::cleanup()
{
    if (m_app.state() != QProcess::NotRunning) { // a failed check: no program left behind
        m_app.kill();
        m_app.waitForFinished(5000);
    }
}

QString WaylandSmokeTest::startAndDraw()
{
    const auto& theme = TalvoCore::Themes::BuiltinThemes::talvoNoc();
    QDir(m_sandbox.home().path()).mkpath(QStringLiteral(".config/Talvomat"));
    QFile prefs(m_sandbox.home().filePath(QStringLiteral(".config/Talvomat/Talvomat.json")));
    if (!prefs.open(QIODevice::WriteOnly))
        return QStringLiteral("no preferences");
    prefs.write(QStringLiteral("{\"themeFollowsSystem\": false, \"themeFixed\": \"%1\"}")
                    .arg(QString::fromStdString(theme.id))
                    .toUtf8());
    prefs.close();
    m_sidebar = ThemePalette::color(theme.ui.sidebar);
    QProcess& app = m_app;
    const QColor& sidebar = m_sidebar;
    app.setProcessEnvironment(waylandEnvironment());
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(TALVO_APP_BINARY), {});
    if (!app.waitForStarted())
        return QStringLiteral("Talvomat did not start");
    if (!waitFor([&] { return app.state() != QProcess::Running || screenPixels(sidebar) > 100'000; }))
        return QStringLiteral("no first frame");
    if (app.state() != QProcess::Running)
        return QStringLiteral("Talvomat ended before its first frame, exit %1").arg(app.exitCode());
    return {};
}

QImage WaylandSmokeTest::screenshot() const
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
        return {};
    }
    const QStringList taken = shots.entryList({QStringLiteral("*.png")}, QDir::Files);
    if (taken.isEmpty())
        return {};
    return QImage(shots.filePath(taken.first())).convertToFormat(QImage::Format_RGB32);
}

int WaylandSmokeTest::screenPixels(const QColor& color) const
{
    const QImage image = screenshot();
    if (image.isNull())
        return -1;
    const QRgb wanted = color.rgb();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += line[x] == wanted ? 1 : 0;
    }
    return count;
}

std::optional<QDBusConnection> WaylandSmokeTest::accessibilityBus(const QString& name) const
{
    QDBusConnection session = QDBusConnection::connectToBus(m_sandbox.busAddress(), name + QStringLiteral("-session"));
    if (!session.isConnected())
        return std::nullopt;
    const QDBusMessage address = session.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    QDBusConnection::disconnectFromBus(name + QStringLiteral("-session"));
    if (address.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    QDBusConnection a11y = QDBusConnection::connectToBus(address.arguments().value(0).toString(), name);
    if (!a11y.isConnected())
        return std::nullopt;
    return a11y;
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

QHash<QString, AccessibleRef> WaylandSmokeTest::findAll(QDBusConnection& bus, const AccessibleRef& root,
                                                       const QStringList& wanted)
{
    QHash<QString, AccessibleRef> found;
    QList<AccessibleRef> queue{root};
    for (int visited = 0; !queue.isEmpty() && visited < 5000 && found.size() < wanted.size(); ++visited) {
        const AccessibleRef object = queue.takeFirst();
        if (const QString named = name(bus, object); wanted.contains(named) && !found.contains(named))
            found.insert(named, object);
        queue.append(children(bus, object));
    }
    return found;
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

void WaylandSmokeTest::pressLater(QDBusConnection& bus, const AccessibleRef& object)
{
    QDBusMessage action =
        QDBusMessage::createMethodCall(object.service, object.path, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"));
    action << 0;
    bus.asyncCall(action);
}

void WaylandSmokeTest::startsDrawsOpensAndEnds()
{
    const QString failed = startAndDraw();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QProcess& app = m_app;
    const QColor sidebar = m_sidebar;
    const int window = screenPixels(sidebar);

    // The accessibility bus the application joined, as the desktop's own.
    auto bus = accessibilityBus(QStringLiteral("wayland-a11y"));
    QVERIFY(bus);
    QDBusConnection& a11y = *bus;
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
}

void WaylandSmokeTest::everyWindowOpensWithoutAnInputDevice()
{
    // What each menu item opens, and the button that closes it: the dialogs
    // first, the windows that stay open after them (a second item of an open
    // window turns it to another page, which is drawn anew).
    const struct {
        const char* item;
        const char* closedBy; ///< empty: a window that stays open, or the palette in the main window
    } openings[] = {
        {"O Talvomat", "OK"},
        {"Sprawdź aktualizacje…", "OK"},
        {"Wznów rozmowę…", "Anuluj"},
        {"Szukaj w rozmowach…", "Anuluj"},
        {"Sesja w osobnej kopii (git)…", "Anuluj"},
        {"Otwórz folder…", "Anuluj"},
        {"Importuj motyw…", "Anuluj"},
        {"Zmień nazwę sesji…", "Anuluj"},
        {"Zmień nazwę projektu…", "Anuluj"},
        {"Napisz dłuższą wiadomość…", "Anuluj"},
        {"Szukaj wszystkiego…", ""},
        {"Ustawienia…", ""},
        {"Skróty klawiszowe…", ""},
        {"Rozszerzenia Claude (wtyczki i skille)…", ""},
        {"Czat ze zwykłym Claude…", ""},
        {"Pisarz tekstów (zwykły Claude)…", ""},
    };
    const QString failed = startAndDraw();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QProcess& app = m_app;

    auto bus = accessibilityBus(QStringLiteral("wayland-windows"));
    QVERIFY(bus);
    QDBusConnection& a11y = *bus;
    std::optional<AccessibleRef> root;
    QTRY_VERIFY_WITH_TIMEOUT((root = applicationRoot(a11y)).has_value(), 30000);
    QStringList names;
    for (const auto& opening : openings)
        names << QString::fromUtf8(opening.item);
    // Looked up at once, while the tree is small.
    const QHash<QString, AccessibleRef> items = findAll(a11y, *root, names);

    const auto running = [&app] { return app.state() == QProcess::Running; };
    const auto ended = [&app](const QString& after) {
        return QStringLiteral("Talvomat ended after %1: exit status %2, code %3")
            .arg(after, app.exitStatus() == QProcess::CrashExit ? QStringLiteral("crash") : QStringLiteral("normal"))
            .arg(app.exitCode());
    };
    for (const auto& opening : openings) {
        const QString item = QString::fromUtf8(opening.item);
        QVERIFY2(items.contains(item), qPrintable(QStringLiteral("no menu item ") + item));
        const QImage before = screenshot();
        QVERIFY(!before.isNull());
        const QList<AccessibleRef> windowsBefore = children(a11y, *root);
        pressLater(a11y, items.value(item));
        // A dialog is a window of its own.
        const bool dialog = *opening.closedBy != 0;
        std::optional<AccessibleRef> shown;
        const auto newWindow = [&] {
            for (const AccessibleRef& window : children(a11y, *root))
                if (!windowsBefore.contains(window))
                    shown = window;
            return shown.has_value();
        };
        if (dialog) {
            QVERIFY2(waitFor([&] { return !running() || newWindow(); }), qPrintable(item + QStringLiteral(": no window")));
            QVERIFY2(running(), qPrintable(ended(item)));
        }
        // Drawn: the output changed where the new window or page came up.
        const auto changed = [&] {
            const QImage now = screenshot();
            if (now.size() != before.size())
                return false;
            int differing = 0;
            for (int y = 0; y < now.height(); ++y) {
                const auto* a = reinterpret_cast<const QRgb*>(before.constScanLine(y));
                const auto* b = reinterpret_cast<const QRgb*>(now.constScanLine(y));
                for (int x = 0; x < now.width(); ++x)
                    differing += a[x] != b[x] ? 1 : 0;
            }
            return differing > 5000;
        };
        QVERIFY2(waitFor([&] { return !running() || changed(); }), qPrintable(item + QStringLiteral(": nothing drawn")));
        QVERIFY2(running(), qPrintable(ended(item)));
        if (!dialog)
            continue;
        // Closed by its button: the program lived through its drawing and still answers.
        std::optional<AccessibleRef> close;
        QVERIFY2(waitFor([&] { return !running() || (close = find(a11y, *shown, QString::fromUtf8(opening.closedBy))); }),
                 qPrintable(item + QStringLiteral(": no button ") + QString::fromUtf8(opening.closedBy)));
        QVERIFY2(running(), qPrintable(ended(item)));
        QVERIFY(press(a11y, *close));
        QVERIFY2(waitFor([&] { return !running() || !children(a11y, *root).contains(*shown); }),
                 qPrintable(item + QStringLiteral(": still open")));
        QVERIFY2(running(), qPrintable(ended(item)));
    }

    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    QVERIFY(app.waitForFinished(30000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QDBusConnection::disconnectFromBus(QStringLiteral("wayland-windows"));
}

QTEST_MAIN(WaylandSmokeTest)
#include "WaylandSmokeTest.moc"
