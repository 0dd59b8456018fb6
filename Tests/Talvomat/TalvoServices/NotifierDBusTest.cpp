// Notifications against a fake org.freedesktop.Notifications on a private
// session bus (ctest runs this file under dbus-run-session), phone pushes
// against a local HTTP server, and the launcher-entry count.

#include "TalvoServices/AppLog.h"
#include "TalvoServices/BusOutbox.h"
#include "TalvoServices/Notifier.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoSettings/SettingsStore.h"
#include "Support/LocalHttpServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using TalvoCore::Support::Uuid;

// Plays the desktop's notification server: it records each Notify call and answers with an id, as
// the real one would. It sends no signals itself; the tests send clicks, tokens and closings over
// the same connection.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Call> calls;
    // The id for the next new notification. It is not set back between tests:
    // postsReplacesAndOpens expects 41 and so has to run before any other test that posts to the
    // fake, while later tests read next before they post.
    uint next = 41;

public slots:
    uint Notify(const QString&, uint replaces, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int)
    {
        calls.append({replaces, summary, body, actions, hints});
        // A replaces of 0 asks for a new notification, so the first two get 41 and 42. Any other
        // value comes back unchanged and uses up no number.
        return replaces ? replaces : next++;
    }
    // With body-markup the server says that it reads the body as markup, which is why the body's
    // special characters have to arrive escaped.
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("body-markup")}; }
};

class LauncherListener : public QObject {
    Q_OBJECT
public:
    // Grows together with uris: the same index in both lists belongs to the same signal.
    QList<QVariantMap> updates;
    QStringList uris;
public slots:
    // Connected through a SLOT() string, so its name and argument types are matched at run time: a
    // change here needs the same change in both connect calls, and the compiler will not tell.
    void update(const QString& uri, const QVariantMap& properties)
    {
        uris.append(uri);
        updates.append(properties);
    }
};

// Each test makes its own Notifier on the session bus, while the fake server answers on a
// connection of its own. A test that needs a server registers the name itself; the others run
// without one.
class NotifierDBusTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void postsReplacesAndOpens();
    void burstReplacesWithTheNewest();
    void clickCarriesTheServersActivationToken();
    void offOrWithoutServer();
    void missingServerIsAskedAgainOnceOneComes();
    void missingServerIsAskedAgainAfterAWhile();
    void badge();
    void busAttachedAfterTheStart();
    void phonePush_data();
    void phonePush();

private:
    // Finds the connection opened in initTestCase() by its name. The returned object is only a
    // handle, so each call works on the same connection.
    QDBusConnection fakeBus() const { return QDBusConnection(QStringLiteral("fake")); }

    Preferences m_preferences;
    // Made anew for each test, so that a setting switched off in one, such as the sound, is not
    // off in the next.
    std::unique_ptr<QTemporaryDir> m_folder;
    FakeNotifications m_fake;
    // Every line the application logs during the current test; phonePush compares it.
    QStringList m_log;
};

void NotifierDBusTest::initTestCase()
{
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus (run under dbus-run-session)");
    QDBusConnection fake = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake"));
    QVERIFY(fake.isConnected());
    // The object is exported for the whole run, but the service name is not taken here: as long as
    // nobody owns it, the bus has no notification server, and that is what several tests need.
    QVERIFY(fake.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_fake,
                                QDBusConnection::ExportAllSlots));
    AppLog::setSink([this](const QString& line) { m_log.append(line); });
}

void NotifierDBusTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
    // Only the calls are cleared; the counter for new ids runs on.
    m_fake.calls.clear();
    m_log.clear();
}

void NotifierDBusTest::cleanup()
{
    // Qt Test runs cleanup() after a failed test as well, so the next one starts without a server
    // in any case. Where the name was never taken, this changes nothing.
    fakeBus().unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    SettingsStore::useFile(QString());
}

