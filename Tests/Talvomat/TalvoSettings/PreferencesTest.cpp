// Preferences read from and written to the typed JSON settings file.

#include "TalvoSettings/Preferences.h"
#include "TalvoSettings/SettingsJson.h"
#include "TalvoSettings/SettingsStore.h"

#include <QFile>
#include <QFontDatabase>
#include <QMetaMethod>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>

// Runs Preferences against a throwaway settings file and compares three views of the same data:
// what Preferences returns and announces, what SettingsStore holds, and the bytes on disk. The
// store is shared by the whole process, so init() points it at a file in a fresh temporary folder
// and cleanup() lets it go again. Tests that need given contents write them with writeFile(), or
// with writeConfigHome() when the default path and the handling of damaged files matter. A test
// that reads the file itself calls sync() first, and one that plays a restart calls useFile({}) so
// that the next read comes from disk. The two tests that call SettingsJson directly need no file
// at all.
class PreferencesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each test function, and again for each data row, so
    // no row sees what another one stored.
    void init();
    void cleanup();
    void storedValues_data();
    void storedValues();
    void fontSizeIsClampedAndAnnounced_data();
    void fontSizeIsClampedAndAnnounced();
    void fontFamily();
    void everyChangeIsAnnouncedOnce();
    void objectsSideBySideHearEachOther();
    void valuesSurviveARestart();
    void fileKeepsTypes();
    void unreadableFileIsKept();
    void damagedFileKeepsWhatCanBeRead_data();
    void damagedFileKeepsWhatCanBeRead();
    void oversizedFileIsSetAside_data();
    void oversizedFileIsSetAside();
    void otherThanARegularFileIsSetAside_data();
    void otherThanARegularFileIsSetAside();
    void unknownKeysAreWrittenBackAsRead();
    void everyCutKeepsTheMembersBeforeIt();
    void whatIsReadIsWrittenBackTheSame();
    void monospacedFamilies();
    void everyKeyKeepsItsStoredName();
    void watchHearsItsKeyAlone();
    void flagOfAnotherKindReadsFalseAndWritesNothing();

private:
    // Writes json as the test's settings file and leaves the store pointed at it. Returns the
    // path, or an empty string when the file could not be written in full, which callers check
    // before going on.
    QString writeFile(const QByteArray& json);
    /// Writes the preferences file of a temporary $XDG_CONFIG_HOME and points the store at it.
    QString writeConfigHome(const QByteArray& json);
    // Names of the set-aside copies in the temporary config folder, without their path. It lists
    // regular files alone, so a FIFO or a folder that was set aside does not show up here.
    QStringList copies() const;
    // One object for the whole run, while the file under it changes from test to test. It has to
    // read through to whatever file the store is on at the moment, which the restart tests depend
    // on.
    Preferences m_preferences;
    // Replaced in init() and dropped in cleanup(). Its destructor deletes the folder with the
    // settings file and any copies in it.
    std::unique_ptr<QTemporaryDir> m_folder;
    // The variable's value from before the test, put back by cleanup() because writeConfigHome()
    // changes it for the whole process.
    QByteArray m_configHome;
};

void PreferencesTest::init()
{
    m_configHome = qgetenv("XDG_CONFIG_HOME");
    // Taking the damage reports empties the list. Leftovers of an earlier test would otherwise be
    // counted by those that expect exactly one report, or none.
    SettingsStore::takeDamage();
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    // The file does not exist yet: tests that write nothing beforehand start from the defaults.
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
}

void PreferencesTest::cleanup()
{
    // The store lets go before the folder is deleted, so that it is not left on a path that is
    // about to vanish.
    SettingsStore::useFile({});
    qputenv("XDG_CONFIG_HOME", m_configHome);
    m_folder.reset();
}

// Leaves the store without a file of its own, so that the next read opens the default path, as a
// normal start does. An empty result means the path was not the expected one or the file could not
// be written.
QString PreferencesTest::writeConfigHome(const QByteArray& json)
{
    SettingsStore::useFile({});
    // Has to come before defaultFilePath(), whose result depends on this variable.
    qputenv("XDG_CONFIG_HOME", m_folder->filePath(QStringLiteral("config")).toUtf8());
    const QString path = SettingsStore::defaultFilePath();
    // Checks that the default path really lies in the temporary folder before anything is written.
    // Without this, a change to defaultFilePath() could make the tests overwrite the settings of
    // whoever runs them.
    if (path != m_folder->filePath(QStringLiteral("config/Talvomat/Talvomat.json")) || !QDir().mkpath(QFileInfo(path).path()))
        return {};
    // Closed when the function returns, which flushes the bytes before the caller's first read
    // makes the store open the file.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size())
        return {};
    return path;
}

QStringList PreferencesTest::copies() const
{
    return QDir(m_folder->filePath(QStringLiteral("config/Talvomat")))
        .entryList({QStringLiteral("Talvomat.json.uszkodzony-*")}, QDir::Files);
}

QString PreferencesTest::writeFile(const QByteArray& json)
{
    const QString path = m_folder->filePath(QStringLiteral("Talvomat.json"));
    // The store is detached first, so that what it already read or still has to write does not mix
    // with the new contents. unknownKeysAreWrittenBackAsRead() calls this twice in one test and
    // depends on it.
    SettingsStore::useFile({});
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size())
        return {};
    // Closed by hand, unlike in writeConfigHome(), because the store is pointed at the file while
    // this object is still alive, and buffered bytes would be missing from what it reads.
    file.close();
    SettingsStore::useFile(path);
    return path;
}

