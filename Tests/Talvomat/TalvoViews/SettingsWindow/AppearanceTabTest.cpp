// The appearance tab against a real theme manager on a temporary home and
// preferences file: badges and borders, clicks on cards, the context menu,
// import through the scripted dialogs, the font picker and the size stepper.

#include "TalvoServices/Shortcuts.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoViews/SettingsWindow/AppearanceTab.h"
#include "TalvoViews/SettingsWindow/SecondaryLabel.h"
#include "TalvoViews/SettingsWindow/SettingsModel.h"
#include "TalvoViews/SettingsWindow/ThemeGrid.h"
#include "Support/FixedAppearance.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "Support/ScriptedDialogs.h"
#include "Support/TemporaryPrefs.h"
#include "TalvoCore/Themes/BuiltinThemes.h"

#include <QComboBox>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using TalvoCore::Themes::Theme;
namespace BuiltinThemes = TalvoCore::Themes::BuiltinThemes;

namespace {

// Only id and name are replaced; everything else, colours included, comes from the built-in night
// or day theme, so the written file is a complete theme.
Theme appearanceTestTheme(const std::string& id, const std::string& name, bool dark)
{
    Theme theme = dark ? BuiltinThemes::talvoNoc() : BuiltinThemes::talvoDzien();
    theme.id = id;
    theme.name = name;
    return theme;
}

// One expected state of a theme. A badge of nullopt means no badge at all, which is not the same
// as an empty text.
struct BadgeRow {
    std::string id;
    std::optional<QString> badge;
    bool selected;
};

} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each of them. No
// tab is built in init(): a test calls makeTab() itself, so it can first write the theme files or
// settings that the tab should start from.
class AppearanceTabTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void gridListsBuiltinsThenCustom();
    void badgesAndBordersFollowTheChoice();
    void clickingCards();
    void onlyImportedThemesOfferRemoval();
    void importThroughTheChooser();
    void familyPicker();
    void stepperBoundsAndLabel();
    void fontNoteNamesTheLiveKeys();

private:
    // An empty fileName stands for the theme's id plus ".json".
    void writeTheme(const Theme& theme, const QString& fileName = QString());
    void makeTab();
    QPoint cardCentre(const std::string& id) const;

    // Members are destroyed in reverse order, so the preferences declared here outlast the
    // manager, the model and the tab made with them.
    Preferences m_preferences;
    std::unique_ptr<TemporaryPrefs> m_prefs;
    std::unique_ptr<QTemporaryDir> m_home;
    // The manager gets a pointer to this object, so it has to outlive m_themes. It is shared by
    // all tests, which is why init() sets dark back to true.
    FixedAppearance m_appearance{true};
    std::unique_ptr<ThemeManager> m_themes;
    std::unique_ptr<SettingsModel> m_model;
    std::unique_ptr<AppearanceTab> m_tab;
};

void AppearanceTabTest::init()
{
    m_prefs = std::make_unique<TemporaryPrefs>();
    m_home = std::make_unique<QTemporaryDir>();
    // From here on the custom theme folder lies inside the temporary directory, so this must come
    // before any writeTheme() or makeTab().
    TalvoCore::Support::setHomeFolder(m_home->path().toStdString());
    m_appearance.dark = true;
}

void AppearanceTabTest::cleanup()
{
    // The tab goes first because it was built on the model and the manager. In a test that never
    // got as far as makeTab() these resets do nothing.
    m_tab.reset();
    m_model.reset();
    m_themes.reset();
    // The override is lifted before the directory is deleted, so the home folder never names a
    // path that is gone.
    TalvoCore::Support::setHomeFolder(std::nullopt);
    m_home.reset();
    m_prefs.reset();
}

void AppearanceTabTest::writeTheme(const Theme& theme, const QString& fileName)
{
    const QString folder = QString::fromStdString(ThemeManager::customDirectory());
    // The temporary home starts empty and QFile creates no folders, so the whole path is made
    // here. An existing folder is fine, which lets a test write several themes.
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + (fileName.isEmpty() ? QString::fromStdString(theme.id) + ".json" : fileName));
    // A failed check in this helper returns only from the helper: the failure is recorded, and the
    // calling test runs on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The QFile destructor flushes and closes the file on return, so the theme is complete on disk
    // before a manager looks for it.
    file.write(QByteArray::fromStdString(TalvoCore::Json::pretty(theme.toJson())));
}