void NotifierDBusTest::postsReplacesAndOpens()
{
    QVERIFY(fakeBus().registerService(QStringLiteral("org.freedesktop.Notifications")));
    Notifier notifier(QDBusConnection::sessionBus(), m_preferences, QStringLiteral("talvomat"));
    std::optional<Uuid> opened;
    connect(&notifier, &Notifier::openRequested, this, [&opened](const Uuid& id, const QString&) { opened = id; });
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();

    notifier.post(QStringLiteral("Projekt · Claude"), QStringLiteral("Zgoda: Bash(rm <x> & y)"), first);
    QTRY_COMPARE(m_fake.calls.size(), 1);
    QCOMPARE(m_fake.calls[0].replaces, 0u);
    QCOMPARE(m_fake.calls[0].summary, QStringLiteral("Projekt · Claude"));
    // The characters <, > and & arrive as entities; unescaped, a server that reads markup could
    // take <x> for a tag and drop it.
    QCOMPARE(m_fake.calls[0].body, QStringLiteral("Zgoda: Bash(rm &lt;x&gt; &amp; y)"));
    // Actions come in pairs of key and label. "default" is the key of a click on the notification
    // itself, and the click below sends it back.
    QCOMPARE(m_fake.calls[0].actions, (QStringList{"default", "Otwórz"}));
    QCOMPARE(m_fake.calls[0].hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));

    notifier.post(QStringLiteral("Projekt · Inna"), QStringLiteral("Czeka"), second);
    QTRY_COMPARE(m_fake.calls.size(), 2);
    // Another session never replaces this one's notification: it gets its own, which the fake
    // numbers 42.
    QCOMPARE(m_fake.calls[1].replaces, 0u);
    notifier.post(QStringLiteral("Projekt · Claude"), QStringLiteral("Gotowe"), first);
    QTRY_COMPARE(m_fake.calls.size(), 3);
    QCOMPARE(m_fake.calls[2].replaces, 41u); // the same session replaces its notification

    // A click on the second session's notification opens that session.
    QDBusMessage click = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                    QStringLiteral("org.freedesktop.Notifications"),
                                                    QStringLiteral("ActionInvoked"));
    // 42 is the second session's notification; 41 would open the first.
    click << 42u << QStringLiteral("default");
    QVERIFY(fakeBus().send(click));
    QTRY_VERIFY(opened.has_value());
    QCOMPARE(*opened, second);

    // Closed notifications are forgotten: the next one is new.
    QDBusMessage closed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("NotificationClosed"));
    // 41 is the first session's notification; the second session's stays open.
    closed << 41u << 2u;
    QVERIFY(fakeBus().send(closed));
    // Nothing outside shows that the closing was handled, so the event loop gets 100 ms. Posted
    // too early, the next notification would still ask to replace 41.
    QTest::qWait(100);
    // Switched while the Notifier exists: the next posting already goes by the new setting.
    SettingsStore::setBool(Preferences::kNotificationSound, false);
    notifier.post(QStringLiteral("Projekt · Claude"), QStringLiteral("Znowu"), first);
    QTRY_COMPARE(m_fake.calls.size(), 4);
    QCOMPARE(m_fake.calls[3].replaces, 0u);
    QCOMPARE(m_fake.calls[3].hints.value(QStringLiteral("suppress-sound")).toBool(), true);
}

void NotifierDBusTest::clickCarriesTheServersActivationToken()
{
    QVERIFY(fakeBus().registerService(QStringLiteral("org.freedesktop.Notifications")));
    Notifier notifier(QDBusConnection::sessionBus(), m_preferences, QStringLiteral("talvomat"));
    QList<std::pair<Uuid, QString>> opened;
    connect(&notifier, &Notifier::openRequested, this, [&opened](const Uuid& id, const QString& token) { opened.append({id, token}); });
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();
    // Read before posting, as earlier tests have used up ids: the first session gets firstID and
    // the second firstID + 1.
    const uint firstID = m_fake.next;
    notifier.post(QStringLiteral("Projekt · Claude"), QStringLiteral("Czeka"), first);
    // The first call has to be in before the second is posted, or the order of the ids would be
    // left to chance.
    QTRY_COMPARE(m_fake.calls.size(), 1);
    notifier.post(QStringLiteral("Projekt · Inna"), QStringLiteral("Gotowe"), second);
    QTRY_COMPARE(m_fake.calls.size(), 2);

    // Both signals carry an id and a text, so one helper serves for them. A true result means that
    // the message was sent, not that the Notifier has read it; hence the QTRY_COMPARE after each
    // click.
    const auto signal = [this](const char* name, uint id, const QString& text) {
        QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                          QStringLiteral("org.freedesktop.Notifications"),
                                                          QString::fromLatin1(name));
        message << id << text;
        return fakeBus().send(message);
    };
    // As a server on Wayland sends them: the token, then the click.
    QVERIFY(signal("ActivationToken", firstID, QStringLiteral("token-1")));
    QVERIFY(signal("ActionInvoked", firstID, QStringLiteral("default")));
    QTRY_COMPARE(opened.size(), 1);
    QCOMPARE(opened[0].first, first);
    QCOMPARE(opened[0].second, QStringLiteral("token-1"));

    // A token is spent with its click: the next click on the same
    // notification, from a server that sends none, carries none; nor does
    // one sent for another notification reach this one.
    QVERIFY(signal("ActivationToken", firstID + 1, QStringLiteral("token-2")));
    QVERIFY(signal("ActionInvoked", firstID, QStringLiteral("default")));
    QTRY_COMPARE(opened.size(), 2);
    QCOMPARE(opened[1], std::make_pair(first, QString()));
    QVERIFY(signal("ActionInvoked", firstID + 1, QStringLiteral("default")));
    QTRY_COMPARE(opened.size(), 3);
    // The token sent two signals earlier was kept for this notification, although the other one
    // was clicked in between.
    QCOMPARE(opened[2], std::make_pair(second, QStringLiteral("token-2")));
}