// Each row's expected values are one line of text, so a mismatch shows all settings at once. In
// the defaults line, 1 1 1 1 0 1 are the six switches with trust alone off, 13 is the size, a dash
// stands for no family, and the double space after the server is the empty topic.
void PreferencesTest::storedValues_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");

    // notifications, sound, restore, titles, trust, copyOnSelect | size, family | server, topic, alsoDone, idle
    QTest::newRow("fresh installation gives the defaults")
        << QByteArray("{}") << QStringLiteral("1 1 1 1 0 1 | 13 - | https://ntfy.sh  0 2");
    QTest::newRow("a string under the idle minutes reads as 2")
        << QByteArray(R"({"phoneIdleMinutes": "5"})") << QStringLiteral("1 1 1 1 0 1 | 13 - | https://ntfy.sh  0 2");
    QTest::newRow("phone settings as stored")
        << QByteArray(R"({"phoneServer": "https://push.example", "phoneTopic": "talvo-abc", "phoneAlsoDone": true, "phoneIdleMinutes": 7})")
        << QStringLiteral("1 1 1 1 0 1 | 13 - | https://push.example talvo-abc 1 7");
    // This key is read more loosely than the switches: "yes" counts as true here, while the next
    // row's "true" under autoTrustFolders is ignored. The idle minutes take 10.0 as the whole
    // number 10.
    QTest::newRow("also-done uses the boolean reader: the string yes is true")
        << QByteArray(R"({"phoneAlsoDone": "yes", "phoneIdleMinutes": 10.0})")
        << QStringLiteral("1 1 1 1 0 1 | 13 - | https://ntfy.sh  1 10");
    // Both strings say the opposite of the key's default, so a reader that converted them would
    // change the first and the fifth digit.
    QTest::newRow("a string under a Bool key reads as the default")
        << QByteArray(R"({"notifications": "false", "autoTrustFolders": "true"})") << QStringLiteral("1 1 1 1 0 1 | 13 - | https://ntfy.sh  0 2");
    // Numbers are compared by value, so 0.0 is as good as 0. Each number here is the opposite of
    // its key's default.
    QTest::newRow("numbers 0 and 1 read as false and true")
        << QByteArray(R"({"notifications": 0, "autoTrustFolders": 1, "copyOnSelect": 0.0})")
        << QStringLiteral("0 1 1 1 1 0 | 13 - | https://ntfy.sh  0 2");
    // The 2 is what tells the cases apart: a reader that takes any nonzero number as true would
    // give 1 for autoTrustFolders, whose default is 0. The 7 gives 1 either way.
    QTest::newRow("another number reads as the default")
        << QByteArray(R"({"notifications": 7, "autoTrustFolders": 2})") << QStringLiteral("1 1 1 1 0 1 | 13 - | https://ntfy.sh  0 2");
    QTest::newRow("booleans read as stored")
        << QByteArray(R"({"restoreSessions": false, "autoTitles": false, "notificationSound": false})")
        << QStringLiteral("1 0 0 0 0 1 | 13 - | https://ntfy.sh  0 2");
    QTest::newRow("size 0 reads as 13")
        << QByteArray(R"({"terminalFontSize": 0})") << QStringLiteral("1 1 1 1 0 1 | 13 - | https://ntfy.sh  0 2");
    QTest::newRow("negative size reads as 13")
        << QByteArray(R"({"terminalFontSize": -4.5})") << QStringLiteral("1 1 1 1 0 1 | 13 - | https://ntfy.sh  0 2");
    QTest::newRow("stored size and family")
        << QByteArray(R"({"terminalFontSize": 15.5, "terminalFontFamily": "Mono X"})")
        << QStringLiteral("1 1 1 1 0 1 | 15.5 Mono X | https://ntfy.sh  0 2");
    // 1e308 is a finite double, so a check for infinity alone would let it through to the
    // conversion into a pixel size.
    QTest::newRow("a size past every font reads as 13")
        << QByteArray(R"({"terminalFontSize": 1e308})") << QStringLiteral("1 1 1 1 0 1 | 13 - | https://ntfy.sh  0 2");
    // 2147483648 is one more than the largest 32-bit int, the first whole number that rounding to
    // int could not hold.
    QTest::newRow("a size past the int range reads as 13")
        << QByteArray(R"({"terminalFontSize": 2147483648})") << QStringLiteral("1 1 1 1 0 1 | 13 - | https://ntfy.sh  0 2");
    // 1e400 is valid JSON but overflows a double, so the size has to fall back without the rest of
    // the file being given up.
    QTest::newRow("a size beyond a double reads as 13")
        << QByteArray(R"({"terminalFontSize": 1e400})") << QStringLiteral("1 1 1 1 0 1 | 13 - | https://ntfy.sh  0 2");
    QTest::newRow("a size written as text past every font reads as 13")
        << QByteArray(R"({"terminalFontSize": "1e308"})") << QStringLiteral("1 1 1 1 0 1 | 13 - | https://ntfy.sh  0 2");
    // The limits of 9 and 28 belong to setFontSize(). A number put into the file by hand is taken
    // as it is, as long as a font can have it.
    QTest::newRow("a large size is read as stored, not limited")
        << QByteArray(R"({"terminalFontSize": 1000})") << QStringLiteral("1 1 1 1 0 1 | 1000 - | https://ntfy.sh  0 2");
    // The number is not turned into a family named "12".
    QTest::newRow("a number under the family is no family")
        << QByteArray(R"({"terminalFontFamily": 12})") << QStringLiteral("1 1 1 1 0 1 | 13 - | https://ntfy.sh  0 2");
}

void PreferencesTest::storedValues()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    QVERIFY(!writeFile(file).isEmpty());

    auto flag = [](bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); };
    // The order follows the column comment in storedValues_data(). A switch moved here has to move
    // in every expected line too.
    QString actual = QStringList{flag(m_preferences.notifications()), flag(m_preferences.notificationSound()),
                                       flag(m_preferences.restoreSessions()), flag(m_preferences.autoTitles()),
                                       flag(m_preferences.autoTrustFolders()), flag(m_preferences.copyOnSelect())}
                               .join(QLatin1Char(' '))
        + QStringLiteral(" | ") + QString::number(m_preferences.fontSize()) + QLatin1Char(' ')
        + m_preferences.fontFamily().value_or(QStringLiteral("-"));
    const auto phone = m_preferences.phonePush();
    // The call with three strings fills %1 to %3 in one pass, and the number then goes to the
    // lowest place left, %4.
    actual += QStringLiteral(" | %1 %2 %3 %4")
                  .arg(QString::fromStdString(phone.server), QString::fromStdString(phone.topic), flag(phone.alsoDone))
                  .arg(phone.idleMinutes);
    QCOMPARE(actual, expected);
    // Checked in each row, so the fallback also reaches the font itself: 15.5 gives 16 pixels, and
    // 1e308 gives 13.
    QCOMPARE(m_preferences.terminalFont().pixelSize(), qRound(m_preferences.fontSize()));
}

// The first column is what is asked for, the second what has to be stored. None of the stored
// values is the default 13, so each row is a real change and a signal is due.
void PreferencesTest::fontSizeIsClampedAndAnnounced_data()
{
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("stored");
    QTest::newRow("40 stores 28") << 40.0 << 28.0;
    QTest::newRow("4 stores 9") << 4.0 << 9.0;
    QTest::newRow("14.5 stays") << 14.5 << 14.5;
}

void PreferencesTest::fontSizeIsClampedAndAnnounced()
{
    QFETCH(double, size);
    QFETCH(double, stored);
    // The spy has to exist before the call, since it records from its creation on.
    QSignalSpy changed(&m_preferences, &Preferences::fontSizeChanged);
    m_preferences.setFontSize(size);
    QCOMPARE(changed.count(), 1);
    // Read from the store and not through fontSize(), which shows that the limit is applied on
    // writing: 40 is 28 in the file already.
    QCOMPARE(SettingsStore::object(Preferences::kFontSize).toDouble(), stored);
    QCOMPARE(m_preferences.terminalFont().pixelSize(), qRound(stored));
}

// Follows one size through several changes of family, and tells the stored family, which is kept
// as asked, from the one the font ends up with, which has to be installed.
void PreferencesTest::fontFamily()
{
    QSignalSpy sized(&m_preferences, &Preferences::fontSizeChanged);
    QSignalSpy family(&m_preferences, &Preferences::fontFamilyChanged);
    m_preferences.setFontSize(16);
    const QString system = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();

    // A family that is not installed is stored all the same, so fontFamily() returns it, while
    // terminalFont() uses the system's fixed font in its place.
    m_preferences.setFontFamily(QStringLiteral("Rodzina, której nie ma"));
    QCOMPARE(m_preferences.fontFamily(), std::optional<QString>(QStringLiteral("Rodzina, której nie ma")));
    QCOMPARE(m_preferences.terminalFont().family(), system);

    const QStringList installed = QFontDatabase::families();
    // A machine without fonts has nothing to pick, so this step is left out and the signal count
    // at the end is one lower. The first family need not be monospaced: terminalFont() takes any
    // installed one.
    if (!installed.isEmpty()) {
        m_preferences.setFontFamily(installed.first());
        QCOMPARE(m_preferences.terminalFont().family(), installed.first());
        QCOMPARE(m_preferences.terminalFont().weight(), QFont::Normal);
    }

    // No family means no key in the file, not an empty string under it.
    m_preferences.setFontFamily(std::nullopt);
    QVERIFY(!SettingsStore::settings().contains(Preferences::kFontFamily));
    QCOMPARE(m_preferences.terminalFont().family(), system);
    // The size set at the start is still in force after the changes of family.
    QCOMPARE(m_preferences.terminalFont().pixelSize(), 16);
    // One signal for the size and one for each change of family: the unknown one, the installed
    // one and the removal make 1 + 3 = 4, or 3 when no family is installed.
    QCOMPARE(sized.count() + family.count(), installed.isEmpty() ? 3 : 4);
}

