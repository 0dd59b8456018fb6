// The settings model over a temporary preferences file: what it reads from a
// store holding missing, ill-typed and out-of-range values, and what every
// assignment writes and announces.

#include "Notifications/PhonePush.h"
#include "Settings/SettingsStore.h"
#include "Settings/TerminalPrefs.h"
#include "SettingsWindow/SettingsModel.h"
#include "Support/TemporaryPrefs.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Runs a settings model against a preferences file that lasts for one test function or one data
// row. Tests seed the store through SettingsStore before they build the model, or read it back
// after an assignment, so what the model holds and what the store holds are checked apart. Signal
// spies count the announcements in between. Each test builds its own model as a local, which is
// gone before cleanup() drops the preferences beneath it.
class SettingsModelTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and around each row of a
    // data-driven one, so a value stored for one row cannot leak into the next.
    void init() { m_prefs = std::make_unique<TemporaryPrefs>(); }
    void cleanup() { m_prefs.reset(); }

    void emptyStoreGivesDefaults();
    void storedValuesAsRead_data();
    void storedValuesAsRead();
    void everyAssignmentWritesOnlyChangesNotify();
    void fontAssignmentsWriteAndAnnounce();
    void keystrokesWriteAllFourPhoneKeys();
    void switchesReloadWithoutWriting();
    void preferencesFileIsPrivate();

private:
    std::unique_ptr<TemporaryPrefs> m_prefs;
};

void SettingsModelTest::emptyStoreGivesDefaults()
{
    SettingsModel model(QStringList{QStringLiteral("Mono A")}, nullptr);
    QVERIFY(model.copyOnSelect());
    QVERIFY(model.autoTitles());
    QVERIFY(model.restoreSessions());
    QVERIFY(!model.autoTrust());
    QVERIFY(model.notifications());
    QVERIFY(model.sound());
    QCOMPARE(model.phone().server, std::string(TalvoCore::Notifications::PhonePush::defaultServer));
    QCOMPARE(model.phone().topic, std::string());
    QVERIFY(!model.phone().alsoDone);
    QCOMPARE(model.phone().idleMinutes, 2);
    // An empty family means that none is chosen; setFontFamily() returns to this state by removing
    // the key.
    QCOMPARE(model.fontFamily(), QString());
    QCOMPARE(model.fontSize(), 13.0);
    QCOMPARE(model.tab(), SettingsTab::wyglad);
    QVERIFY(!model.recording() && !model.message() && !model.phoneResult());
    QCOMPARE(model.revision(), 0);
    // The list handed to the constructor comes back as it was, so this check does not depend on
    // the fonts installed on the machine.
    QCOMPARE(model.families(), QStringList{QStringLiteral("Mono A")});
    // Reading writes nothing.
    QVERIFY(SettingsStore::settings().allKeys().isEmpty());
}