void NotifierDBusTest::burstReplacesWithTheNewest()
{
    // Three changes of one session before the server answered the first:
    // the last waits for the first's id and replaces it; the middle one is
    // never shown.
    QVERIFY(fakeBus().registerService(QStringLiteral("org.freedesktop.Notifications")));
    Notifier notifier(QDBusConnection::sessionBus(), m_preferences, QStringLiteral("talvomat"));
    const Uuid session = Uuid::random();
    const uint firstID = m_fake.next;
    // The event loop does not run between the three posts, so no answer from the server can be
    // read before the third is in.
    notifier.post(QStringLiteral("Projekt · Claude"), QStringLiteral("Pierwsza"), session);
    notifier.post(QStringLiteral("Projekt · Claude"), QStringLiteral("Druga"), session);
    notifier.post(QStringLiteral("Projekt · Claude"), QStringLiteral("Trzecia"), session);
    // Two calls for three postings: the newest waiting text takes the place of the one before it.
    QTRY_COMPARE(m_fake.calls.size(), 2);
    QCOMPARE(m_fake.calls[0].body, QStringLiteral("Pierwsza"));
    QCOMPARE(m_fake.calls[0].replaces, 0u);
    QCOMPARE(m_fake.calls[1].body, QStringLiteral("Trzecia"));
    // The third posting must have waited for the answer to the first. Sent at once, it would have
    // carried 0 and made a second notification.
    QCOMPARE(m_fake.calls[1].replaces, firstID);
}

void NotifierDBusTest::offOrWithoutServer()
{
    Notifier notifier(QDBusConnection::sessionBus(), m_preferences, QStringLiteral("talvomat"));
    int beeps = 0;
    connect(&notifier, &Notifier::beepWanted, this, [&beeps] { ++beeps; });
    notifier.post(QStringLiteral("a"), QStringLiteral("b"), Uuid::random());
    QTRY_COMPARE(beeps, 1); // no server: a beep while sounds are on

    // From here on there is a server but notifications are off: the posting may lead neither to a
    // call nor to a beep.
    SettingsStore::setBool(Preferences::kNotifications, false);
    QVERIFY(fakeBus().registerService(QStringLiteral("org.freedesktop.Notifications")));
    notifier.post(QStringLiteral("a"), QStringLiteral("b"), Uuid::random());
    // That nothing happens cannot be polled for, so a wrong call or beep gets 100 ms to show
    // itself.
    QTest::qWait(100);
    QCOMPARE(beeps, 1);
    QVERIFY(m_fake.calls.isEmpty());
}