// Listens to all signals of Preferences at once, so each row checks both that the right one is
// sent and that the other 26 stay silent.
void PreferencesTest::everyChangeIsAnnouncedOnce()
{
    Preferences& prefs = m_preferences;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    QStringList names;
    const QMetaObject& meta = Preferences::staticMetaObject;
    // Starting at methodOffset() leaves out what QObject declares itself, such as destroyed(), and
    // finds new signals of Preferences without naming them here.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (meta.method(i).methodType() == QMetaMethod::Signal) {
            spies.push_back(std::make_unique<QSignalSpy>(&prefs, meta.method(i)));
            names << QString::fromLatin1(meta.method(i).name());
        }
    // A new signal fails here first. Raise the number and add a row to the table below with it.
    QCOMPARE(spies.size(), std::size_t(27));
    // Lists the signals heard so far as name=count, in the order of declaration, and leaves out
    // silent ones. An unwanted signal therefore shows by name, as in "fontSizeChanged=1
    // fontFamilyChanged=1".
    const auto counts = [&] {
        QStringList heard;
        for (std::size_t i = 0; i < spies.size(); ++i)
            if (!spies[i]->isEmpty())
                heard << names[qsizetype(i)] + QLatin1Char('=') + QString::number(spies[i]->count());
        return heard.join(QLatin1Char(' '));
    };

    // A key that is no preference of these changes none of them.
    SettingsStore::setString(QStringLiteral("window/geometry"), QStringLiteral("x"));
    QCOMPARE(counts(), QString());

    using Config = TalvoCore::Notifications::PhonePushConfig;
    // The steps run in the order of the fields, with counts of 1, 1 and 2 expected after them.
    struct Case {
        const char* signal;
        std::function<void()> change;    ///< through the preferences, away from the default
        std::function<void()> again;     ///< writes that leave the value as it is
        std::function<void()> elsewhere; ///< another writer puts the key's default back
    };
    // Several rows write a value of another type on purpose, because the signal has to follow the
    // value as read and not the raw entry. Under kUpdateAutoCheck, false becomes the number 0: the
    // entry differs, the value read does not, so nothing is sent. Under kAutoTitles the number 1
    // reads as true after false, and that is a change. The phone row's last step removes the topic
    // alone, so the server stays as set, yet one key is enough for the shared signal.
    const Case cases[] = {
        {"notificationsChanged", [&] { prefs.setNotifications(false); }, [&] { prefs.setNotifications(false); },
         [] { SettingsStore::setBool(Preferences::kNotifications, true); }},
        {"notificationSoundChanged", [&] { prefs.setNotificationSound(false); },
         [&] { prefs.setNotificationSound(false); }, [] { SettingsStore::remove(Preferences::kNotificationSound); }},
        {"restoreSessionsChanged", [&] { prefs.setRestoreSessions(false); }, [&] { prefs.setRestoreSessions(false); },
         // A string under a Bool key reads as the default.
         [] { SettingsStore::setString(Preferences::kRestoreSessions, QStringLiteral("false")); }},
        {"autoTitlesChanged", [&] { prefs.setAutoTitles(false); }, [&] { prefs.setAutoTitles(false); },
         [] { SettingsStore::setInt(Preferences::kAutoTitles, 1); }},
        {"autoTrustFoldersChanged", [&] { prefs.setAutoTrustFolders(true); }, [&] { prefs.setAutoTrustFolders(true); },
         [] { SettingsStore::setBool(Preferences::kAutoTrustFolders, false); }},
        // The menu's toggle.
        {"copyOnSelectChanged", [&] { prefs.setCopyOnSelect(false); }, [&] { prefs.setCopyOnSelect(false); },
         [] { SettingsStore::setBool(Preferences::kCopyOnSelect, true); }},
        {"textBlinkChanged", [&] { prefs.setTextBlink(false); }, [&] { prefs.setTextBlink(false); },
         [] { SettingsStore::setBool(Preferences::kTextBlink, true); }},
        // Four keys written as one value: one announcement, also when two of them change.
        {"phonePushChanged", [&] { prefs.setPhonePush(Config{"https://push.example", "temat", false, 2}); },
         [&] { prefs.setPhonePush(prefs.phonePush()); },
         [] { SettingsStore::remove(Preferences::kPhoneTopic); }},
        // 40 and 99 both store 28: only the first is a change.
        {"fontSizeChanged", [&] { prefs.setFontSize(40); },
         [&] {
             prefs.setFontSize(28);
             prefs.setFontSize(99);
         },
         [] { SettingsStore::setDouble(Preferences::kFontSize, 0); }},
        {"fontFamilyChanged", [&] { prefs.setFontFamily(QStringLiteral("Mono X")); },
         [&] { prefs.setFontFamily(QStringLiteral("Mono X")); }, [] { SettingsStore::remove(Preferences::kFontFamily); }},
        // The theme's four keys are one value too.
        {"themeChoiceChanged",
         [&] { prefs.setThemeChoice({false, "Talvo Dzień", "Talvo Noc", "Talvo Dzień"}); },
         [&] { prefs.setThemeChoice(prefs.themeChoice()); },
         [] { SettingsStore::remove(Preferences::kThemeFixed); }},
        {"updateAutoCheckChanged", [] { SettingsStore::setBool(Preferences::kUpdateAutoCheck, false); },
         [] { SettingsStore::setInt(Preferences::kUpdateAutoCheck, 0); },
         [] { SettingsStore::remove(Preferences::kUpdateAutoCheck); }},
        // A feed that is no URL reads as the built-in one.
        {"updateFeedURLChanged",
         [] { SettingsStore::setString(Preferences::kUpdateFeedURL, QStringLiteral("https://feed.example/a.json")); },
         [] { SettingsStore::setString(Preferences::kUpdateFeedURL, QStringLiteral("https://feed.example/a.json")); },
         [] { SettingsStore::setString(Preferences::kUpdateFeedURL, QStringLiteral("bez schematu")); }},
        {"updateSkippedVersionChanged", [&] { prefs.setUpdateSkippedVersion(QStringLiteral("2.0")); },
         [&] { prefs.setUpdateSkippedVersion(QStringLiteral("2.0")); },
         [] { SettingsStore::remove(Preferences::kUpdateSkippedVersion); }},
        {"updateAnnouncedVersionChanged", [&] { prefs.setUpdateAnnouncedVersion(QStringLiteral("2.0")); },
         [&] { prefs.setUpdateAnnouncedVersion(QStringLiteral("2.0")); },
         [] { SettingsStore::setInt(Preferences::kUpdateAnnouncedVersion, 2); }},
        {"filesShowHiddenChanged", [&] { prefs.setFilesShowHidden(true); }, [&] { prefs.setFilesShowHidden(true); },
         [] { SettingsStore::setString(Preferences::kFilesShowHidden, QStringLiteral("0")); }},
        {"sidebarModeChanged", [&] { prefs.setSidebarMode(QStringLiteral("files")); },
         [&] { prefs.setSidebarMode(QStringLiteral("files")); },
         [] { SettingsStore::remove(Preferences::kSidebarMode); }},
        {"chatModelChanged", [&] { prefs.setChatModel(QStringLiteral("opus")); },
         [&] { prefs.setChatModel(QStringLiteral("opus")); },
         [] { SettingsStore::setString(Preferences::kChatModel, QStringLiteral("sonnet")); }},
        {"claudeTabChanged", [&] { prefs.setClaudeTab(QStringLiteral("pisarz")); },
         [&] { prefs.setClaudeTab(QStringLiteral("pisarz")); }, [] { SettingsStore::remove(Preferences::kClaudeTab); }},
        // A raw value that names no kind reads as the first kind.
        {"writerKindChanged", [&] { prefs.setWriterKind(TalvoCore::Writer::WriterPrompt::Kind::Email); },
         [&] { prefs.setWriterKind(TalvoCore::Writer::WriterPrompt::Kind::Email); },
         [] { SettingsStore::setString(Preferences::kWriterKind, QStringLiteral("nieznany")); }},
        {"writerToneChanged", [&] { prefs.setWriterTone(TalvoCore::Writer::WriterPrompt::Tone::Warm); },
         [&] { prefs.setWriterTone(TalvoCore::Writer::WriterPrompt::Tone::Warm); },
         [] { SettingsStore::remove(Preferences::kWriterTone); }},
        {"writerModelChanged", [&] { prefs.setWriterModel(QStringLiteral("haiku")); },
         [&] { prefs.setWriterModel(QStringLiteral("haiku")); },
         [] { SettingsStore::remove(Preferences::kWriterModel); }},
        {"writerStraightQuotesChanged", [&] { prefs.setWriterStraightQuotes(false); },
         [&] { prefs.setWriterStraightQuotes(false); },
         [] { SettingsStore::setString(Preferences::kWriterStraightQuotes, QStringLiteral("nie")); }},
        // Written under the key's group, past the store's own setters.
        {"shortcutOverridesChanged",
         [&] { prefs.setShortcutOverrides({{QStringLiteral("Plik/Nowy terminal"), QStringLiteral("ctrl+shift+t")}}); },
         [&] { prefs.setShortcutOverrides(prefs.shortcutOverrides()); },
         [] { SettingsStore::remove(Preferences::kShortcutOverrides); }},
        {"mainWindowFrameChanged", [&] { prefs.setMainWindowFrame("ramka"); }, [&] { prefs.setMainWindowFrame("ramka"); },
         [] { SettingsStore::remove(Preferences::kMainWindowFrame); }},
        {"settingsWindowFrameChanged", [&] { prefs.setSettingsWindowFrame("ramka"); },
         [&] { prefs.setSettingsWindowFrame("ramka"); }, [] { SettingsStore::remove(Preferences::kSettingsWindowFrame); }},
        {"claudeWindowFrameChanged", [&] { prefs.setClaudeWindowFrame("ramka"); },
         [&] { prefs.setClaudeWindowFrame("ramka"); }, [] { SettingsStore::remove(Preferences::kClaudeWindowFrame); }},
    };
    // Rows run one after another over the same file, so a row may rely on its own key being
    // untouched but not on an empty file.
    for (const Case& test : cases) {
        // Counts start from zero for each row, which keeps the expected texts the same for all of
        // them.
        for (auto& spy : spies)
            spy->clear();
        const QString once = QString::fromLatin1(test.signal) + QStringLiteral("=1");
        test.change();
        QCOMPARE(counts(), once);
        test.again();
        QCOMPARE(counts(), once);
        test.elsewhere();
        // The second signal comes from a write that went past this object, straight to the store.
        // Preferences has to hear it as if it were its own.
        QCOMPARE(counts(), QString::fromLatin1(test.signal) + QStringLiteral("=2"));
    }
    // A switch's signal carries the value now in force.
    QSignalSpy copy(&prefs, &Preferences::copyOnSelectChanged);
    // The table's last write to this key was true, so false and then true are two real changes.
    prefs.setCopyOnSelect(false);
    prefs.setCopyOnSelect(true);
    QCOMPARE(copy.count(), 2);
    QCOMPARE(copy.at(0).at(0), QVariant(false));
    QCOMPARE(copy.at(1).at(0), QVariant(true));
}