void AppearanceTabTest::makeTab()
{
    m_themes = std::make_unique<ThemeManager>(m_preferences, &m_appearance);
    // A fixed list of two families keeps the font picker independent of the fonts installed on the
    // machine.
    m_model = std::make_unique<SettingsModel>(m_preferences, QStringList{QStringLiteral("Alfa Mono"), QStringLiteral("Beta Mono")}, nullptr);
    m_tab = std::make_unique<AppearanceTab>(*m_themes, *m_model);
    // The fixed size keeps the layout the same between runs, and the wait below lets the window
    // appear before a test aims clicks at card rectangles.
    m_tab->resize(720, 900);
    m_tab->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_tab.get()));
}

// The point is in the grid's own coordinates, as mouseClick() on the grid expects. A card's index
// in cards() is also its cell number. For an unknown id the point lies outside the grid, so the
// click hits no card.
QPoint AppearanceTabTest::cardCentre(const std::string& id) const
{
    const auto& cards = m_tab->grid()->cards();
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (cards[i].theme.id == id)
            return m_tab->grid()->cellRect(static_cast<int>(i)).center();
    return {-100, -100};
}

void AppearanceTabTest::gridListsBuiltinsThenCustom()
{
    // The names tell the two orders apart: by character code "Zorza" comes before "arktyka", since
    // capitals sort first, while without regard to case "arktyka" leads.
    writeTheme(appearanceTestTheme("wlasny-zorza", "Zorza", true));
    writeTheme(appearanceTestTheme("wlasny-arktyka", "arktyka", false));
    makeTab();
    const auto& cards = m_tab->grid()->cards();
    // The two files add two cards after the built-ins. The indices 9 and 10 further down assume
    // nine built-ins, so adding one to all() means moving them.
    QCOMPARE(cards.size(), BuiltinThemes::all().size() + 2);
    for (std::size_t i = 0; i < BuiltinThemes::all().size(); ++i)
        QCOMPARE(cards[i].theme.id, BuiltinThemes::all()[i].id);
    // In the manager's order: by name, case-insensitively.
    QCOMPARE(cards[9].theme.id, std::string("wlasny-arktyka"));
    QCOMPARE(cards[10].theme.id, std::string("wlasny-zorza"));
}

void AppearanceTabTest::badgesAndBordersFollowTheChoice()
{
    makeTab();
    const std::string night = BuiltinThemes::talvoNoc().id;
    const std::string day = BuiltinThemes::talvoDzien().id;
    // This must be neither of the two default themes, because it is expected to carry no badge.
    const std::string other = BuiltinThemes::all()[4].id;
    // Each row is compared twice, with what the tab answers now and with what the card holds. A
    // grid that was not refreshed after a change would fail the second comparison.
    auto check = [this](const std::vector<BadgeRow>& rows) {
        for (const BadgeRow& row : rows) {
            const auto theme = m_themes->theme(row.id);
            QVERIFY(theme);
            QCOMPARE(m_tab->badge(*theme), row.badge);
            QCOMPARE(m_tab->selected(*theme), row.selected);
            for (const auto& card : m_tab->grid()->cards())
                if (card.theme.id == row.id) {
                    QCOMPARE(card.badge, row.badge);
                    QCOMPARE(card.selected, row.selected);
                }
        }
    };
    // Following (the first start): night and day slots.
    QVERIFY(m_tab->followToggle()->isChecked());
    QCOMPARE(m_tab->hint()->text(), QStringLiteral("Kliknij motyw ciemny, żeby ustawić go na noc, a jasny — na dzień."));
    check({{night, QStringLiteral("noc"), true}, {day, QStringLiteral("dzień"), true}, {other, std::nullopt, false}});

    // Following off: only the fixed theme; the slots keep their values.
    m_tab->followToggle()->click();
    QVERIFY(!m_themes->followsSystem());
    // The raw value is compared, so a missing key fails too; the choice must really have been
    // written as false.
    QCOMPARE(SettingsStore::object(Preferences::kThemeFollowsSystem), QVariant(false));
    QCOMPARE(m_tab->hint()->text(), QStringLiteral("Kliknij motyw, żeby go włączyć."));
    check({{night, QStringLiteral("włączony"), true}, {day, std::nullopt, false}});
    QCOMPARE(m_themes->lightID(), day);

    // Both slots on one theme (possible only through the store): "noc" wins.
    m_themes->setFollowsSystem(true);
    m_themes->setPair(night, night);
    check({{night, QStringLiteral("noc"), true}, {day, std::nullopt, false}});

    // A fixed id naming no theme: no card is marked.
    SettingsStore::setBool(Preferences::kThemeFollowsSystem, false);
    // Both values go straight to the store, past the manager, so a new manager is built below to
    // start from them.
    SettingsStore::setString(Preferences::kThemeFixed, QStringLiteral("wlasny-usuniety"));
    // The tab refers to the old manager, which the next assignment destroys, so the tab has to go
    // first. The new tab is not shown, since only its cards are read.
    m_tab.reset();
    m_themes = std::make_unique<ThemeManager>(m_preferences, &m_appearance);
    m_tab = std::make_unique<AppearanceTab>(*m_themes, *m_model);
    for (const auto& card : m_tab->grid()->cards()) {
        QCOMPARE(card.badge, std::nullopt);
        QVERIFY(!card.selected);
    }
}