// The bus said that nobody owns the name: the next postings beep at once,
// without asking again, until a server takes the name.
void NotifierDBusTest::missingServerIsAskedAgainOnceOneComes()
{
    Notifier notifier(QDBusConnection::sessionBus(), m_preferences, QStringLiteral("talvomat"));
    int beeps = 0;
    connect(&notifier, &Notifier::beepWanted, this, [&beeps] { ++beeps; });
    notifier.post(QStringLiteral("a"), QStringLiteral("b"), Uuid::random());
    QVERIFY(!notifier.serverMissing()); // asked first
    // The beep hangs on the bus's answer, which cannot be read before the event loop runs in the
    // next line.
    QCOMPARE(beeps, 0);
    QTRY_COMPARE(beeps, 1);
    QVERIFY(notifier.serverMissing());
    notifier.post(QStringLiteral("a"), QStringLiteral("c"), Uuid::random());
    QCOMPARE(beeps, 2); // at once: no round trip

    QVERIFY(fakeBus().registerService(QStringLiteral("org.freedesktop.Notifications")));
    // No posting comes before this: the name finding an owner is enough to clear the mark.
    QTRY_VERIFY(!notifier.serverMissing());
    notifier.post(QStringLiteral("Projekt · Claude"), QStringLiteral("Czeka"), Uuid::random());
    QTRY_COMPARE(m_fake.calls.size(), 1);
    QCOMPARE(m_fake.calls[0].body, QStringLiteral("Czeka"));
    // Leaves time for a beep that should not come: with a server there, the count has to stay at
    // 2.
    QTest::qWait(50);
    QCOMPARE(beeps, 2);
}

// A server installed to be started on demand owns no name until somebody
// asks for it: the bus is asked again after a while.
void NotifierDBusTest::missingServerIsAskedAgainAfterAWhile()
{
    Notifier notifier(QDBusConnection::sessionBus(), m_preferences, QStringLiteral("talvomat"));
    // Long enough for the second posting to come while the server still counts as missing, and
    // well within the five seconds that QTRY_VERIFY waits. It is set before the first posting,
    // which is the one that finds the server missing.
    notifier.recheckAfter = std::chrono::milliseconds(300);
    int beeps = 0;
    connect(&notifier, &Notifier::beepWanted, this, [&beeps] { ++beeps; });
    const Uuid session = Uuid::random();
    notifier.post(QStringLiteral("a"), QStringLiteral("b"), session);
    QTRY_COMPARE(beeps, 1);
    notifier.post(QStringLiteral("a"), QStringLiteral("c"), session);
    QCOMPARE(beeps, 2);
    // Still nobody owns the name; the mark goes because the time is up, not because a server came.
    QTRY_VERIFY(!notifier.serverMissing());
    notifier.post(QStringLiteral("a"), QStringLiteral("d"), session);
    QCOMPARE(beeps, 2); // asked again: the answer decides
    // The answer is again that there is no server: a beep follows, and the mark is back.
    QTRY_COMPARE(beeps, 3);
    QVERIFY(notifier.serverMissing());
}

void NotifierDBusTest::badge()
{
    LauncherListener listener;
    // The empty service and path match any sender and any object, so only the interface and the
    // signal's name have to agree.
    QVERIFY(fakeBus().connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                              QStringLiteral("Update"), &listener, SLOT(update(QString, QVariantMap))));
    Notifier notifier(QDBusConnection::sessionBus(), m_preferences, QStringLiteral("talvomat"));
    notifier.setBadge(3);
    notifier.setBadge(0);
    // On an attached bus both counts go out, one signal each and in order; they are not merged as
    // they are before attaching.
    QTRY_COMPARE(listener.updates.size(), 2);
    // The desktop file's name comes from the one given to the Notifier's constructor.
    QCOMPARE(listener.uris[0], QStringLiteral("application://talvomat.desktop"));
    QCOMPARE(listener.updates[0].value(QStringLiteral("count")).toLongLong(), 3);
    QCOMPARE(listener.updates[0].value(QStringLiteral("count-visible")).toBool(), true);
    // A count of 0 hides the badge and does not show a zero.
    QCOMPARE(listener.updates[1].value(QStringLiteral("count-visible")).toBool(), false);
}