// Two objects over one file: each hears what the other writes, a value of
// several keys once and only when all of them are written, and one that is
// gone hears nothing more.
void PreferencesTest::objectsSideBySideHearEachOther()
{
    // All three spies are on the shared object, while the writes come mostly from the other one.
    QSignalSpy sized(&m_preferences, &Preferences::fontSizeChanged);
    QSignalSpy phone(&m_preferences, &Preferences::phonePushChanged);
    QSignalSpy shortcuts(&m_preferences, &Preferences::shortcutOverridesChanged);
    // Both objects read the size before anything is written. If one kept what it had read, the
    // comparisons after the writes would find the old 13.
    QCOMPARE(m_preferences.fontSize(), Preferences::kDefaultFontSize);
    {
        // The block ends this object's life in the middle of the test, so that the last write
        // happens with a single object left.
        Preferences other;
        QSignalSpy otherSized(&other, &Preferences::fontSizeChanged);
        QCOMPARE(other.fontSize(), Preferences::kDefaultFontSize);
        other.setFontSize(20);
        QCOMPARE(sized.count(), 1);
        QCOMPARE(m_preferences.fontSize(), 20.0);
        m_preferences.setFontSize(22);
        // It heard its own 20 and the other object's 22.
        QCOMPARE(otherSized.count(), 2);
        QCOMPARE(other.fontSize(), 22.0);

        const TalvoCore::Notifications::PhonePushConfig push{"https://push.example", "temat", true, 3};
        TalvoCore::Notifications::PhonePushConfig heard;
        QObject listening;
        // Reads the whole value at the moment of the signal. If the signal came after the first of
        // the four keys, this would catch a half-written setting, such as the new server with the
        // old topic. The listener is declared after the variable it fills, so it is destroyed
        // first and the lambda cannot outlive that variable.
        connect(&m_preferences, &Preferences::phonePushChanged, &listening, [&] { heard = m_preferences.phonePush(); });
        other.setPhonePush(push);
        QCOMPARE(phone.count(), 1);
        QCOMPARE(heard, push);
        other.setShortcutOverrides({{QStringLiteral("Plik/Nowy terminal"), QStringLiteral("ctrl+shift+n")}});
        QCOMPARE(shortcuts.count(), 1);
    }
    // The other object is gone now, and the write must not try to reach it. The shared one still
    // counts its own: 20, 22 and 24 make three.
    m_preferences.setFontSize(24);
    QCOMPARE(sized.count(), 3);
    QCOMPARE(m_preferences.fontSize(), 24.0);
}