void SettingsModelTest::storedValuesAsRead_data()
{
    // "key" is the name in the store and "member" the name storedValuesAsRead() branches on. The
    // two can differ, as autoTrustFolders and autoTrust do.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QVariant>("expected");

    // QVariant's own conversion would turn the text "false" into false and, in the next row,
    // "true" into true. Each row expects the opposite, so a reader that converts text fails both.
    QTest::newRow("a string under a Bool key reads as its default (on)")
        << "copyOnSelect" << QVariant(QStringLiteral("false")) << "copyOnSelect" << QVariant(true);
    QTest::newRow("a string under a Bool key reads as its default (off)")
        << "autoTrustFolders" << QVariant(QStringLiteral("true")) << "autoTrust" << QVariant(false);
    QTest::newRow("a stored false is false") << "notifications" << QVariant(false) << "notifications" << QVariant(false);
    QTest::newRow("sound stored off") << "notificationSound" << QVariant(false) << "sound" << QVariant(false);
    // The text "5" would convert to 5, so getting 2 shows that the type is checked before the
    // value is used.
    QTest::newRow("idle minutes as text reads as 2")
        << "phoneIdleMinutes" << QVariant(QStringLiteral("5")) << "idleMinutes" << QVariant(2);
    // 7.5 is neither rounded nor truncated but replaced by 2, while the whole number 7 in the next
    // row is kept.
    QTest::newRow("idle minutes with a fraction reads as 2") << "phoneIdleMinutes" << QVariant(7.5) << "idleMinutes" << QVariant(2);
    QTest::newRow("idle minutes outside the choices stay") << "phoneIdleMinutes" << QVariant(7) << "idleMinutes" << QVariant(7);
    // An empty text is a valid stored value and differs from a missing key: the default server
    // stands in only for a missing or ill-typed one.
    QTest::newRow("an empty server stays empty") << "phoneServer" << QVariant(QString()) << "server" << QVariant(QString());
    QTest::newRow("a server that is not text gives the default")
        << "phoneServer" << QVariant(5) << "server"
        << QVariant(QString::fromUtf8(TalvoCore::Notifications::PhonePush::defaultServer.data()));
    QTest::newRow("font size 0 reads as 13") << "terminalFontSize" << QVariant(0) << "fontSize" << QVariant(13.0);
    QTest::newRow("a negative font size reads as 13") << "terminalFontSize" << QVariant(-4.0) << "fontSize" << QVariant(13.0);
    // Reading has no limit at 28: a stored 40 is shown as 40, although setFontSize(40) would write
    // 28.
    QTest::newRow("a size above 28 is shown unlimited") << "terminalFontSize" << QVariant(40) << "fontSize" << QVariant(40.0);
    // 1e308 is finite and positive, so checks for those two alone would let it through; it has to
    // be turned down for its magnitude.
    QTest::newRow("a size no font can take reads as 13")
        << "terminalFontSize" << QVariant(1e308) << "fontSize" << QVariant(13.0);
    QTest::newRow("a fractional size stays") << "terminalFontSize" << QVariant(13.5) << "fontSize" << QVariant(13.5);
    QTest::newRow("a size text that is no number reads as 13")
        << "terminalFontSize" << QVariant(QStringLiteral("duży")) << "fontSize" << QVariant(13.0);
    // Qt parses the text "inf" as infinity, so unlike the row above this one gets past the
    // conversion and must be caught afterwards.
    QTest::newRow("a size that is not finite reads as 13")
        << "terminalFontSize" << QVariant(QStringLiteral("inf")) << "fontSize" << QVariant(13.0);
    // 12 would convert to the text "12"; an empty family shows that it does not.
    QTest::newRow("a family that is not text reads as none")
        << "terminalFontFamily" << QVariant(12) << "fontFamily" << QVariant(QString());
    QTest::newRow("a stored family as it is")
        << "terminalFontFamily" << QVariant(QStringLiteral("Nie Ma Takiej")) << "fontFamily" << QVariant(QStringLiteral("Nie Ma Takiej"));
}

void SettingsModelTest::storedValuesAsRead()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, member);
    QFETCH(QVariant, expected);
    // The store is filled before the model is built, so the model's first reading already meets
    // the value under test.
    SettingsStore::settings().setValue(key, stored);
    SettingsModel model(QStringList{}, nullptr);
    QVariant actual;
    // A member name that matches no branch leaves `actual` invalid, so a mistyped name in the
    // table fails the comparison instead of passing unnoticed.
    if (member == QLatin1String("copyOnSelect")) actual = model.copyOnSelect();
    else if (member == QLatin1String("autoTrust")) actual = model.autoTrust();
    else if (member == QLatin1String("notifications")) actual = model.notifications();
    else if (member == QLatin1String("sound")) actual = model.sound();
    else if (member == QLatin1String("idleMinutes")) actual = int(model.phone().idleMinutes);
    else if (member == QLatin1String("server")) actual = QString::fromStdString(model.phone().server);
    else if (member == QLatin1String("fontSize")) actual = model.fontSize();
    else if (member == QLatin1String("fontFamily")) actual = model.fontFamily();
    QCOMPARE(actual, expected);
    // The store keeps what it held until the member is next assigned.
    QCOMPARE(SettingsStore::object(key), stored);
}

void SettingsModelTest::everyAssignmentWritesOnlyChangesNotify()
{
    SettingsModel model(QStringList{}, nullptr);
    QSignalSpy changed(&model, &SettingsModel::autoTrustChanged);
    model.setAutoTrust(false); // equal to the default
    QCOMPARE(changed.count(), 0);
    // The store was empty, so finding false here proves that an assignment writes even when the
    // value does not change.
    QCOMPARE(SettingsStore::object(QStringLiteral("autoTrustFolders")), QVariant(false));
    model.setAutoTrust(true);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(SettingsStore::object(QStringLiteral("autoTrustFolders")), QVariant(true));

    // A key removed behind the model's back is written again by an equal assignment.
    SettingsStore::remove(QStringLiteral("autoTrustFolders"));
    model.setAutoTrust(true);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(SettingsStore::object(QStringLiteral("autoTrustFolders")), QVariant(true));

    // Transient members change and notify, and write nothing.
    QSignalSpy tab(&model, &SettingsModel::tabChanged);
    // The second call repeats the value, so two assignments give one signal.
    model.setTab(SettingsTab::skroty);
    model.setTab(SettingsTab::skroty);
    QCOMPARE(tab.count(), 1);
    model.bumpRevision();
    QCOMPARE(model.revision(), 1);
    QVERIFY(!SettingsStore::settings().contains(QStringLiteral("tab")));
}

