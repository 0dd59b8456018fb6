// The notifications tab: its switches and fields write the model (and so the
// store) at each edit, and the test push reports its outcome in the result
// line, against a local HTTP server on 127.0.0.1 and a closed port.

#include "TalvoServices/AppLog.h"
#include "TalvoServices/Notifier.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoViews/SettingsWindow/NotificationsTab.h"
#include "TalvoViews/SettingsWindow/SettingsModel.h"
#include "Support/LocalHttpServer.h"
#include "Support/TemporaryPrefs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>

// Drives a real NotificationsTab over a SettingsModel, a Notifier and temporary preferences, and
// checks both what the widgets show and what SettingsStore then holds. A test that needs other
// values stores them first and calls makeTab afterwards, so the tab is built over them. Clicks and
// key presses go from widget to model to store. The test push goes out over HTTP and comes back as
// the model's phoneResult and the text of the result line, with failures also collected from
// AppLog in m_log.
class NotificationsTabTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void soundFollowsNotifications();
    void fieldsWriteAtEachEdit();
    void idlePickerWithAnUnknownValue();
    void testButtonFollowsTheTopic();
    void testPushOutcomes_data();
    void testPushOutcomes();
    void blankTopicAnswersAtOnce();

private:
    void makeTab();

    // One instance lives through all the tests while init replaces the store under it, so its
    // values have to follow the store. Declared first, it is destroyed after the objects that were
    // given a reference to it.
    Preferences m_preferences;
    std::unique_ptr<TemporaryPrefs> m_prefs;
    std::unique_ptr<Notifier> m_notifier;
    std::unique_ptr<SettingsModel> m_model;
    std::unique_ptr<NotificationsTab> m_tab;
    QStringList m_log;
};

void NotificationsTabTest::init()
{
    m_prefs = std::make_unique<TemporaryPrefs>();
    m_log.clear();
    AppLog::setSink([this](const QString& line) { m_log << line; });
}

void NotificationsTabTest::cleanup()
{
    // The tab was given the model by reference and the notifier as a raw pointer, so it goes
    // first. The temporary preferences go last, after everything built over them.
    m_tab.reset();
    m_model.reset();
    m_notifier.reset();
    // The sink captures this. Left in place, a line logged after the fixture is gone would be
    // appended to a destroyed list.
    AppLog::setSink({});
    m_prefs.reset();
}

void NotificationsTabTest::makeTab()
{
    // No D-Bus connection is registered under this name, so the notifier gets a disconnected one
    // and the tests need no session bus.
    m_notifier = std::make_unique<Notifier>(QDBusConnection(QStringLiteral("brak")), m_preferences, QStringLiteral("talvomat"));
    m_model = std::make_unique<SettingsModel>(m_preferences, QStringList{}, nullptr);
    m_tab = std::make_unique<NotificationsTab>(*m_model, m_notifier.get());
    m_tab->show();
}

void NotificationsTabTest::soundFollowsNotifications()
{
    // Stored off, which differs from the default of on: if switching notifications off and on
    // reset the sound, the checks below would see it.
    SettingsStore::setBool(QStringLiteral("notificationSound"), false);
    makeTab();
    QVERIFY(m_tab->notificationsSwitch()->isChecked());
    QVERIFY(m_tab->soundSwitch()->isEnabled());
    QVERIFY(!m_tab->soundSwitch()->isChecked());
    m_tab->notificationsSwitch()->click();
    QCOMPARE(SettingsStore::object(QStringLiteral("notifications")), QVariant(false));
    QVERIFY(!m_tab->soundSwitch()->isEnabled());
    QVERIFY(!m_tab->soundSwitch()->isChecked());
    m_tab->notificationsSwitch()->click();
    QVERIFY(m_tab->soundSwitch()->isEnabled());
    QVERIFY(!m_tab->soundSwitch()->isChecked()); // unchanged, and still stored
    QCOMPARE(SettingsStore::object(QStringLiteral("notificationSound")), QVariant(false));
}

void NotificationsTabTest::fieldsWriteAtEachEdit()
{
    makeTab();
    QTest::keyClicks(m_tab->topicField(), QStringLiteral("ab"));
    QCOMPARE(m_model->preferences().phonePush().topic, std::string("ab"));
    QCOMPARE(SettingsStore::object(QStringLiteral("phoneTopic")), QVariant(QStringLiteral("ab")));
    // Only the topic was typed, yet the idle time is stored too, at its default of 2: the phone
    // settings are written together.
    QCOMPARE(SettingsStore::object(QStringLiteral("phoneIdleMinutes")).toLongLong(), 2);

    // Selecting all and pressing Backspace empties the field in one edit. The empty text is stored
    // as it is, and the default server does not come back.
    m_tab->serverField()->selectAll();
    QTest::keyClick(m_tab->serverField(), Qt::Key_Backspace);
    QCOMPARE(SettingsStore::object(QStringLiteral("phoneServer")), QVariant(QString()));

    m_tab->randomButton()->click();
    const QString topic = SettingsStore::stringValue(QStringLiteral("phoneTopic")).value_or(QString());
    // The topic is random, so only its form is checked: the 9 characters of the prefix and 20
    // lower-case letters or digits, 29 in all.
    QVERIFY2(QRegularExpression(QStringLiteral("^talvomat-[a-z0-9]{20}$")).match(topic).hasMatch(), qPrintable(topic));
    QCOMPARE(m_tab->topicField()->text(), topic);

    m_tab->alsoDoneSwitch()->click();
    QCOMPARE(SettingsStore::object(QStringLiteral("phoneAlsoDone")), QVariant(true));
}

