// The settings model over a temporary preferences file: what the preferences
// it shows read from a store holding missing, ill-typed and out-of-range
// values, what every assignment writes and announces, and the window's own
// transient state.

#include "TalvoCore/Notifications/PhonePush.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoViews/SettingsWindow/SettingsModel.h"
#include "Support/TemporaryPrefs.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Builds a SettingsModel over a temporary store and checks what Preferences reads from it, what
// its setters write and which signals they send. A read turns a missing or unusable value into a
// default and leaves the store alone. A setter writes even a value equal to the current one, but
// signals only a change. Writes and removals made straight through SettingsStore reach the same
// Preferences object, which the tests share while init gives each of them its own store.
class SettingsModelTest : public QObject {
    Q_OBJECT

private slots:
    void init() { m_prefs = std::make_unique<TemporaryPrefs>(); }
    void cleanup() { m_prefs.reset(); }

    void emptyStoreGivesDefaults();
    void storedValuesAsRead_data();
    void storedValuesAsRead();
    void everyAssignmentWritesOnlyChangesNotify();
    void fontAssignmentsWriteAndAnnounce();
    void keystrokesWriteAllFourPhoneKeys();
    void switchesFollowAnotherWriterWithoutWriting();
    void preferencesFileIsPrivate();

private:
    // Outlives every store that init creates, so a value left over from an earlier test would show
    // up as a wrong default in the next one.
    Preferences m_preferences;
    std::unique_ptr<TemporaryPrefs> m_prefs;
};

void SettingsModelTest::emptyStoreGivesDefaults()
{
    SettingsModel model(m_preferences, QStringList{QStringLiteral("Mono A")}, nullptr);
    const Preferences& prefs = model.preferences();
    QVERIFY(prefs.copyOnSelect());
    QVERIFY(prefs.autoTitles());
    QVERIFY(prefs.restoreSessions());
    QVERIFY(!prefs.autoTrustFolders());
    QVERIFY(prefs.notifications());
    QVERIFY(prefs.notificationSound());
    QCOMPARE(prefs.phonePush().server, std::string(TalvoCore::Notifications::PhonePush::defaultServer));
    QCOMPARE(prefs.phonePush().topic, std::string());
    QVERIFY(!prefs.phonePush().alsoDone);
    QCOMPARE(prefs.phonePush().idleMinutes, 2);
    // No family is a valid state. value_or makes a missing family and an empty one look the same
    // here.
    QCOMPARE(prefs.fontFamily().value_or(QString()), QString());
    QCOMPARE(prefs.fontSize(), 13.0);
    QCOMPARE(model.tab(), SettingsTab::Wyglad);
    // All three are optionals, so this asks whether they are unset, not whether they hold an empty
    // text.
    QVERIFY(!model.recording() && !model.message() && !model.phoneResult());
    QCOMPARE(model.revision(), 0);
    QCOMPARE(model.families(), QStringList{QStringLiteral("Mono A")});
    // Reading writes nothing.
    QVERIFY(SettingsStore::settings().allKeys().isEmpty());
}