// The application attaches the bus after its first paint: a count set before
// goes out then, and a posting that comes first attaches it on the spot.
void NotifierDBusTest::busAttachedAfterTheStart()
{
    LauncherListener listener;
    QVERIFY(fakeBus().connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                              QStringLiteral("Update"), &listener, SLOT(update(QString, QVariantMap))));
    {
        Notifier notifier(m_preferences, QStringLiteral("talvomat"));
        QVERIFY(!notifier.outbox().isConnected());
        notifier.setBadge(5);
        notifier.setBadge(2);
        // Gives a count sent too early the time to reach the listener, so that the 0 below means
        // something.
        QTest::qWait(50);
        QCOMPARE(listener.updates.size(), 0);
        notifier.attachBus(QDBusConnection::sessionBus());
        QVERIFY(notifier.outbox().isConnected());
        QTRY_COMPARE(listener.updates.size(), 1); // only the latest count
        QCOMPARE(listener.updates[0].value(QStringLiteral("count")).toLongLong(), 2);
    }

    QVERIFY(fakeBus().registerService(QStringLiteral("org.freedesktop.Notifications")));
    Notifier notifier(m_preferences, QStringLiteral("talvomat"));
    int asked = 0;
    // Hands over a way to get the bus, not the bus itself; asked counts how often it is used.
    notifier.attachBusLater([&asked] {
        ++asked;
        return QDBusConnection::sessionBus();
    });
    bool beeped = false;
    connect(&notifier, &Notifier::beepWanted, this, [&beeped] { beeped = true; });
    notifier.post(QStringLiteral("Projekt · Claude"), QStringLiteral("Czeka"), Uuid::random());
    // Compared without waiting: by the time post() returns, the function has been asked.
    QCOMPARE(asked, 1);
    QTRY_COMPARE(m_fake.calls.size(), 1);
    // A bus attached only by this posting must not be taken for one without a server.
    QVERIFY(!beeped);
    notifier.attachBus(QDBusConnection::sessionBus()); // once attached, it stays as it is
    notifier.post(QStringLiteral("Projekt · Claude"), QStringLiteral("Gotowe"), Uuid::random());
    QTRY_COMPARE(m_fake.calls.size(), 2);
    // The second posting went out over the bus already attached, so the function was not asked
    // again.
    QCOMPARE(asked, 1);
}

void NotifierDBusTest::phonePush_data()
{
    QTest::addColumn<int>("status"); // 0: nobody listens
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("message"); // empty: success; "*": any system text
    QTest::newRow("accepted") << 200 << QStringLiteral("moj-temat") << QString();
    QTest::newRow("server error") << 500 << QStringLiteral("moj-temat") << QStringLiteral("Serwer ntfy odpowiedział 500");
    QTest::newRow("refused connection") << 0 << QStringLiteral("moj-temat") << QStringLiteral("*");
    // The server would answer 200, so the error can only come from the topic. Two spaces count as
    // blank, just like no text.
    QTest::newRow("blank topic") << 200 << QStringLiteral("  ") << QStringLiteral("Wpisz temat ntfy");
}

void NotifierDBusTest::phonePush()
{
    QFETCH(int, status);
    QFETCH(QString, topic);
    QFETCH(QString, message);
    LocalHttpServer server;
    server.status = status;
    // Read while the server still listens: in the row with status 0 it is closed next, and the
    // push then goes to a port that refuses it.
    const quint16 port = server.port();
    if (status == 0)
        server.close();

    Notifier notifier(QDBusConnection::sessionBus(), m_preferences, QStringLiteral("talvomat"));
    TalvoCore::Notifications::PhonePushConfig config{QStringLiteral("http://127.0.0.1:%1").arg(port).toStdString(),
                                      topic.toStdString(), false, 2};
    // Two layers: the outer one tells whether the callback has come, the inner one whether it
    // brought an error text. An accepted push leaves the inner one empty, which a single optional
    // could not tell from no callback yet.
    std::optional<std::optional<QString>> result;
    notifier.postPhone(QStringLiteral("Projekt · Claude"), QStringLiteral("Czeka na Ciebie"), true, config,
                       [&result](std::optional<QString> text) { result = text; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
    if (message.isEmpty()) {
        QVERIFY(!result->has_value());
        QCOMPARE(server.requests.size(), 1);
        QVERIFY(server.requests[0].contains("\"topic\":\"moj-temat\""));
        // An accepted push writes nothing to the log.
        QVERIFY(m_log.isEmpty());
        return;
    }
    QVERIFY(result->has_value());
    if (message == QLatin1String("*"))
        QVERIFY(!(*result)->isEmpty());
    else
        QCOMPARE(**result, message);
    // A blank topic is told through the callback only. A push that failed at the server or on the
    // way is logged as well, in exactly one line with the same text behind the prefix.
    if (topic.trimmed().isEmpty())
        QVERIFY(m_log.isEmpty());
    else
        QCOMPARE(m_log, QStringList{QStringLiteral("Talvomat: ntfy: ") + **result});
}

QTEST_MAIN(NotifierDBusTest)
#include "NotifierDBusTest.moc"
