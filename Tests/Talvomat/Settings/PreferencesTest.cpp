// Preferences read from and written to the typed JSON settings file.

#include "Settings/AppPrefs.h"
#include "Settings/SettingsStore.h"
#include "Settings/TerminalPrefs.h"

#include <QFile>
#include <QFontDatabase>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

class PreferencesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void storedValues_data();
    void storedValues();
    void fontSizeIsClampedAndAnnounced_data();
    void fontSizeIsClampedAndAnnounced();
    void fontFamily();
    void fileKeepsTypes();
    void unreadableFileIsKept();
    void monospacedFamilies();

private:
    // Puts `json` in place of the settings file and returns its path, or an empty string when it
    // could not be written.
    QString writeFile(const QByteArray& json);
    std::unique_ptr<QTemporaryDir> m_folder;
};

void PreferencesTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
}

void PreferencesTest::cleanup()
{
    // The store lets go of the file before the folder holding it is deleted.
    SettingsStore::useFile({});
    m_folder.reset();
}

QString PreferencesTest::writeFile(const QByteArray& json)
{
    const QString path = m_folder->filePath(QStringLiteral("Talvomat.json"));
    // The store is turned away from the file before it is rewritten and pointed at it again
    // afterwards, so it loads the new content and cannot answer from, or write back, what it held
    // before.
    SettingsStore::useFile({});
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size())
        return {};
    // Closing flushes the buffered bytes; the store opened on the next line would otherwise find
    // the file incomplete.
    file.close();
    SettingsStore::useFile(path);
    return path;
}

void PreferencesTest::storedValues_data()
{
    // Each row gives a whole file and all the settings read from it as one line, so a key that
    // disturbs another setting shows up too. In the first row the two spaces after the server
    // surround the empty topic, and "-" means no font family.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");

    // notifications, sound, restore, titles, trust, copyOnSelect | size, family | server, topic, alsoDone, idle
    QTest::newRow("fresh installation gives the defaults")
        << QByteArray("{}") << QStringLiteral("1 1 1 1 0 1 | 13 - | https://ntfy.sh  0 2");
    // No conversion from text: the stored "5" is ignored and the default 2 is used, while a number
    // such as 7 or 10.0 in the rows below is taken.
    QTest::newRow("a string under the idle minutes reads as 2")
        << QByteArray(R"({"phoneIdleMinutes": "5"})") << QStringLiteral("1 1 1 1 0 1 | 13 - | https://ntfy.sh  0 2");
    QTest::newRow("phone settings as stored")
        << QByteArray(R"({"phoneServer": "https://push.example", "phoneTopic": "talvo-abc", "phoneAlsoDone": true, "phoneIdleMinutes": 7})")
        << QStringLiteral("1 1 1 1 0 1 | 13 - | https://push.example talvo-abc 1 7");
    // This flag accepts words that the other flags do not: "yes" gives 1 here, whereas text under
    // `notifications` in the next row is ignored.
    QTest::newRow("also-done uses the boolean reader: the string yes is true")
        << QByteArray(R"({"phoneAlsoDone": "yes", "phoneIdleMinutes": 10.0})")
        << QStringLiteral("1 1 1 1 0 1 | 13 - | https://ntfy.sh  1 10");
    // Both strings say the opposite of the default. Parsing them would give 0 and 1; ignoring them
    // leaves 1 and 0, as expected here.
    QTest::newRow("a string under a Bool key reads as the default")
        << QByteArray(R"({"notifications": "false", "autoTrustFolders": "true"})") << QStringLiteral("1 1 1 1 0 1 | 13 - | https://ntfy.sh  0 2");
    // Each number again goes against its default, so a reader that ignored numbers would fail. 0.0
    // counts as 0.
    QTest::newRow("numbers 0 and 1 read as false and true")
        << QByteArray(R"({"notifications": 0, "autoTrustFolders": 1, "copyOnSelect": 0.0})")
        << QStringLiteral("0 1 1 1 1 0 | 13 - | https://ntfy.sh  0 2");
    // The 2 tells the readers apart: taking every number but zero as true would turn
    // autoTrustFolders to 1, and the row expects its default 0.
    QTest::newRow("another number reads as the default")
        << QByteArray(R"({"notifications": 7, "autoTrustFolders": 2})") << QStringLiteral("1 1 1 1 0 1 | 13 - | https://ntfy.sh  0 2");
    QTest::newRow("booleans read as stored")
        << QByteArray(R"({"restoreSessions": false, "autoTitles": false, "notificationSound": false})")
        << QStringLiteral("1 0 0 0 0 1 | 13 - | https://ntfy.sh  0 2");
    // A size that is not positive cannot be used for a font, so it falls back to the default and
    // is not raised to the lower limit of 9 that setFontSize applies.
    QTest::newRow("size 0 reads as 13")
        << QByteArray(R"({"terminalFontSize": 0})") << QStringLiteral("1 1 1 1 0 1 | 13 - | https://ntfy.sh  0 2");
    QTest::newRow("negative size reads as 13")
        << QByteArray(R"({"terminalFontSize": -4.5})") << QStringLiteral("1 1 1 1 0 1 | 13 - | https://ntfy.sh  0 2");
    QTest::newRow("stored size and family")
        << QByteArray(R"({"terminalFontSize": 15.5, "terminalFontFamily": "Mono X"})")
        << QStringLiteral("1 1 1 1 0 1 | 15.5 Mono X | https://ntfy.sh  0 2");
    // The wrong type counts as no choice; it is not turned into a family called "12".
    QTest::newRow("a number under the family is no family")
        << QByteArray(R"({"terminalFontFamily": 12})") << QStringLiteral("1 1 1 1 0 1 | 13 - | https://ntfy.sh  0 2");
}

void PreferencesTest::storedValues()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    // An empty path means the file was not written, and the values below would then be tested
    // against the wrong content.
    QVERIFY(!writeFile(file).isEmpty());

    auto flag = [](bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); };
    // The order here has to match the columns named above the rows, as the settings are compared
    // by place only.
    QString actual = QStringList{flag(AppPrefs::notifications()), flag(AppPrefs::notificationSound()),
                                       flag(AppPrefs::restoreSessions()), flag(AppPrefs::autoTitles()),
                                       flag(AppPrefs::autoTrustFolders()), flag(TerminalPrefs::copyOnSelect())}
                               .join(QLatin1Char(' '))
        + QStringLiteral(" | ") + QString::number(TerminalPrefs::fontSize()) + QLatin1Char(' ')
        + TerminalPrefs::fontFamily().value_or(QStringLiteral("-"));
    const auto phone = AppPrefs::phonePush();
    // One call fills the first three places and leaves %4 for the number. An empty topic still
    // keeps its place, which is where the double space comes from.
    actual += QStringLiteral(" | %1 %2 %3 %4")
                  .arg(QString::fromStdString(phone.server), QString::fromStdString(phone.topic), flag(phone.alsoDone))
                  .arg(phone.idleMinutes);
    QCOMPARE(actual, expected);
}