void SettingsModelTest::storedValuesAsRead_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    // Names the getter that storedValuesAsRead calls. It is not always the key: autoTrustFolders
    // is read under the name autoTrust.
    QTest::addColumn<QString>("member");
    QTest::addColumn<QVariant>("expected");

    // Qt converts the text "false" to the Bool false, and the default here is true, so a plain
    // conversion would fail this row. The next row is the mirror case, with "true" against a
    // default of off.
    QTest::newRow("a string under a Bool key reads as its default (on)")
        << "copyOnSelect" << QVariant(QStringLiteral("false")) << "copyOnSelect" << QVariant(true);
    QTest::newRow("a string under a Bool key reads as its default (off)")
        << "autoTrustFolders" << QVariant(QStringLiteral("true")) << "autoTrust" << QVariant(false);
    QTest::newRow("a stored false is false") << "notifications" << QVariant(false) << "notifications" << QVariant(false);
    QTest::newRow("sound stored off") << "notificationSound" << QVariant(false) << "sound" << QVariant(false);
    // The text is not parsed, although it holds a whole number that would make a valid time.
    QTest::newRow("idle minutes as text reads as 2")
        << "phoneIdleMinutes" << QVariant(QStringLiteral("5")) << "idleMinutes" << QVariant(2);
    // The fraction makes the whole value unusable: it is neither cut to 7 nor rounded to 8.
    QTest::newRow("idle minutes with a fraction reads as 2") << "phoneIdleMinutes" << QVariant(7.5) << "idleMinutes" << QVariant(2);
    QTest::newRow("idle minutes outside the choices stay") << "phoneIdleMinutes" << QVariant(7) << "idleMinutes" << QVariant(7);
    // An empty text is still a text and is kept. Only a value of another type, as the 5 in the
    // next row, falls back to the default server.
    QTest::newRow("an empty server stays empty") << "phoneServer" << QVariant(QString()) << "server" << QVariant(QString());
    QTest::newRow("a server that is not text gives the default")
        << "phoneServer" << QVariant(5) << "server"
        << QVariant(QString::fromUtf8(TalvoCore::Notifications::PhonePush::defaultServer.data()));
    QTest::newRow("font size 0 reads as 13") << "terminalFontSize" << QVariant(0) << "fontSize" << QVariant(13.0);
    QTest::newRow("a negative font size reads as 13") << "terminalFontSize" << QVariant(-4.0) << "fontSize" << QVariant(13.0);
    // The upper limit of 28 applies when a size is assigned, not when it is read: a stored 40
    // reads as 40, while setFontSize(40) stores 28.
    QTest::newRow("a size above 28 is shown unlimited") << "terminalFontSize" << QVariant(40) << "fontSize" << QVariant(40.0);
    // This value is positive and finite as a double, so checks for sign and infinity would let it
    // through. It is far beyond what a float can hold.
    QTest::newRow("a size no font can take reads as 13")
        << "terminalFontSize" << QVariant(1e308) << "fontSize" << QVariant(13.0);
    QTest::newRow("a fractional size stays") << "terminalFontSize" << QVariant(13.5) << "fontSize" << QVariant(13.5);
    QTest::newRow("a size text that is no number reads as 13")
        << "terminalFontSize" << QVariant(QStringLiteral("duży")) << "fontSize" << QVariant(13.0);
    // Qt's text conversion accepts "inf" and gives infinity, which is greater than 0, so a test
    // for a positive size is not enough.
    QTest::newRow("a size that is not finite reads as 13")
        << "terminalFontSize" << QVariant(QStringLiteral("inf")) << "fontSize" << QVariant(13.0);
    // The number must not turn into a family called "12".
    QTest::newRow("a family that is not text reads as none")
        << "terminalFontFamily" << QVariant(12) << "fontFamily" << QVariant(QString());
    // The name is not checked against the offered families: the test passes the model an empty
    // list and the name still comes back.
    QTest::newRow("a stored family as it is")
        << "terminalFontFamily" << QVariant(QStringLiteral("Nie Ma Takiej")) << "fontFamily" << QVariant(QStringLiteral("Nie Ma Takiej"));
}