// Each value is set away from its default, so that a key which was not stored cannot pass as one
// that was read back.
void PreferencesTest::valuesSurviveARestart()
{
    Preferences& prefs = m_preferences;
    prefs.setNotifications(false);
    prefs.setNotificationSound(false);
    prefs.setRestoreSessions(false);
    prefs.setAutoTitles(false);
    prefs.setAutoTrustFolders(true);
    prefs.setCopyOnSelect(false);
    prefs.setPhonePush({"https://push.example", "temat", true, 5});
    prefs.setFontSize(15.5);
    prefs.setFontFamily(QStringLiteral("Mono X"));
    // Changes may still be in memory. sync() puts them into the file before it is read directly.
    SettingsStore::settings().sync();

    // The file holds the keys and types that earlier versions wrote and read.
    const QString path = SettingsStore::settings().fileName();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const auto document = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
    const auto expected = nlohmann::json::parse(R"({"notifications": false, "notificationSound": false,
        "restoreSessions": false, "autoTitles": false, "autoTrustFolders": true, "copyOnSelect": false,
        "phoneServer": "https://push.example", "phoneTopic": "temat", "phoneAlsoDone": true, "phoneIdleMinutes": 5,
        "terminalFontSize": 15.5, "terminalFontFamily": "Mono X"})");
    // Compares whole documents, so an extra key fails as well as a missing one. The order of the
    // keys in the file does not matter.
    QVERIFY2(document == expected, bytes.constData());
    // Needed beside the comparison above, because the JSON library treats 5 and 5.0 as equal.
    QVERIFY(document.at("phoneIdleMinutes").is_number_integer());

    // The next run reads them back.
    SettingsStore::useFile({});
    SettingsStore::useFile(path);
    QVERIFY(!prefs.notifications() && !prefs.notificationSound() && !prefs.restoreSessions() && !prefs.autoTitles());
    QVERIFY(prefs.autoTrustFolders());
    QVERIFY(!prefs.copyOnSelect());
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(prefs.phonePush(), (TalvoCore::Notifications::PhonePushConfig{"https://push.example", "temat", true, 5}));
    QCOMPARE(prefs.fontSize(), 15.5);
    QCOMPARE(prefs.fontFamily(), std::optional(QStringLiteral("Mono X")));
}

// Mixes writes through Preferences and through the store, then checks the JSON type of each entry,
// both in the file and in a second store opened on it.
void PreferencesTest::fileKeepsTypes()
{
    m_preferences.setPhonePush({"https://push.example", "temat", true, 3});
    QCOMPARE(m_preferences.phonePush(), (TalvoCore::Notifications::PhonePushConfig{"https://push.example", "temat", true, 3}));
    SettingsStore::setBool(Preferences::kNotifications, false);
    SettingsStore::setInt(Preferences::kPhoneIdleMinutes, 5);
    // Text outside ASCII, to check that it reaches the file as UTF-8.
    SettingsStore::setString(Preferences::kPhoneTopic, QStringLiteral("żółw"));
    m_preferences.setFontSize(12.5);
    // The slash makes a group: the file holds an object "window" with a member "geometry", not a
    // member with a slash in its name.
    SettingsStore::setString(QStringLiteral("window/geometry"), QStringLiteral("x"));
    SettingsStore::settings().sync();

    QFile file(m_folder->filePath(QStringLiteral("Talvomat.json")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const auto document = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
    QVERIFY(document.at("notifications").is_boolean());
    QVERIFY(document.at("phoneIdleMinutes").is_number_integer());
    QCOMPARE(document.at("phoneTopic").get<std::string>(), std::string("żółw"));
    QCOMPARE(document.at("terminalFontSize").get<double>(), 12.5);
    QCOMPARE(document.at("window").at("geometry").get<std::string>(), std::string("x"));

    // Read back by a fresh store, the types are the same.
    auto again = SettingsStore::open(file.fileName());
    // A switch has to come back as a boolean. As the string "false" it would read as the default,
    // which is true here.
    QCOMPARE(again->value(Preferences::kNotifications).metaType().id(), QMetaType::Bool);
    QCOMPARE(again->value(Preferences::kPhoneIdleMinutes).toInt(), 5);
    QCOMPARE(again->value(QStringLiteral("window/geometry")).toString(), QStringLiteral("x"));
}

void PreferencesTest::unreadableFileIsKept()
{
    // After the opening brace there is no complete member, so there is nothing to recover and all
    // values are the defaults.
    const QString path = writeFile("{ to nie jest JSON");
    QVERIFY(m_preferences.notifications()); // the default
    // The change makes the store write the file anew. The copy is checked after that, to show that
    // the old text outlives the rewrite.
    SettingsStore::setBool(Preferences::kNotifications, false);
    SettingsStore::settings().sync();
    const QStringList copies = QDir(m_folder->path()).entryList({QStringLiteral("Talvomat.json.uszkodzony-*")});
    QCOMPARE(copies.size(), 1);
    QFile copy(m_folder->filePath(copies.first()));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("{ to nie jest JSON"));
}

// Each row is a damaged file with what has to be left of it. The stored notifications value is
// false and its default is true, so a recovered value can be told from a fallback.
void PreferencesTest::damagedFileKeepsWhatCanBeRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("notifications");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<bool>("groupKept");

    // The sound beginning most rows share: a switch, and a group whose member is checked as
    // grupa/a. The damage comes after it, and in many rows phoneTopic follows the damage, to show
    // that reading goes on past it.
    const QByteArray head = R"({"notifications": false, "grupa": {"a": 1}, )";
    // The topic is given up and not kept as "tem": half a value would look like a real one.
    QTest::newRow("cut off inside a value") << head + R"("phoneTopic": "tem)" << false << "" << true;
    QTest::newRow("cut off after a member") << head + R"("phoneTopic": "temat",)" << false << "temat" << true;
    // The group is still open at the cut. Its finished member a is kept, the unfinished list under
    // b is not.
    QTest::newRow("cut off inside a group")
        << QByteArray(R"({"notifications": false, "phoneTopic": "temat", "grupa": {"a": 1, "b": [1, )") << false
        << "temat" << true;
    // The byte 0xff does not occur in UTF-8. The literal is split before the b because a hex
    // escape takes in all hex digits that follow, and b is one.
    QTest::newRow("one invalid byte in an unrelated value")
        << head + "\"obcy\": \"a\xff" "b\", \"phoneTopic\": \"temat\"}" << false << "temat" << true;
    // 0xc3 starts a two-byte character, but the c after it cannot continue one. The damage is in a
    // name, so the whole member is in doubt, not just its value.
    QTest::newRow("an invalid byte in an unrelated name")
        << head + "\"ob\xc3" "cy\": 1, \"phoneTopic\": \"temat\"}" << false << "temat" << true;
    // 0xc0 0xaf spells a slash in two bytes where one is enough, which UTF-8 forbids.
    QTest::newRow("an overlong slash") << head + "\"obcy\": [\"\xc0\xaf\"], \"phoneTopic\": \"temat\"}" << false
                                       << "temat" << true;
    // These three bytes would be U+D800, half of a surrogate pair, which has no valid form in
    // UTF-8.
    QTest::newRow("a surrogate written as UTF-8")
        << head + "\"obcy\": \"\xed\xa0\x80\", \"phoneTopic\": \"temat\"}" << false << "temat" << true;
    QTest::newRow("a raw control character") << head + "\"obcy\": \"a\x01" "b\", \"phoneTopic\": \"temat\"}" << false
                                             << "temat" << true;
    QTest::newRow("an unknown escape") << head + R"("obcy": "a\qb", "phoneTopic": "temat"})" << false << "temat" << true;
    // A code escape needs four hex digits and finds two before the closing quote. The string still
    // has to end at that quote, or the topic after it would be swallowed.
    QTest::newRow("a short code escape") << head + R"("obcy": "\u12", "phoneTopic": "temat"})" << false << "temat" << true;
    // Damage in one of our own values costs that value alone: the topic reads as empty, and what
    // was cut from it is not used.
    QTest::newRow("the damaged value is a preference of ours")
        << head + "\"phoneTopic\": \"tem\xff\"}" << false << "" << true;
    // Every start crashed on this one: the reader recursed once per level.
    QTest::newRow("50000 nested lists")
        << head + "\"obcy\": " + QByteArray(50000, '[') + QByteArray(50000, ']') + R"(, "phoneTopic": "temat"})"
        << false << "temat" << true;
    // The outer object and the one under obcy add two levels to the kLargestDepth - 1 lists, which
    // makes one level more than kLargestDepth.
    QTest::newRow("nesting just past what preferences need")
        << head + "\"obcy\": {\"x\": " + QByteArray(SettingsJson::kLargestDepth - 1, '[')
               + QByteArray(SettingsJson::kLargestDepth - 1, ']') + R"(}, "phoneTopic": "temat"})"
        << false << "temat" << true;
    // The object itself is complete and all of it is read, but text after it still makes the file
    // count as damaged.
    QTest::newRow("text after the object") << head + R"("phoneTopic": "temat"} i jeszcze)" << false << "temat" << true;
    // With a list at the top there are no members to recover, so the switch reads as its default
    // and the group is missing.
    QTest::newRow("not an object at all") << QByteArray(R"(["notifications", false])") << true << "" << false;
}