void NotificationsTabTest::idlePickerWithAnUnknownValue()
{
    SettingsStore::setInt(QStringLiteral("phoneIdleMinutes"), 7);
    makeTab();
    // 7 minutes is not among the picker's choices, so nothing is selected, and building the tab
    // must not replace the stored 7.
    QCOMPARE(m_tab->idlePicker()->currentIndex(), -1);
    QCOMPARE(SettingsStore::object(QStringLiteral("phoneIdleMinutes")).toLongLong(), 7);
    QCOMPARE(m_tab->idlePicker()->itemText(0), QStringLiteral("od razu"));
    // Emitting activated does not move the combo box by itself. That it ends at index 3 shows the
    // tab setting the picker from the new value, 15 minutes.
    emit m_tab->idlePicker()->activated(3);
    QCOMPARE(SettingsStore::object(QStringLiteral("phoneIdleMinutes")).toLongLong(), 15);
    QCOMPARE(m_tab->idlePicker()->currentIndex(), 3);
}

void NotificationsTabTest::testButtonFollowsTheTopic()
{
    makeTab();
    QVERIFY(!m_tab->testButton()->isEnabled());
    // Blanks alone do not count as a topic. The x typed next enables the button although the
    // blanks before it stay in the field.
    QTest::keyClicks(m_tab->topicField(), QStringLiteral("  \t"));
    QVERIFY(!m_tab->testButton()->isEnabled());
    QTest::keyClicks(m_tab->topicField(), QStringLiteral("x "));
    QVERIFY(m_tab->testButton()->isEnabled());
    QVERIFY(m_tab->resultLine()->isHidden());
}

void NotificationsTabTest::testPushOutcomes_data()
{
    QTest::addColumn<int>("status"); // 0: nothing listens
    QTest::addColumn<QString>("result");
    QTest::newRow("accepted") << 200 << QStringLiteral("Wysłane — sprawdź telefon.");
    QTest::newRow("refused") << 403 << QStringLiteral("Serwer ntfy odpowiedział 403");
    // The text of a failed connection is not fixed, so this row leaves it empty and the test
    // checks only what it must not be.
    QTest::newRow("no server") << 0 << QString();
}

void NotificationsTabTest::testPushOutcomes()
{
    QFETCH(int, status);
    QFETCH(QString, result);
    LocalHttpServer stub;
    stub.status = status == 0 ? 200 : status;
    // The port has to be read before the server closes: the last row then aims at a port that was
    // just in use and where nothing listens any more.
    const quint16 port = stub.port();
    if (status == 0)
        stub.close();
    SettingsStore::setString(QStringLiteral("phoneServer"), QStringLiteral("http://127.0.0.1:%1").arg(port));
    SettingsStore::setString(QStringLiteral("phoneTopic"), QStringLiteral("  proba  "));
    makeTab();

    m_tab->testButton()->click();
    // The click only starts the request. The answer needs the event loop, which first runs in the
    // QTRY_VERIFY below, so the interim text can be checked here without a race.
    QCOMPARE(m_model->phoneResult(), std::optional(QStringLiteral("Wysyłam…")));
    QCOMPARE(m_tab->resultLine()->text(), QStringLiteral("Wysyłam…"));
    QTRY_VERIFY(m_model->phoneResult() != std::optional(QStringLiteral("Wysyłam…")));
    const QString shown = m_model->phoneResult().value_or(QString());
    QCOMPARE(m_tab->resultLine()->text(), shown);
    if (status == 0) {
        QVERIFY(!shown.isEmpty());
        // A failed connection must read neither as an answer from the server nor as a success, and
        // the same text goes to the log exactly once.
        QVERIFY(!shown.startsWith(QStringLiteral("Serwer ntfy")) && !shown.startsWith(QStringLiteral("Wysłane")));
        QCOMPARE(m_log, QStringList{QStringLiteral("Talvomat: ntfy: ") + shown});
        return;
    }
    QCOMPARE(shown, result);
    QCOMPARE(stub.requests.size(), 1);
    // The waiting kind, to the topic without its spaces.
    const QByteArray body = LocalHttpServer::bodyOf(stub.requests[0]);
    QVERIFY(body.contains("\"topic\":\"proba\""));
    QVERIFY(body.contains("\"priority\":4"));
    // Only a failure is logged: 200 leaves the log empty, while 403 gives one line, the prefix
    // followed by the text shown in the tab.
    QCOMPARE(m_log, status == 200 ? QStringList{} : QStringList{QStringLiteral("Talvomat: ntfy: ") + result});
}

void NotificationsTabTest::blankTopicAnswersAtOnce()
{
    makeTab();
    // Called directly because the button is disabled while the topic is blank and a click would do
    // nothing. The answer is compared without waiting, so it has to be set before sendTest
    // returns.
    m_tab->sendTest();
    QCOMPARE(m_model->phoneResult(), std::optional(QStringLiteral("Wpisz temat ntfy")));
    QCOMPARE(m_tab->resultLine()->text(), QStringLiteral("Wpisz temat ntfy"));
}

QTEST_MAIN(NotificationsTabTest)
#include "NotificationsTabTest.moc"