void SettingsModelTest::storedValuesAsRead()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, member);
    QFETCH(QVariant, expected);
    // Written through the raw settings because the typed setters of SettingsStore could not put a
    // value of the wrong type under a key.
    SettingsStore::settings().setValue(key, stored);
    SettingsModel model(m_preferences, QStringList{}, nullptr);
    const Preferences& prefs = model.preferences();
    QVariant actual;
    // One branch for each name in the member column. A name without a branch leaves actual
    // invalid, so a row for another preference needs its own branch here. The idle minutes are
    // cast to int and the server is converted to QString to match the types in the rows.
    if (member == QLatin1String("copyOnSelect")) actual = prefs.copyOnSelect();
    else if (member == QLatin1String("autoTrust")) actual = prefs.autoTrustFolders();
    else if (member == QLatin1String("notifications")) actual = prefs.notifications();
    else if (member == QLatin1String("sound")) actual = prefs.notificationSound();
    else if (member == QLatin1String("idleMinutes")) actual = int(prefs.phonePush().idleMinutes);
    else if (member == QLatin1String("server")) actual = QString::fromStdString(prefs.phonePush().server);
    else if (member == QLatin1String("fontSize")) actual = prefs.fontSize();
    else if (member == QLatin1String("fontFamily")) actual = prefs.fontFamily().value_or(QString());
    QCOMPARE(actual, expected);
    // The store keeps what it held until the preference is next assigned.
    QCOMPARE(SettingsStore::object(key), stored);
}

void SettingsModelTest::everyAssignmentWritesOnlyChangesNotify()
{
    SettingsModel model(m_preferences, QStringList{}, nullptr);
    Preferences& prefs = model.preferences();
    QSignalSpy changed(&prefs, &Preferences::autoTrustFoldersChanged);
    prefs.setAutoTrustFolders(false); // equal to the default
    QCOMPARE(changed.count(), 0);
    // The key exists now although the value did not change: assigning false over the default false
    // writes it and sends no signal.
    QCOMPARE(SettingsStore::object(QStringLiteral("autoTrustFolders")), QVariant(false));
    prefs.setAutoTrustFolders(true);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(SettingsStore::object(QStringLiteral("autoTrustFolders")), QVariant(true));

    // A key removed by another writer is heard as the return to the default,
    // and written again by the next assignment.
    SettingsStore::remove(QStringLiteral("autoTrustFolders"));
    // The removal takes the value from true back to the default false, which counts as the second
    // change. No event loop runs in between, so the signal has to come within remove itself.
    QCOMPARE(changed.count(), 2);
    QVERIFY(!prefs.autoTrustFolders());
    prefs.setAutoTrustFolders(true);
    QCOMPARE(changed.count(), 3);
    QCOMPARE(SettingsStore::object(QStringLiteral("autoTrustFolders")), QVariant(true));

    // Transient members change and notify, and write nothing.
    QSignalSpy tab(&model, &SettingsModel::tabChanged);
    // The second, equal call must stay silent, so one signal is expected from the two calls.
    model.setTab(SettingsTab::Skroty);
    model.setTab(SettingsTab::Skroty);
    QCOMPARE(tab.count(), 1);
    model.bumpRevision();
    QCOMPARE(model.revision(), 1);
    QVERIFY(!SettingsStore::settings().contains(QStringLiteral("tab")));
}

void SettingsModelTest::fontAssignmentsWriteAndAnnounce()
{
    SettingsModel model(m_preferences, QStringList{}, nullptr);
    Preferences& prefs = model.preferences();
    QSignalSpy announced(&prefs, &Preferences::fontSizeChanged);

    // The size is limited before it is stored, and limiting it must not cause a second
    // announcement.
    prefs.setFontSize(40);
    QCOMPARE(announced.count(), 1);
    QCOMPARE(SettingsStore::object(QStringLiteral("terminalFontSize")).toDouble(), 28.0);
    QCOMPARE(prefs.fontSize(), 28.0); // what the window shows is what was stored
    // The lower limit is 9, so with the case above a stored size lies between 9 and 28.
    prefs.setFontSize(3);
    QCOMPARE(SettingsStore::object(QStringLiteral("terminalFontSize")).toDouble(), 9.0);

    prefs.setFontFamily(QStringLiteral("DejaVu Sans Mono"));
    QCOMPARE(SettingsStore::object(QStringLiteral("terminalFontFamily")), QVariant(QStringLiteral("DejaVu Sans Mono")));
    // Counted after the family was first assigned, so that the comparison covers only the repeated
    // assignment. The spy on the family is created here for the same reason.
    const int before = announced.count();
    QSignalSpy familyChanged(&prefs, &Preferences::fontFamilyChanged);
    prefs.setFontFamily(QStringLiteral("DejaVu Sans Mono"));
    QCOMPARE(announced.count(), before); // the same family changes no terminal
    QCOMPARE(familyChanged.count(), 0);  // nobody told of a change

    // No family is stored by removing the key, not by writing an empty name, and it counts as a
    // change.
    prefs.setFontFamily(std::nullopt);
    QVERIFY(!SettingsStore::settings().contains(QStringLiteral("terminalFontFamily")));
    QCOMPARE(familyChanged.count(), 1);
}