void PreferencesTest::damagedFileKeepsWhatCanBeRead()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, notifications);
    QFETCH(QString, topic);
    QFETCH(bool, groupKept);
    // Uses the default path, because the copy's name, its permissions and the message to the user
    // are checked there.
    const QString path = writeConfigHome(file);
    QVERIFY(!path.isEmpty());

    // This first read makes the store open the file, so the copy and the report exist from here on
    // and not before.
    QCOMPARE(m_preferences.notifications(), notifications);
    QCOMPARE(m_preferences.phonePush().topic, topic.toStdString());
    // Whole numbers come back as 64-bit integers, hence 1LL. An invalid QVariant means that the
    // key is not there.
    QCOMPARE(SettingsStore::object(QStringLiteral("grupa/a")), groupKept ? QVariant(1LL) : QVariant());

    // The damaged file is kept whole under a name of its own, and the user is told where.
    const QStringList kept = copies();
    QCOMPARE(kept.size(), 1);
    QFile copy(QFileInfo(path).dir().filePath(kept.first()));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), file);
    // The copy holds the same settings as the file, the phone topic among them, so neither the
    // group nor others may read it.
    QCOMPARE(copy.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    const QList<SettingsStore::Damage> damage = SettingsStore::takeDamage();
    QCOMPARE(damage.size(), 1);
    QCOMPARE(damage[0].file, path);
    QCOMPARE(damage[0].copy, copy.fileName());
    QVERIFY(!damage[0].tooLarge);
    const QString message = SettingsStore::damageMessage(damage[0]);
    QVERIFY2(message.contains(QStringLiteral("był uszkodzony")) && message.endsWith(copy.fileName()), qPrintable(message));

    // A change does not put the defaults over what was read.
    SettingsStore::setBool(Preferences::kAutoTitles, false);
    SettingsStore::settings().sync();
    QFile rewritten(path);
    QVERIFY(rewritten.open(QIODevice::ReadOnly));
    const QByteArray bytes = rewritten.readAll();
    const auto document = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
    // The default given here, true, covers the row whose file was a list: nothing was recovered,
    // so the key is absent and true is expected.
    QCOMPARE(document.value("notifications", true), notifications);
    QCOMPARE(document.value("phoneTopic", std::string()), topic.toStdString());
    QCOMPARE(document.at("autoTitles").get<bool>(), false);

    // The next start finds a sound file: no second copy, nothing to say.
    SettingsStore::useFile({});
    // Opens the default path again and finds the file written above, which holds the recovered
    // values and the new one.
    QCOMPARE(m_preferences.notifications(), notifications);
    QVERIFY(!m_preferences.autoTitles());
    QCOMPARE(copies().size(), 1);
    QVERIFY(SettingsStore::takeDamage().isEmpty());
}

// The limit is inclusive: 1048576 bytes are read, 1048577 are not.
void PreferencesTest::oversizedFileIsSetAside_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("read");
    QTest::newRow("1 MiB is read") << (1 << 20) << true;
    QTest::newRow("one byte more is set aside") << (1 << 20) + 1 << false;
}

void PreferencesTest::oversizedFileIsSetAside()
{
    QFETCH(int, size);
    QFETCH(bool, read);
    QByteArray file = R"({"notifications": false, "obcy": ")";
    const QByteArray tail = "\"}\n";
    // Fills up to the exact size. The beginning takes 34 bytes and the end 3, so for 1 MiB there
    // are 1048539 letters between them. The result is valid JSON in both rows, which leaves the
    // size as the one reason to refuse it.
    file += QByteArray(size - file.size() - tail.size(), 'x') + tail;
    QCOMPARE(file.size(), size);
    const QString path = writeConfigHome(file);
    QVERIFY(!path.isEmpty());

    // The file says false and the default is true, so the value shows whether the file was read.
    QCOMPARE(m_preferences.notifications(), !read);
    const QList<SettingsStore::Damage> damage = SettingsStore::takeDamage();
    QCOMPARE(damage.size(), read ? 0 : 1);
    QCOMPARE(copies().size(), read ? 0 : 1);
    if (read)
        return;
    QVERIFY(damage[0].tooLarge);
    // The copy has the full size: the file is set aside whole, not cut at the limit.
    QCOMPARE(QFileInfo(damage[0].copy).size(), qint64(size));
    QVERIFY(SettingsStore::damageMessage(damage[0]).contains(QStringLiteral("ponad 1 MiB")));
    // Started from the defaults: the file left behind is a small, sound one.
    QVERIFY(QFileInfo(path).size() < 100);
    // The small file left in its place opens without another report and still gives the default.
    SettingsStore::useFile({});
    QVERIFY(m_preferences.notifications());
    QVERIFY(SettingsStore::takeDamage().isEmpty());
}

void PreferencesTest::otherThanARegularFileIsSetAside_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("a FIFO") << true;
    QTest::newRow("a folder") << false;
}

// Puts something that cannot be read as a file where the settings belong, and checks that it is
// moved out of the way and that settings can be stored afterwards.
void PreferencesTest::otherThanARegularFileIsSetAside()
{
    QFETCH(bool, fifo);
    const QString path = writeConfigHome("{}");
    QVERIFY(!path.isEmpty());
    // writeConfigHome() was called for its folders and its path. The file has to go, since neither
    // a FIFO nor a folder can be made under a name in use.
    QVERIFY(QFile::remove(path));
    const QByteArray name = QFile::encodeName(path);
    // A FIFO nobody writes to: a store that opens it blocking never returns.
    QVERIFY(fifo ? ::mkfifo(name.constData(), 0600) == 0 : QDir().mkdir(path));

    QVERIFY(m_preferences.notifications()); // the default, and the start goes on
    const QList<SettingsStore::Damage> damage = SettingsStore::takeDamage();
    QCOMPARE(damage.size(), 1);
    QVERIFY(!damage[0].tooLarge);
    QVERIFY(SettingsStore::damageMessage(damage[0]).contains(QStringLiteral("był uszkodzony")));
    // Listed here and not with copies(), which asks for regular files: AllEntries adds folders,
    // and System adds special files such as a FIFO.
    const QStringList kept = QDir(QFileInfo(path).path()).entryList({QStringLiteral("Talvomat.json.uszkodzony-*")},
                                                                    QDir::AllEntries | QDir::System);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(damage[0].copy, QFileInfo(path).dir().filePath(kept.first()));

    // Preferences are written to a regular file in its place.
    SettingsStore::setBool(Preferences::kNotifications, false);
    // The write has to create a regular file, since the FIFO or folder is no longer under that
    // name.
    SettingsStore::settings().sync();
    QVERIFY(QFileInfo(path).isFile());
    SettingsStore::useFile({});
    QVERIFY(!m_preferences.notifications());
    QVERIFY(SettingsStore::takeDamage().isEmpty());
}