void SettingsModelTest::fontAssignmentsWriteAndAnnounce()
{
    SettingsModel model(QStringList{}, nullptr);
    // The font announcement comes from one shared notifier, not from the model; the model's own
    // fontFamilyChanged is watched separately below.
    QSignalSpy announced(TerminalFontNotifier::instance(), &TerminalFontNotifier::fontChanged);

    // The written size is held to the range 9 to 28, so 40 is stored as 28 and 3 below as 9, while
    // the model keeps the number it was given.
    model.setFontSize(40);
    QCOMPARE(announced.count(), 1);
    QCOMPARE(SettingsStore::object(QStringLiteral("terminalFontSize")).toDouble(), 28.0);
    QCOMPARE(model.fontSize(), 40.0); // the window's observer brings it to 28
    model.setFontSize(3);
    QCOMPARE(SettingsStore::object(QStringLiteral("terminalFontSize")).toDouble(), 9.0);

    model.setFontFamily(QStringLiteral("DejaVu Sans Mono"));
    QCOMPARE(SettingsStore::object(QStringLiteral("terminalFontFamily")), QVariant(QStringLiteral("DejaVu Sans Mono")));
    // The assignments above have announced already, so the next check counts from here rather than
    // from zero.
    const int before = announced.count();
    QSignalSpy familyChanged(&model, &SettingsModel::fontFamilyChanged);
    model.setFontFamily(QStringLiteral("DejaVu Sans Mono"));
    QCOMPARE(announced.count(), before + 1); // announced again
    QCOMPARE(familyChanged.count(), 0);      // nobody told of a change

    // An empty family removes the key instead of storing an empty text, and going from a name to
    // none counts as one change.
    model.setFontFamily(QString());
    QVERIFY(!SettingsStore::settings().contains(QStringLiteral("terminalFontFamily")));
    QCOMPARE(familyChanged.count(), 1);
}

void SettingsModelTest::keystrokesWriteAllFourPhoneKeys()
{
    SettingsModel model(QStringList{}, nullptr);
    // Each round copies the whole configuration, changes the topic and assigns it back, as typing
    // letter by letter would. After "a" the other three keys must already hold their defaults,
    // though nobody touched them.
    for (const char* typed : {"a", "ab"}) {
        auto config = model.phone();
        config.topic = typed;
        model.setPhone(config);
        QCOMPARE(SettingsStore::object(QStringLiteral("phoneTopic")), QVariant(QString::fromLatin1(typed)));
        QCOMPARE(SettingsStore::object(QStringLiteral("phoneServer")),
                 QVariant(QString::fromUtf8(TalvoCore::Notifications::PhonePush::defaultServer.data())));
        QCOMPARE(SettingsStore::object(QStringLiteral("phoneAlsoDone")), QVariant(false));
        QCOMPARE(SettingsStore::object(QStringLiteral("phoneIdleMinutes")).toLongLong(), 2);
    }
    // Nothing is trimmed: a topic of spaces is stored as typed.
    auto config = model.phone();
    config.topic = "   ";
    model.setPhone(config);
    QCOMPARE(SettingsStore::object(QStringLiteral("phoneTopic")), QVariant(QStringLiteral("   ")));
}

void SettingsModelTest::switchesReloadWithoutWriting()
{
    SettingsModel model(QStringList{}, nullptr);
    QVERIFY(model.copyOnSelect());
    // The main menu's "Kopiuj przy zaznaczaniu" writes the same key.
    SettingsStore::setBool(QStringLiteral("copyOnSelect"), false);
    // The spy is made after the outside write, so the one signal it counts comes from
    // reloadSwitches().
    QSignalSpy changed(&model, &SettingsModel::copyOnSelectChanged);
    model.reloadSwitches();
    QVERIFY(!model.copyOnSelect());
    QCOMPARE(changed.count(), 1);
    // autoTitles was never stored, so its absence shows that the reload did not write the default
    // it read.
    QVERIFY(!SettingsStore::settings().contains(QStringLiteral("autoTitles")));
}

void SettingsModelTest::preferencesFileIsPrivate()
{
    SettingsModel model(QStringList{}, nullptr);
    auto config = model.phone();
    config.topic = "talvomat-sekret";
    model.setPhone(config);
    // QSettings may hold writes back in memory; sync() puts them on disk before QFileInfo looks at
    // the file.
    SettingsStore::settings().sync();
    const QFileInfo file(SettingsStore::settings().fileName());
    QVERIFY(file.exists());
    // The mask picks the read and write bits of the group and of others, and none may be set: 0600
    // passes, 0640 fails. Execute bits and the owner's bits are not looked at.
    QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
}

QTEST_MAIN(SettingsModelTest)
#include "SettingsModelTest.moc"