void AppearanceTabTest::clickingCards()
{
    makeTab();
    const std::string night = BuiltinThemes::talvoNoc().id;
    const Theme* light = nullptr;
    const Theme* dark = nullptr;
    for (const Theme& theme : BuiltinThemes::all()) {
        // The default pair is skipped because choosing a theme already in its slot would change
        // nothing, and the checks would pass without a working click. The pointers are used after
        // the loop, so all() has to return a lasting list, not a copy.
        if (!theme.isDark && theme.id != BuiltinThemes::talvoDzien().id && !light)
            light = &theme;
        if (theme.isDark && theme.id != night && !dark)
            dark = &theme;
    }
    QVERIFY(light && dark);

    // Following: a light card moves only the day slot.
    QTest::mouseClick(m_tab->grid(), Qt::LeftButton, {}, cardCentre(light->id));
    QCOMPARE(m_themes->lightID(), light->id);
    QCOMPARE(m_themes->darkID(), night);
    QVERIFY(m_themes->followsSystem());
    QCOMPARE(SettingsStore::stringValue(Preferences::kThemeLight), QString::fromStdString(light->id));
    // Calling tap() directly makes the same choice without aiming the mouse at a card.
    m_tab->tap(*dark);
    QCOMPARE(m_themes->darkID(), dark->id);
    QCOMPARE(m_themes->lightID(), light->id);

    // Not following: a click chooses the fixed theme.
    m_tab->followToggle()->click();
    QTest::mouseClick(m_tab->grid(), Qt::LeftButton, {}, cardCentre(light->id));
    QCOMPARE(m_themes->fixedID(), light->id);
    // The appearance is still dark here, so a light current theme shows that the system no longer
    // decides.
    QCOMPARE(m_themes->current().id, light->id);
    QCOMPARE(m_tab->badge(*light), std::optional(QStringLiteral("włączony")));
}

void AppearanceTabTest::onlyImportedThemesOfferRemoval()
{
    // The two themes differ only in id and name, and both files lie in the custom folder. Lying
    // there is therefore not enough: the one with the "wlasny-" id is offered for removal, the
    // other is not.
    writeTheme(appearanceTestTheme("wlasny-zorza", "Zorza", true));
    writeTheme(appearanceTestTheme("reczny", "Ręczny", true));
    makeTab();
    QCOMPARE(AppearanceTab::menuItems(*m_themes->theme("wlasny-zorza")), QStringList{QStringLiteral("Usuń motyw")});
    QCOMPARE(AppearanceTab::menuItems(*m_themes->theme("reczny")), QStringList{});
    QCOMPARE(AppearanceTab::menuItems(BuiltinThemes::talvoNoc()), QStringList{});

    // A removal through the manager empties the card from the grid and repairs the slot.
    m_tab->tap(*m_themes->theme("wlasny-zorza"));
    QCOMPARE(m_themes->darkID(), std::string("wlasny-zorza"));
    m_themes->removeCustom("wlasny-zorza");
    // One custom theme, "reczny", remains beside the built-ins. The same tab is still in use, so
    // the grid has to follow the removal by itself.
    QCOMPARE(m_tab->grid()->cards().size(), BuiltinThemes::all().size() + 1);
    QCOMPARE(m_themes->darkID(), BuiltinThemes::talvoNoc().id);
    // An id that is a path never reaches outside the folder.
    QFile outside(m_home->filePath(QStringLiteral(".config/talvomat/poza.json")));
    // With ".json" added, "../poza" would lead from the custom folder to this file. The parent
    // folder already exists thanks to writeTheme().
    QVERIFY(outside.open(QIODevice::WriteOnly));
    outside.close();
    m_themes->removeCustom("../poza");
    QVERIFY(outside.exists());
}

