// The theme manager's resolution, choice and custom folder, with a fake
// appearance source, a temporary home and a temporary preferences file.

#include "TalvoServices/AppearanceSource.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoSettings/SettingsStore.h"
#include "Support/FixedAppearance.h"
#include "TalvoCore/Themes/BuiltinThemes.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using TalvoCore::Themes::Theme;

namespace {

// Starts from a complete built-in theme, so a file made from it is rejected only for what a test
// changes on purpose. The flag alone makes a theme light; its colours stay those of the built-in.
Theme customTheme(const std::string& id, const std::string& name, bool dark = true)
{
    Theme theme = TalvoCore::Themes::BuiltinThemes::talvoNoc();
    theme.id = id;
    theme.name = name;
    theme.isDark = dark;
    return theme;
}

} // namespace

// Each test first puts files or settings in place and then builds its own manager, since a manager
// starts from what it finds at construction. The managers are locals holding a pointer to
// m_appearance, so the member outlives them.
class ThemeManagerTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstLaunchFollowsTheSystem();
    void storedValuesAndFallbacks();
    void chooseUnknownWritesNothing();
    void appearanceFlipAppliesOneTurnLater();
    void customFolderRules();
    void importChoosesIdsAndSlots();
    void removeRepairsIds();

private:
    void writeCustom(const QString& fileName, const Theme& theme);
    void writeRaw(const QString& fileName, const QByteArray& bytes);
    // Asked anew at each call, because the home differs from test to test.
    QString folder() const { return QString::fromStdString(ThemeManager::customDirectory()); }

    Preferences m_preferences;
    std::unique_ptr<QTemporaryDir> m_home;
    FixedAppearance m_appearance;
};

void ThemeManagerTest::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    TalvoCore::Support::setHomeFolder(m_home->path().toStdString());
    SettingsStore::useFile(m_home->filePath(QStringLiteral("Talvomat.json")));
    m_appearance.dark = false;
}

void ThemeManagerTest::cleanup()
{
    // Both redirections end here, while the temporary folder still exists; it is deleted when the
    // next init() replaces m_home or the test object goes.
    TalvoCore::Support::setHomeFolder(std::nullopt);
    SettingsStore::useFile(QString());
}