void SettingsModelTest::keystrokesWriteAllFourPhoneKeys()
{
    SettingsModel model(m_preferences, QStringList{}, nullptr);
    Preferences& prefs = model.preferences();
    for (const char* typed : {"a", "ab"}) {
        // This is a copy, so changing the topic has no effect until setPhonePush hands the whole
        // configuration back. That call writes all four keys, also the three that were not
        // touched.
        auto config = prefs.phonePush();
        config.topic = typed;
        prefs.setPhonePush(config);
        QCOMPARE(SettingsStore::object(QStringLiteral("phoneTopic")), QVariant(QString::fromLatin1(typed)));
        QCOMPARE(SettingsStore::object(QStringLiteral("phoneServer")),
                 QVariant(QString::fromUtf8(TalvoCore::Notifications::PhonePush::defaultServer.data())));
        QCOMPARE(SettingsStore::object(QStringLiteral("phoneAlsoDone")), QVariant(false));
        QCOMPARE(SettingsStore::object(QStringLiteral("phoneIdleMinutes")).toLongLong(), 2);
    }
    // Nothing is trimmed: a topic of spaces is stored as typed.
    auto config = prefs.phonePush();
    // Blanks are removed only when a push is sent: the tab's own test stores "  proba  " and finds
    // "proba" in the request.
    config.topic = "   ";
    prefs.setPhonePush(config);
    QCOMPARE(SettingsStore::object(QStringLiteral("phoneTopic")), QVariant(QStringLiteral("   ")));
}

void SettingsModelTest::switchesFollowAnotherWriterWithoutWriting()
{
    SettingsModel model(m_preferences, QStringList{}, nullptr);
    Preferences& prefs = model.preferences();
    QVERIFY(prefs.copyOnSelect());
    // The spy has to be in place before the store is written, since the change is announced during
    // the write.
    QSignalSpy changed(&prefs, &Preferences::copyOnSelectChanged);
    // Another writer of the same key, as the main menu's "Kopiuj przy zaznaczaniu" was.
    SettingsStore::setBool(QStringLiteral("copyOnSelect"), false);
    QVERIFY(!prefs.copyOnSelect());
    QCOMPARE(changed.count(), 1);
    // Following a change to one key must not write the others. A stored default here would mean
    // that reading had turned into writing.
    QVERIFY(!SettingsStore::settings().contains(QStringLiteral("autoTitles")));
}

void SettingsModelTest::preferencesFileIsPrivate()
{
    SettingsModel model(m_preferences, QStringList{}, nullptr);
    auto config = model.preferences().phonePush();
    config.topic = "talvomat-sekret";
    model.preferences().setPhonePush(config);
    // QSettings writes to disk lazily, so without sync the file might not exist yet or might lack
    // the topic.
    SettingsStore::settings().sync();
    const QFileInfo file(SettingsStore::settings().fileName());
    QVERIFY(file.exists());
    // Only the read and write bits of group and others are masked in, and all four must be clear.
    // Mode 0600 passes, while 0640 would leave ReadGroup set.
    QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
}

QTEST_MAIN(SettingsModelTest)
#include "SettingsModelTest.moc"