void PreferencesTest::fontSizeIsClampedAndAnnounced_data()
{
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("stored");
    // Sizes are held between 9 and 28; the third row shows that a fraction inside the range is not
    // rounded.
    QTest::newRow("40 stores 28") << 40.0 << 28.0;
    QTest::newRow("4 stores 9") << 4.0 << 9.0;
    QTest::newRow("14.5 stays") << 14.5 << 14.5;
}

void PreferencesTest::fontSizeIsClampedAndAnnounced()
{
    QFETCH(double, size);
    QFETCH(double, stored);
    // Listens before the size is set, since a spy counts only the signals sent after it was made.
    QSignalSpy changed(TerminalFontNotifier::instance(), &TerminalFontNotifier::fontChanged);
    TerminalPrefs::setFontSize(size);
    // One signal per call, also when the value was clamped.
    QCOMPARE(changed.count(), 1);
    // Looks at the stored value itself, so clamping has to happen on writing and not only on
    // reading.
    QCOMPARE(SettingsStore::object(TerminalPrefs::kFontSize).toDouble(), stored);
    // The font takes whole pixels while the file keeps the fraction: 14.5 is stored as it is and
    // drawn at 15.
    QCOMPARE(TerminalPrefs::font().pixelSize(), qRound(stored));
}

void PreferencesTest::fontFamily()
{
    QSignalSpy changed(TerminalFontNotifier::instance(), &TerminalFontNotifier::fontChanged);
    // Sends the first of the signals counted at the end, and sets a size that the changes of
    // family below must leave alone.
    TerminalPrefs::setFontSize(16);
    const QString system = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();

    // A family that is not installed is still remembered as the user's choice; only the font that
    // is built falls back to the system's fixed one.
    TerminalPrefs::setFontFamily(QStringLiteral("Rodzina, której nie ma"));
    QCOMPARE(TerminalPrefs::fontFamily(), std::optional<QString>(QStringLiteral("Rodzina, której nie ma")));
    QCOMPARE(TerminalPrefs::font().family(), system);

    const QStringList installed = QFontDatabase::families();
    // A machine without fonts gives an empty list, where first() must not be called.
    if (!installed.isEmpty()) {
        TerminalPrefs::setFontFamily(installed.first());
        QCOMPARE(TerminalPrefs::font().family(), installed.first());
        QCOMPARE(TerminalPrefs::font().weight(), QFont::Normal);
    }

    TerminalPrefs::setFontFamily(std::nullopt);
    // Clearing the choice removes the key; storing an empty name would leave a value that looks
    // like a choice.
    QVERIFY(!SettingsStore::settings().contains(TerminalPrefs::kFontFamily));
    QCOMPARE(TerminalPrefs::font().family(), system);
    QCOMPARE(TerminalPrefs::font().pixelSize(), 16);
    // The size, the unknown family and the clearing make 3 signals, and the installed family, when
    // there is one, makes 4.
    QCOMPARE(changed.count(), installed.isEmpty() ? 3 : 4);
}