void AppearanceTabTest::importThroughTheChooser()
{
    makeTab();
    QTemporaryDir source;
    QString palette;
    // Builds sixteen palette lines, each colour being one hex digit repeated six times: i = 0
    // gives "palette = 0=#000000", i = 10 gives "palette = 10=#aaaaaa".
    for (int i = 0; i < 16; ++i)
        palette += QStringLiteral("palette = %1=#%2\n").arg(i).arg(QString(6, QChar("0123456789abcdef"[i])));
    QFile good(source.filePath(QStringLiteral("Fiord")));
    QVERIFY(good.open(QIODevice::WriteOnly));
    good.write(("background = #102030\nforeground = #e0e0e0\n" + palette).toUtf8());
    // Closing flushes the text, so the import reads the whole file.
    good.close();
    QFile bad(source.filePath(QStringLiteral("zepsuty.json")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("{ nie json");
    bad.close();

    ScriptedDialogs dialogs;
    // One entry answers one chooser. The first click uses it up, and the second click at the end
    // of the test counts as cancelled.
    dialogs.paths << QStringList{good.fileName(), bad.fileName()};
    const auto buttons = m_tab->findChildren<QPushButton*>();
    QPushButton* import = nullptr;
    for (QPushButton* button : buttons)
        if (button->text() == QStringLiteral("Importuj motyw…"))
            import = button;
    QVERIFY(import);
    import->click();
    // The checks follow the click directly, so the chooser, the import and the alert must all have
    // finished before click() returns.
    QCOMPARE(dialogs.choices.size(), 1);
    QVERIFY(dialogs.choices[0].multiple);
    // Two files with different outcomes give a single alert: the theme switched on comes first,
    // then a line with the name of the file that failed.
    QCOMPARE(dialogs.alerts.size(), 1);
    QCOMPARE(dialogs.alerts[0].title, QStringLiteral("Nie wszystko się udało"));
    QVERIFY(dialogs.alerts[0].info.startsWith(QStringLiteral("Włączony: ")));
    QVERIFY(dialogs.alerts[0].info.contains(QStringLiteral("\nzepsuty.json: ")));
    QCOMPARE(m_tab->grid()->cards().size(), BuiltinThemes::all().size() + 1);
    // Following the system, the dark import fills the night slot.
    QCOMPARE(m_themes->darkID(), m_tab->grid()->cards().back().theme.id);

    // A cancelled chooser shows nothing.
    import->click();
    QCOMPARE(dialogs.alerts.size(), 1);
}

void AppearanceTabTest::familyPicker()
{
    makeTab();
    QComboBox* picker = m_tab->familyPicker();
    // The system font's row plus the two families passed in makeTab().
    QCOMPARE(picker->count(), 3);
    QVERIFY(picker->itemText(0).endsWith(QStringLiteral(" (systemowa)")));
    QCOMPARE(picker->currentIndex(), 0);

    picker->setCurrentIndex(2);
    // QComboBox emits activated() only for a choice made by the user, not for setCurrentIndex(),
    // so the test emits it by hand.
    emit picker->activated(2);
    QCOMPARE(m_model->preferences().fontFamily(), QStringLiteral("Beta Mono"));
    QCOMPARE(SettingsStore::stringValue(QStringLiteral("terminalFontFamily")), QStringLiteral("Beta Mono"));
    // Choosing the system row removes the key instead of storing a family name.
    emit picker->activated(0);
    QVERIFY(!SettingsStore::settings().contains(QStringLiteral("terminalFontFamily")));

    // A family that is not offered leaves no choice; the sample falls back to the system font.
    m_model->preferences().setFontFamily(QStringLiteral("Nie Ma Takiej Czcionki"));
    QCOMPARE(picker->currentIndex(), -1);
    QVERIFY(m_tab->sample()->sampleFont().family() != QStringLiteral("Nie Ma Takiej Czcionki"));
}

void AppearanceTabTest::stepperBoundsAndLabel()
{
    SettingsStore::setDouble(QStringLiteral("terminalFontSize"), 13.5);
    makeTab();
    // The label drops the fraction: 13.5 shows as 13, where rounding would give 14.
    QCOMPARE(m_tab->sizeText()->text(), QStringLiteral("Rozmiar: 13 pt"));
    m_tab->largerButton()->click();
    // The step starts from the stored 13.5, not from the 13 on the label.
    QCOMPARE(m_model->preferences().fontSize(), 14.5);
    QCOMPARE(m_tab->sample()->sampleFont().pixelSize(), 15); // the sample reads the store again

    m_model->preferences().setFontSize(28);
    QVERIFY(!m_tab->largerButton()->isEnabled());
    // click() on a disabled button does nothing, so the size stays at the upper bound of 28. The
    // lower bound is 9.
    m_tab->largerButton()->click();
    QCOMPARE(m_model->preferences().fontSize(), 28.0);
    m_model->preferences().setFontSize(9);
    QVERIFY(!m_tab->smallerButton()->isEnabled());
    QVERIFY(m_tab->largerButton()->isEnabled());

    // The label is not held to the stepper's bounds, so 40 stays 40. Values an int cannot hold
    // need their own handling: 1e300 is capped at 1000000000, and NaN, which no comparison can
    // catch in a range, becomes 13.
    QCOMPARE(AppearanceTab::sizeLabel(40), QStringLiteral("Rozmiar: 40 pt"));
    QCOMPARE(AppearanceTab::sizeLabel(1e300), QStringLiteral("Rozmiar: 1000000000 pt"));
    QCOMPARE(AppearanceTab::sizeLabel(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("Rozmiar: 13 pt"));
}

void AppearanceTabTest::fontNoteNamesTheLiveKeys()
{
    makeTab();
    // No menu yet: the built-in keys.
    QCOMPARE(m_tab->fontNote(), QStringLiteral("Rozmiar zmienisz też skrótami %1 / %2 / %3.")
                                    .arg(Shortcuts::display(QKeySequence(Qt::CTRL | Qt::Key_Equal)),
                                         Shortcuts::display(QKeySequence(Qt::CTRL | Qt::Key_Minus)),
                                         Shortcuts::display(QKeySequence(Qt::CTRL | Qt::Key_0))));
    QMenuBar bar;
    // The texts matter: the assignment below finds the action by the path "Widok/Większa
    // czcionka", menu title first.
    QMenu* view = bar.addMenu(QStringLiteral("Widok"));
    QAction* larger = view->addAction(QStringLiteral("Większa czcionka"));
    larger->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal));
    view->addAction(QStringLiteral("Mniejsza czcionka"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    // Left without a shortcut on purpose, so the note has to end in "brak" instead of the built-in
    // Ctrl+0.
    view->addAction(QStringLiteral("Domyślna czcionka"));
    Shortcuts::setMainMenu(&bar);
    Shortcuts::apply(m_preferences, &bar);
    // The user gives "Większa czcionka" F7: the note follows at once.
    Shortcuts::assign(m_preferences, QStringLiteral("Widok/Większa czcionka"), QKeySequence(Qt::Key_F7), &bar);
    QVERIFY(m_tab->fontNote().startsWith(QStringLiteral("Rozmiar zmienisz też skrótami F7 / ")));
    QVERIFY(m_tab->fontNote().endsWith(QStringLiteral(" / brak.")));
    // The bar is local to this test, so it must be deregistered before it is destroyed; otherwise
    // Shortcuts would keep a dangling pointer.
    Shortcuts::setMainMenu(nullptr);
}

// Supplies main() with an application object and runs the slots. The moc file is included below
// because a Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(AppearanceTabTest)
#include "AppearanceTabTest.moc"