// Adds one setting to a file full of foreign members and checks that all of them come back
// unchanged. Among them are names that look like group paths: "a/b" stands beside a plain number
// "a", so its slash cannot be a group and has to be written back as part of the name.
void PreferencesTest::unknownKeysAreWrittenBackAsRead()
{
    // What other programs or later versions may have put beside our keys.
    const QByteArray foreign = R"({
        "a": 1, "a/b": 2, "/": "ukośnik", "": "pusta nazwa", "back\\slash": 3, "\u001f": "x",
        "lista": [{"x": null, "y": [1, {"z": {}}]}, null, "s", 1.5, [], true],
        "pusty": {}, "nic": null,
        "duza": 123456789012345678901234567890, "u64": 18446744073709551615, "ujemna": -9223372036854775808,
        "ulamek": 0.1, "calkowita": 5.0,
        "grupa": {"k/l": true, "m": {"n": -0.5, "o": null}},
        "najglebsza": {"x": [[[[[[[[[[[[[[1]]]]]]]]]]]]]]},
        "tekst": "\u0000\t żółw \"\\ 😀"
    })";
    QVERIFY(!writeFile(foreign).isEmpty());
    SettingsStore::setBool(Preferences::kNotifications, false);
    SettingsStore::settings().sync();
    // Unusual members are not damage: the file is valid JSON, so nothing is reported.
    QVERIFY(SettingsStore::takeDamage().isEmpty());

    QFile file(m_folder->filePath(QStringLiteral("Talvomat.json")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    auto written = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
    QCOMPARE(written.at("notifications").get<bool>(), false);
    // Without the one added key, the rest has to equal the original document.
    written.erase("notifications");
    const auto original = nlohmann::json::parse(foreign.constData(), foreign.constData() + foreign.size());
    // Not enough for large numbers: the 30-digit one is parsed as a double on both sides, so lost
    // digits would go unnoticed. The loop after it therefore looks for the exact digits in the
    // bytes.
    QVERIFY2(written == original, bytes.constData());
    // Numbers exactly as they were, not as doubles.
    for (const char* number : {"123456789012345678901234567890", "18446744073709551615", "-9223372036854775808"})
        QVERIFY2(bytes.contains(number), number);
    // 5.0 and 5 compare as equal, so the kind of number is checked by itself.
    QVERIFY(written.at("calkowita").is_number_float());

    // Valid JSON that is no Unicode text or no double survives too.
    QVERIFY(!writeFile(R"({"zly": "a\ud800b", "ogromna": 1e400})").isEmpty());
    // The new file does not hold this key, so setting it is a change again and leads to a write.
    SettingsStore::setBool(Preferences::kNotifications, false);
    SettingsStore::settings().sync();
    // Opened again by name, so that the bytes come from the start of the file as it is after the
    // last write.
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray again = file.readAll();
    QVERIFY2(again.contains(R"("zly": "a\ud800b")") && again.contains(R"("ogromna": 1e400)"), again.constData());
}

// Cuts one sound file at nearly every byte and checks that what is read from each piece agrees
// with the whole.
void PreferencesTest::everyCutKeepsTheMembersBeforeIt()
{
    const QByteArray whole = R"({"notifications": false, "phoneTopic": "żółw", "grupa": {"a": [1, {"b": null}], "c": 2.5},
        "terminalFontSize": 14, "lista": ["x", "y"], "flaga": true})";
    const SettingsJson::ReadResult full = SettingsJson::read(whole);
    QVERIFY(!full.damaged);
    // Six members at the top give seven entries, because the group is stored by its members,
    // grupa/a and grupa/c. Lists stay one value.
    QCOMPARE(full.map.size(), 7);
    for (qsizetype cut = 0; cut < whole.size() - 1; ++cut) {
        // The text before false is 18 bytes long and the word has 5, so from a cut of 23 on the
        // switch has to be there, even with no comma after it.
        const SettingsJson::ReadResult part = SettingsJson::read(whole.left(cut));
        // An empty piece may count as sound. Any longer one has at least its closing brace missing
        // and has to be reported.
        QVERIFY2(part.damaged || cut == 0, qPrintable(QString::number(cut)));
        // Guards against half-read values that look complete: with the cut between the 1 and the 4
        // of 14, a size of 1 must not appear, nor 2 for 2.5.
        for (auto it = part.map.cbegin(); it != part.map.cend(); ++it)
            QVERIFY2(full.map.value(it.key()) == it.value(), qPrintable(QString::number(cut) + it.key()));
        // A member is kept as soon as its value is complete.
        QVERIFY(part.map.contains(QStringLiteral("notifications")) == (cut >= whole.indexOf("false") + 5));
    }
}

void PreferencesTest::whatIsReadIsWrittenBackTheSame()
{
    // Damage of every kind, made by a fixed sequence of random changes to a
    // sound file: whatever part is read, writing it and reading that again
    // gives the same map, and a sound file.
    const QByteArray sound = R"({"notifications": false, "phoneTopic": "żółw \"\u0001\\", "a/b": {"": [1, -2.5e-3, null]},
        "grupa": {"x": {"y": [[{"z": "\ud83d\ude00"}]]}, "u": 18446744073709551615}, "t": true, "pusty": {}})";
    // The fixed seed gives the same changes in each run, so a failing round can be repeated.
    QRandomGenerator random(31);
    // The characters that matter to a JSON reader: brackets, quotes, number parts and the letters
    // of true, false and null. With them come a control character, the two bytes of é, which are
    // broken when used singly, and a byte that UTF-8 does not have.
    const QByteArray alphabet = "{}[]\",:\\/ 0123456789.eE-+tfnul\x1f\xc3\xa9\xff";
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = sound;
        // One to three changes, as the upper bound is not included. Each removes at most five
        // bytes, so the text cannot run empty and there is a position to pick for the next one.
        for (int change = random.bounded(1, 4); change > 0; --change) {
            const auto at = random.bounded(damaged.size());
            switch (random.bounded(3)) {
            case 0:
                damaged[at] = alphabet[random.bounded(alphabet.size())];
                break;
            case 1:
                // Near the end fewer bytes may be left than asked for, and then all of them go.
                damaged.remove(at, random.bounded(1, 6));
                break;
            default:
                damaged.insert(at, alphabet[random.bounded(alphabet.size())]);
            }
        }
        // Whether this first read reports damage is not checked: a change can leave the JSON
        // valid, for instance one digit in place of another.
        const SettingsJson::ReadResult first = SettingsJson::read(damaged);
        const QByteArray written = SettingsJson::write(first.map);
        const SettingsJson::ReadResult second = SettingsJson::read(written);
        // A failure prints the round and the input in percent encoding, since the damaged bytes
        // may not be printable.
        QVERIFY2(!second.damaged && second.map == first.map,
                 qPrintable(QString::number(round) + QLatin1Char(' ') + QString::fromUtf8(damaged.toPercentEncoding())));
    }
}

