// Following the desktop's dark/light choice through a fake XDG desktop
// portal on a private session bus (ctest runs this under dbus-run-session).

#include "TalvoServices/AppearanceSource.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

// Plays the desktop's settings portal on one bus connection and checks that a PortalAppearance on
// the session bus follows it. The value at the start is asked for through Read; later changes come
// as SettingChanged signals. The fake has to own its object and its name before listen() runs, or
// the first question finds nobody. Each later step sends a signal, waits for changed and only then
// looks at prefersDark().
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Stays 1 throughout: announce() puts its value into the signal alone. A listener that asked
    // Read again after a signal would get 1, dark, and fail the step that announces 2.
    uint scheme = 1;
public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        if (nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant());
        // Read wraps the value in one variant more than ReadOne.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};

class AppearanceDBusTest : public QObject {
    Q_OBJECT

private slots:
    void followsThePortal();
};

void AppearanceDBusTest::followsThePortal()
{
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus (run under dbus-run-session)");
    // A second, named connection to the same bus, so calls and signals pass through the bus as
    // they would from another process.
    QDBusConnection fake = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
    FakePortal portal;
    QVERIFY(fake.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                QDBusConnection::ExportAllSlots));
    QVERIFY(fake.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    PortalAppearance appearance;
    appearance.listen();
    QTRY_VERIFY(appearance.prefersDark()); // 1: prefer dark

    QSignalSpy changed(&appearance, &AppearanceSource::changed);
    auto announce = [&fake](uint value) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        // Wrapped in one variant here, as the signal carries it; the answer of Read has one
        // wrapping more.
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(value));
        QVERIFY(fake.send(signal));
    };
    announce(2); // prefer light
    QVERIFY(changed.wait(30000));
    QVERIFY(!appearance.prefersDark());
    announce(1);
    QVERIFY(changed.wait(30000));
    QVERIFY(appearance.prefersDark());
    announce(0); // no preference counts as light
    QVERIFY(changed.wait(30000));
    QVERIFY(!appearance.prefersDark());
}

QTEST_MAIN(AppearanceDBusTest)
#include "AppearanceDBusTest.moc"