void ThemeManagerTest::writeRaw(const QString& fileName, const QByteArray& bytes)
{
    // A new home has no theme folder yet; mkpath also succeeds when the folder is already there.
    // The file is closed on return, so a manager built afterwards reads all the bytes.
    QDir().mkpath(folder());
    QFile file(folder() + QLatin1Char('/') + fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void ThemeManagerTest::writeCustom(const QString& fileName, const Theme& theme)
{
    writeRaw(fileName, QByteArray::fromStdString(TalvoCore::Json::pretty(theme.toJson())));
}

void ThemeManagerTest::firstLaunchFollowsTheSystem()
{
    m_appearance.dark = true;
    ThemeManager dark(m_preferences, &m_appearance);
    QVERIFY(dark.followsSystem());
    QCOMPARE(dark.current().id, std::string("talvo-noc"));
    m_appearance.dark = false;
    ThemeManager light(m_preferences, &m_appearance);
    QCOMPARE(light.current().id, std::string("talvo-dzien"));
}

void ThemeManagerTest::storedValuesAndFallbacks()
{
    // The text "false" tells the two readings apart: converted to a Boolean it would turn
    // following off, while the default leaves it on.
    SettingsStore::setString(Preferences::kThemeFollowsSystem, QStringLiteral("false"));
    ThemeManager stringStored(m_preferences, &m_appearance);
    QVERIFY(stringStored.followsSystem()); // a string is no Boolean: the default

    // The fixed theme's file was deleted outside the application.
    SettingsStore::setBool(Preferences::kThemeFollowsSystem, false);
    SettingsStore::setString(Preferences::kThemeFixed, QStringLiteral("wlasny-zniknal"));
    ThemeManager fixed(m_preferences, &m_appearance);
    // The appearance is light here, so the fallback for a missing fixed theme is talvo-noc
    // whatever the system shows. Only current() falls back: the missing id stays in the manager
    // and in the preferences.
    QCOMPARE(fixed.current().id, std::string("talvo-noc"));
    QCOMPARE(fixed.fixedID(), std::string("wlasny-zniknal"));
    QCOMPARE(SettingsStore::stringValue(Preferences::kThemeFixed), std::optional<QString>("wlasny-zniknal"));
}

void ThemeManagerTest::chooseUnknownWritesNothing()
{
    ThemeManager themes(m_preferences, &m_appearance);
    themes.choose("nie-ma-takiego");
    QVERIFY(themes.followsSystem());
    // Checks that the key is absent, which reading a value with its default could not tell from a
    // stored default.
    QVERIFY(!SettingsStore::object(Preferences::kThemeFixed).isValid());
    QVERIFY(!SettingsStore::object(Preferences::kThemeFollowsSystem).isValid());

    themes.choose("dracula");
    QVERIFY(!themes.followsSystem());
    QCOMPARE(themes.current().id, std::string("dracula"));
    QCOMPARE(SettingsStore::stringValue(Preferences::kThemeFixed), std::optional<QString>("dracula"));
}

void ThemeManagerTest::appearanceFlipAppliesOneTurnLater()
{
    ThemeManager themes(m_preferences, &m_appearance);
    QSignalSpy changed(&themes, &ThemeManager::currentChanged);
    m_appearance.flip(true);
    QCOMPARE(themes.current().id, std::string("talvo-dzien")); // not yet
    // The change is applied from the event loop, which runs only inside this wait; until then
    // current() keeps the light theme.
    QVERIFY(changed.wait(30000));
    QCOMPARE(themes.current().id, std::string("talvo-noc"));
    QCOMPARE(changed.size(), 1);

    themes.choose("dracula");
    // Drops whatever choose() itself emitted, so that the count below belongs to the flip alone.
    changed.clear();
    m_appearance.flip(false);
    // A signal that must not come cannot be waited for, so the event loop runs for a while to give
    // a delayed change its chance.
    QTest::qWait(50);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(themes.current().id, std::string("dracula"));
}

void ThemeManagerTest::customFolderRules()
{
    writeCustom(QStringLiteral("wlasny-b.json"), customTheme("wlasny-b", "b"));
    writeCustom(QStringLiteral("wlasny-a.json"), customTheme("wlasny-a", "A"));
    writeCustom(QStringLiteral("upper.JSON"), customTheme("wlasny-upper", "Upper"));
    writeCustom(QStringLiteral("backup.json.bak"), customTheme("wlasny-bak", "Bak"));
    writeCustom(QStringLiteral("builtin.json"), customTheme("dracula", "Moja Dracula"));
    Theme badColour = customTheme("wlasny-zly", "Zły");
    // Five digits instead of six; the other colours are valid, so this one alone rejects the whole
    // theme.
    badColour.ui.accent = "#12345";
    writeCustom(QStringLiteral("wlasny-zly.json"), badColour);
    writeRaw(QStringLiteral("broken.json"), "{ nie json");
    writeCustom(QStringLiteral("inna-nazwa.json"), customTheme("wlasny-c", "C"));

    const auto themes = ThemeManager::loadCustom();
    std::vector<std::string> ids;
    for (const Theme& theme : themes)
        ids.push_back(theme.id);
    // Three of eight files remain. "wlasny-c" shows that a file's name need not match its id. The
    // order is not that of the file names, where inna-nazwa.json would come first, nor a
    // case-sensitive one of the theme names, which would give A, C, b.
    QCOMPARE(ids, (std::vector<std::string>{"wlasny-a", "wlasny-b", "wlasny-c"}));
}

void ThemeManagerTest::importChoosesIdsAndSlots()
{
    // Held by a theme of another name: the import takes "-2"; of the same name: replaced in place.
    writeCustom(QStringLiteral("wlasny-nocny.json"), customTheme("wlasny-nocny", "Inny"));
    // Built after the file above was written, so the manager already knows that "wlasny-nocny" is
    // taken.
    ThemeManager themes(m_preferences, &m_appearance);
    const QString source = m_home->filePath(QStringLiteral("Nocny.json"));
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"name": "Nocny", "type": "light", "colors": {"editor.background": "#fafafa", "editor.foreground": "#202020"}})");
    file.close();

    const Theme first = themes.importTheme(source.toStdString());
    QCOMPARE(first.id, std::string("wlasny-nocny-2"));
    // While the system is followed, an import fills the slot of its own kind and leaves following
    // on. The appearance is light, so the new theme is also the current one.
    QVERIFY(themes.followsSystem());
    QCOMPARE(themes.lightID(), std::string("wlasny-nocny-2")); // a light theme fills the light slot
    QCOMPARE(themes.darkID(), std::string("talvo-noc"));
    QCOMPARE(themes.current().id, std::string("wlasny-nocny-2"));

    const Theme again = themes.importTheme(source.toStdString());
    QCOMPARE(again.id, std::string("wlasny-nocny-2"));
    // "Inny" and one "Nocny": the second import added no entry.
    QCOMPARE(themes.custom().size(), 2u);

    themes.choose("dracula");
    // Changes the name behind "-2" on disk only. After the reload both "wlasny-nocny" and
    // "wlasny-nocny-2" belong to themes of other names, so the next import gets "-3".
    writeCustom(QStringLiteral("wlasny-nocny-2.json"), customTheme("wlasny-nocny-2", "Jeszcze inny"));
    themes.removeCustom("nothing"); // reloads the folder
    const Theme third = themes.importTheme(source.toStdString());
    QCOMPARE(third.id, std::string("wlasny-nocny-3"));
    // With a fixed theme chosen, the import becomes the fixed theme instead of filling a slot.
    QVERIFY(!themes.followsSystem());
    QCOMPARE(themes.fixedID(), std::string("wlasny-nocny-3"));
}

void ThemeManagerTest::removeRepairsIds()
{
    writeCustom(QStringLiteral("wlasny-x.json"), customTheme("wlasny-x", "X"));
    writeCustom(QStringLiteral("nie-po-id.json"), customTheme("wlasny-y", "Y"));
    ThemeManager themes(m_preferences, &m_appearance);
    themes.choose("wlasny-x");
    themes.setPair(std::string("wlasny-y"), std::nullopt);
    // Setting the pair leaves the chosen fixed theme in force.
    QCOMPARE(themes.current().id, std::string("wlasny-x"));

    themes.removeCustom("wlasny-x");
    // Unlike a file deleted outside the application, a removal replaces the stored id itself, and
    // the choice stays a fixed theme rather than going back to the system's.
    QCOMPARE(themes.fixedID(), std::string("talvo-noc"));
    QCOMPARE(themes.current().id, std::string("talvo-noc"));
    QVERIFY(!themes.followsSystem());
    QVERIFY(!themes.theme("wlasny-x"));

    // Stored under another name: nothing is deleted, the id is still repaired.
    themes.removeCustom("wlasny-y");
    // The file nie-po-id.json is still there, so the theme can still be found although the dark
    // slot no longer names it.
    QVERIFY(themes.theme("wlasny-y").has_value());
    QCOMPARE(themes.darkID(), std::string("talvo-noc"));
}

// Supplies the application object whose event loop the waits above need.
QTEST_MAIN(ThemeManagerTest)
#include "ThemeManagerTest.moc"