// The list depends on the fonts of the machine, so its rules are checked and not its contents. An
// empty list passes.
void PreferencesTest::monospacedFamilies()
{
    const QStringList families = Preferences::monospacedFamilies();
    // A set drops duplicates, so equal sizes mean that no family is listed twice.
    QCOMPARE(QSet<QString>(families.begin(), families.end()).size(), families.size());
    for (const QString& family : families) {
        QVERIFY(!family.startsWith(QLatin1Char('.')));
        QVERIFY(QFontDatabase::isFixedPitch(family));
    }
    // Compares neighbours without regard to case. Equal is allowed, for names that differ in case
    // alone.
    for (qsizetype i = 1; i < families.size(); ++i)
        QVERIFY2(families[i - 1].compare(families[i], Qt::CaseInsensitive) <= 0,
                 qPrintable(families[i - 1] + QStringLiteral(" / ") + families[i]));
}

// The names the settings file holds, as they were before the keys became an
// enumeration: a file written by an earlier version reads the same.
void PreferencesTest::everyKeyKeepsItsStoredName()
{
    using K = Preferences::Key;
    // One row for each key of the enumeration. The names are written out here and not taken from
    // the constants in Preferences, so that changing a constant fails the test.
    struct Named {
        K key;
        const char* name;
        bool flag; ///< read and written by flag() and setFlag()
    };
    // The rows have to follow the order of the enumeration, which the loop checks by index. A
    // setting made of several keys has one of them as its name here: phoneServer for the phone,
    // themeFollowsSystem for the theme.
    const Named names[] = {
        {K::Notifications, "notifications", true},
        {K::NotificationSound, "notificationSound", true},
        {K::RestoreSessions, "restoreSessions", true},
        {K::AutoTitles, "autoTitles", true},
        {K::AutoTrustFolders, "autoTrustFolders", true},
        {K::CopyOnSelect, "copyOnSelect", true},
        {K::TextBlink, "textBlink", true},
        {K::PhonePush, "phoneServer", false},
        {K::FontSize, "terminalFontSize", false},
        {K::FontFamily, "terminalFontFamily", false},
        {K::ThemeChoice, "themeFollowsSystem", false},
        {K::UpdateAutoCheck, "updateAutoCheck", true},
        {K::UpdateFeedURL, "updateFeedURL", false},
        {K::UpdateSkippedVersion, "updateSkippedVersion", false},
        {K::UpdateAnnouncedVersion, "updateAnnouncedVersion", false},
        {K::FilesShowHidden, "filesShowHidden", true},
        {K::SidebarMode, "sidebarMode", false},
        {K::ChatModel, "czatModel", false},
        {K::ClaudeTab, "claudeTab", false},
        {K::WriterKind, "pisarzKind", false},
        {K::WriterTone, "pisarzTone", false},
        {K::WriterModel, "pisarzModel", false},
        {K::WriterStraightQuotes, "pisarzStraightQuotes", true},
        {K::ShortcutOverrides, "shortcutOverrides", false},
        {K::MainWindowFrame, "TalvomatMain", false},
        {K::SettingsWindowFrame, "TalvomatSettings", false},
        {K::ClaudeWindowFrame, "TalvomatClaude", false},
    };
    // A key added to the enumeration fails here until it has a row.
    QCOMPARE(std::size(names), Preferences::kKeyCount);
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const Named& named = names[i];
        const QString name = QString::fromLatin1(named.name);
        // Catches swapped or missing rows, as the position in the table has to be the key's
        // number.
        QVERIFY2(named.key == static_cast<K>(i), named.name);
        QCOMPARE(Preferences::keyName(named.key), name);
        if (!named.flag)
            continue;
        // Read and written under that name, whichever way the default lies.
        const bool flipped = !m_preferences.flag(named.key);
        SettingsStore::setBool(name, flipped);
        QVERIFY2(m_preferences.flag(named.key) == flipped, named.name);
        // The way back: written through the key, read under the literal name. The value is the
        // default again, yet it has to be stored and not left out.
        m_preferences.setFlag(named.key, !flipped);
        QVERIFY2(SettingsStore::object(name) == QVariant(!flipped), named.name);
    }
}

// A listener by key hears each change of that key once, whoever writes it,
// nothing of the others, and nothing once its context is gone.
void PreferencesTest::watchHearsItsKeyAlone()
{
    using K = Preferences::Key;
    // A second object beside m_preferences, so that writes from elsewhere can be tried as well.
    Preferences prefs;
    int blinks = 0;
    int fonts = 0;
    // Held by pointer so that it can be destroyed in the middle of the test, while the object it
    // listens to lives on.
    auto context = std::make_unique<QObject>();
    prefs.watch(K::TextBlink, context.get(), [&] { ++blinks; });
    prefs.watch(K::FontSize, context.get(), [&] { ++fonts; });
    prefs.setFlag(K::TextBlink, false);
    QCOMPARE(blinks, 1);
    prefs.setFlag(K::TextBlink, false); // no change
    QCOMPARE(blinks, 1);
    SettingsStore::setBool(Preferences::kTextBlink, true); // another writer
    QCOMPARE(blinks, 2);
    // Another key through the same object, and then another one through the other object. Neither
    // counter may move.
    prefs.setNotifications(false);
    m_preferences.setCopyOnSelect(false);
    QCOMPARE(blinks, 2);
    QCOMPARE(fonts, 0);
    // 40 and 28 both store 28: one change.
    prefs.setFontSize(40);
    prefs.setFontSize(28);
    QCOMPARE(fonts, 1);
    QCOMPARE(blinks, 2);
    // Ends both listeners at once. The two writes after it are real changes, true to false and 28
    // to 12, so the silence can only come from the missing context.
    context.reset();
    prefs.setFlag(K::TextBlink, false);
    prefs.setFontSize(12);
    QCOMPARE(blinks, 2);
    QCOMPARE(fonts, 1);
}

// Asking for a text setting as a switch is a programming mistake that gets a warning. It has to do
// no harm beyond that: the answer is false and the stored text stays as it was.
void PreferencesTest::flagOfAnotherKindReadsFalseAndWritesNothing()
{
    using K = Preferences::Key;
    QVERIFY(m_preferences.chatModel() == QStringLiteral("sonnet"));
    // Has to stand before the call. Qt Test then swallows the warning, and fails the test if it
    // does not come.
    QTest::ignoreMessage(QtWarningMsg, "Preferences::flag: \"czatModel\" is no Bool preference");
    QVERIFY(!m_preferences.flag(K::ChatModel));
    QTest::ignoreMessage(QtWarningMsg, "Preferences::setFlag: \"czatModel\" is no Bool preference");
    m_preferences.setFlag(K::ChatModel, true);
    // Looks into the store, because chatModel() alone would also give the default if true had been
    // stored and then ignored.
    QVERIFY(!SettingsStore::object(Preferences::kChatModel).isValid());
    QCOMPARE(m_preferences.chatModel(), QStringLiteral("sonnet"));
}

// Supplies main() with an application object, which the font database needs. The include after it
// is required because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(PreferencesTest)
#include "PreferencesTest.moc"