void PreferencesTest::fileKeepsTypes()
{
    AppPrefs::setPhonePush({"https://push.example", "temat", true, 3});
    // Written and read back as a whole first; the idle minutes and the topic are then overwritten
    // one by one through their own keys.
    QCOMPARE(AppPrefs::phonePush(), (TalvoCore::Notifications::PhonePushConfig{"https://push.example", "temat", true, 3}));
    SettingsStore::setBool(AppPrefs::kNotifications, false);
    SettingsStore::setInt(AppPrefs::kPhoneIdleMinutes, 5);
    SettingsStore::setString(AppPrefs::kPhoneTopic, QStringLiteral("żółw"));
    TerminalPrefs::setFontSize(12.5);
    // The slash stands for nesting: the value has to land in an object "window" under "geometry",
    // as checked below.
    SettingsStore::setString(QStringLiteral("window/geometry"), QStringLiteral("x"));
    // Changes are held in memory until a sync, and the file is read directly next.
    SettingsStore::settings().sync();

    QFile file(m_folder->filePath(QStringLiteral("Talvomat.json")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Parsed by another library, so the check covers the JSON on the disk and not just what the
    // store makes of it.
    const auto document = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
    // A real false, not the text "false", which the Bool reader would ignore in favour of the
    // default.
    QVERIFY(document.at("notifications").is_boolean());
    // 5 must stay a whole number and not become 5.0 or text.
    QVERIFY(document.at("phoneIdleMinutes").is_number_integer());
    QCOMPARE(document.at("phoneTopic").get<std::string>(), std::string("żółw"));
    QCOMPARE(document.at("terminalFontSize").get<double>(), 12.5);
    QCOMPARE(document.at("window").at("geometry").get<std::string>(), std::string("x"));

    // Read back by a fresh store, the types are the same.
    auto again = SettingsStore::open(file.fileName());
    // A separate store has only the file to go by, so the type can come from nowhere else.
    QCOMPARE(again->value(AppPrefs::kNotifications).metaType().id(), QMetaType::Bool);
    QCOMPARE(again->value(AppPrefs::kPhoneIdleMinutes).toInt(), 5);
    QCOMPARE(again->value(QStringLiteral("window/geometry")).toString(), QStringLiteral("x"));
}

void PreferencesTest::unreadableFileIsKept()
{
    // An object that is opened and never closed, so parsing fails.
    const QString path = writeFile("{ to nie jest JSON");
    QVERIFY(AppPrefs::notifications()); // the default
    // Reading alone changes nothing on the disk; this write is what would replace the user's
    // damaged file.
    SettingsStore::setBool(AppPrefs::kNotifications, false);
    SettingsStore::settings().sync();
    // The suffix differs from copy to copy, so it is matched by a wildcard.
    const QStringList copies = QDir(m_folder->path()).entryList({QStringLiteral("Talvomat.json.uszkodzony-*")});
    QCOMPARE(copies.size(), 1);
    QFile copy(m_folder->filePath(copies.first()));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    // The copy holds the original bytes, so a user can still repair a file spoiled by one slip.
    QCOMPARE(copy.readAll(), QByteArray("{ to nie jest JSON"));
}

void PreferencesTest::monospacedFamilies()
{
    const QStringList families = TerminalPrefs::monospacedFamilies();
    // A set drops repeats, so equal sizes mean that no family is listed twice.
    QCOMPARE(QSet<QString>(families.begin(), families.end()).size(), families.size());
    for (const QString& family : families) {
        // Names beginning with a dot belong to hidden system families, as on macOS, and are not
        // for choosing.
        QVERIFY(!family.startsWith(QLatin1Char('.')));
        QVERIFY(QFontDatabase::isFixedPitch(family));
    }
    // Comparing neighbours is enough to prove the whole list sorted. It starts at 1 because each
    // step looks back, so a list of none or one passes.
    for (qsizetype i = 1; i < families.size(); ++i)
        QVERIFY2(families[i - 1].compare(families[i], Qt::CaseInsensitive) <= 0,
                 qPrintable(families[i - 1] + QStringLiteral(" / ") + families[i]));
}

QTEST_MAIN(PreferencesTest)
#include "PreferencesTest.moc"
