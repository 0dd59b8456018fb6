// Bringing the main window forward from outside it, on a private session bus
// (ctest runs this file under dbus-run-session): a fake notification server
// sends ActivationToken then ActionInvoked, and a second start hands its
// launcher's XDG_ACTIVATION_TOKEN to the running copy; both reach the window
// with their token. A minimized window comes back.

#include "TalvomatApp/AppDelegate.h"
#include "TalvomatApp/MainWindow.h"
#include "TalvoWidgets/WindowActivation.h"
#include "TalvoServices/Notifier.h"
#include "TalvoSettings/SettingsStore.h"
#include "Support/FixedAppearance.h"
#include "Support/OffDesktop.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"
#include "TalvoSettings/Preferences.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using TalvoCore::Support::Uuid;

class ActivationNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    uint posted = 0;
    /// Set: Notify's answer waits in `held` until the test sends it.
    bool holdAnswer = false;
    QDBusMessage held;

public slots:
    uint Notify(const QString&, uint replaces, const QString&, const QString&, const QString&, const QStringList&,
                const QVariantMap&, int)
    {
        ++posted;
        const uint id = replaces ? replaces : 70 + posted;
        if (holdAnswer) {
            setDelayedReply(true);
            held = message().createReply(id);
        }
        return id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
};

class WindowActivationDBusTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void notificationClickBringsTheWindowWithItsToken_data();
    void notificationClickBringsTheWindowWithItsToken();
    void secondStartHandsItsTokenToTheRunningCopy();
    void minimizedWindowComesBack();

private:
    /// A delegate with its window shown whose bringing forward is recorded.
    std::unique_ptr<AppDelegate> launched();

    Preferences m_preferences;
    std::unique_ptr<QTemporaryDir> m_folder;
    FixedAppearance m_appearance{true};
    QList<std::pair<QWidget*, QString>> m_raised;
};

void WindowActivationDBusTest::initTestCase()
{
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus (run under dbus-run-session)");
}

void WindowActivationDBusTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    qputenv("XDG_DATA_HOME", m_folder->filePath(QStringLiteral("data")).toUtf8());
    qunsetenv("TALVOMAT_SOCKET");
    qunsetenv("XDG_ACTIVATION_TOKEN");
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
    m_raised.clear();
}

void WindowActivationDBusTest::cleanup()
{
    qunsetenv("XDG_ACTIVATION_TOKEN");
    SettingsStore::useFile(QString());
    m_folder.reset();
}

std::unique_ptr<AppDelegate> WindowActivationDBusTest::launched()
{
    AppDelegate::Options options{false, true, &m_appearance};
    options.bringWindowForward = [this](QWidget* window, const QString& token) { m_raised.append({window, token}); };
    auto delegate = std::make_unique<AppDelegate>(m_preferences, offDesktop(options));
    QSignalSpy ready(delegate.get(), &AppDelegate::workspaceReady);
    if (!delegate->launch() || !ready.wait(30000) || !QTest::qWaitForWindowExposed(delegate->window()))
        return nullptr;
    return delegate;
}

void WindowActivationDBusTest::notificationClickBringsTheWindowWithItsToken_data()
{
    QTest::addColumn<bool>("clickBeforeAnswer");
    QTest::newRow("the id answered, then the click") << false;
    // The answer reaches the window through the outbox's thread, the click
    // straight from the bus: a quick click can come first.
    QTest::newRow("the click ahead of its id") << true;
}

void WindowActivationDBusTest::notificationClickBringsTheWindowWithItsToken()
{
    QFETCH(bool, clickBeforeAnswer);
    // The server is on the bus before the application starts, as a desktop's
    // is: the application then knows whose signals to take from the start,
    // rather than learning of the new owner while the test already sends.
    ActivationNotifications server;
    server.holdAnswer = clickBeforeAnswer;
    QDBusConnection fake = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notifications"));
    QVERIFY(fake.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server, QDBusConnection::ExportAllSlots));
    QVERIFY(fake.registerService(QStringLiteral("org.freedesktop.Notifications")));
    auto delegate = launched();
    QVERIFY(delegate);

    auto& store = delegate->store();
    const auto project = store.addProject(m_folder->path().toStdString(), std::string("Drugi"));
    const Uuid other = store.addSession(project.id, TalvoCore::Workspace::SessionKind::Shell).id;
    const Uuid waiting = store.sessions().front().id;
    store.focus(other);
    delegate->notifier()->post(QStringLiteral("Sesje · Claude"), QStringLiteral("Czeka na zgodę"), waiting);
    QTRY_COMPARE_WITH_TIMEOUT(server.posted, 1u, 30000);

    const auto send = [&fake](const char* name, const QString& text) {
        QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                          QStringLiteral("org.freedesktop.Notifications"),
                                                          QString::fromLatin1(name));
        message << 71u << text;
        return fake.send(message);
    };
    QVERIFY(send("ActivationToken", QStringLiteral("token-z-powiadomienia")));
    QVERIFY(send("ActionInvoked", QStringLiteral("default")));
    if (clickBeforeAnswer) {
        // Another program's click meanwhile is not ours, held or not.
        QDBusMessage foreign = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                          QStringLiteral("org.freedesktop.Notifications"),
                                                          QStringLiteral("ActionInvoked"));
        foreign << 9u << QStringLiteral("default");
        QVERIFY(fake.send(foreign));
        QVERIFY(fake.send(server.held));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_raised.size(), 1, 30000);
    QCOMPARE(m_raised[0].first, delegate->window());
    QCOMPARE(m_raised[0].second, QStringLiteral("token-z-powiadomienia"));
    QCOMPARE(store.focusedSessionID(), std::optional<Uuid>(waiting));

    fake.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("notifications"));
}

void WindowActivationDBusTest::secondStartHandsItsTokenToTheRunningCopy()
{
    auto delegate = launched();
    QVERIFY(delegate);
    // The running copy takes its name on the bus after its first frame.
    QTRY_VERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.talvomat.Talvomat")));

    // Second starts, as a launcher makes them: with a token, then without.
    for (const QString& token : {QStringLiteral("token-z-programu-startowego"), QString()}) {
        if (token.isEmpty())
            qunsetenv("XDG_ACTIVATION_TOKEN");
        else
            qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
        AppDelegate second(m_preferences, AppDelegate::Options{false, true, &m_appearance});
        QVERIFY(!second.launch());
        QCOMPARE(second.launchSteps().last(), QStringLiteral("second-copy"));
    }
    QTRY_COMPARE(m_raised.size(), 2);
    QCOMPARE(m_raised[0], std::make_pair(static_cast<QWidget*>(delegate->window()), QStringLiteral("token-z-programu-startowego")));
    QCOMPARE(m_raised[1], std::make_pair(static_cast<QWidget*>(delegate->window()), QString()));
}

void WindowActivationDBusTest::minimizedWindowComesBack()
{
    // "Ukryj Talvomat" minimizes; starting the program again or "Otwórz" must undo it.
    QWidget window;
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.showMinimized();
    QTRY_VERIFY(window.isMinimized());
    WindowActivation::bringForward(&window, QStringLiteral("token"));
    QTRY_VERIFY(!window.isMinimized());
    QVERIFY(window.isVisible());
    QCOMPARE(window.windowState() & Qt::WindowMinimized, Qt::WindowStates());

    WindowActivation::bringForward(nullptr, QString()); // no window yet: nothing
}

QTEST_MAIN(WindowActivationDBusTest)
#include "WindowActivationDBusTest.moc"
