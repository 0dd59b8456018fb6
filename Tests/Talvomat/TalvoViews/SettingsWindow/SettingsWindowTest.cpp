// The settings window as the shell uses it: tabs kept across closing,
// recording ended on close, the font size kept in step with the store, the
// palette following the theme also while hidden, the frame, and the terminal
// tab's switches, Escape closing the window unless a shortcut is being recorded.

#include "TalvoServices/Shortcuts.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoViews/SettingsWindow/AppearanceTab.h"
#include "TalvoViews/SettingsWindow/KeyCatcher.h"
#include "TalvoViews/SettingsWindow/SecondaryLabel.h"
#include "TalvoViews/SettingsWindow/SettingsModel.h"
#include "TalvoViews/SettingsWindow/SettingsView.h"
#include "TalvoViews/SettingsWindow/SettingsWindowController.h"
#include "TalvoViews/SettingsWindow/ShortcutsTab.h"
#include "TalvoViews/SettingsWindow/TerminalTab.h"
#include "TalvoViews/SettingsWindow/ThemeGrid.h"
#include "Support/FixedAppearance.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "Support/TemporaryPrefs.h"
#include "TalvoCore/Themes/BuiltinThemes.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace BuiltinThemes = TalvoCore::Themes::BuiltinThemes;

// Runs the real settings window through its controller and checks how it behaves when shown,
// closed, resized, typed into and read by a screen reader. makeController builds a ThemeManager
// and then the controller that refers to it; the window exists from then on but stays hidden until
// show. The tab and the message live in the controller's model and survive closing, while a
// running recording does not. Settings flow both ways, from the switches into SettingsStore and
// from writes made elsewhere back into the widgets.
class SettingsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstShowAndTabKeptAcrossClosing();
    void closingEndsRecording();
    void fontSizeKeptInStepWithTheStore();
    void paletteFollowsTheThemeWhileHidden();
    void sizeAndFrame();
    void terminalSwitches();
    void explanationsWrapInANarrowWindow();
    void escapeClosesUnlessRecording();
    void keyboardAndScreenReader();

private:
    void makeController();

    Preferences m_preferences;
    std::unique_ptr<TemporaryPrefs> m_prefs;
    std::unique_ptr<QTemporaryDir> m_home;
    FixedAppearance m_appearance{true};
    // The controller is given a reference to this manager, so it is declared after it and
    // destroyed before it.
    std::unique_ptr<ThemeManager> m_themes;
    std::unique_ptr<SettingsWindowController> m_controller;
};

void SettingsWindowTest::init()
{
    m_prefs = std::make_unique<TemporaryPrefs>();
    m_home = std::make_unique<QTemporaryDir>();
    // Code that asks for the home folder gets an empty temporary one, so files in the user's real
    // home cannot influence a test.
    TalvoCore::Support::setHomeFolder(m_home->path().toStdString());
}

void SettingsWindowTest::cleanup()
{
    // The controller goes before the theme manager it refers to, and the home folder override is
    // lifted before the next init replaces the temporary directory it points to.
    m_controller.reset();
    m_themes.reset();
    TalvoCore::Support::setHomeFolder(std::nullopt);
    m_prefs.reset();
}

void SettingsWindowTest::escapeClosesUnlessRecording()
{
    QMenuBar menu;
    // The shortcut rows come from the main menu, and a row's path joins the menu title and the
    // command text: "Plik/Nowa sesja Claude". The menu is therefore registered before the
    // controller is built.
    menu.addMenu(QStringLiteral("Plik"))->addAction(QStringLiteral("Nowa sesja Claude"));
    Shortcuts::setMainMenu(&menu);
    // The menu is local to the test. A failing QVERIFY returns early, and the guard, declared
    // after the menu, still clears the pointer before the menu is destroyed.
    const auto forgetMenu = qScopeGuard([] { Shortcuts::setMainMenu(nullptr); });
    makeController();
    SettingsView* window = m_controller->window();
    m_controller->show(SettingsTab::Terminal);
    // Key presses reach the focused widget only in an active window, so the test waits for
    // activation before it sets focus or types.
    QVERIFY(QTest::qWaitForWindowActive(window));
    window->findChild<TerminalTab*>()->findChild<QCheckBox*>()->setFocus();
    // Sent to the native window and not to a widget, so the key takes the route of a real press,
    // through whatever has the focus, here a switch.
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    QTRY_VERIFY(!window->isVisible());

    // Recording a shortcut, Escape cancels the recording; the next one closes.
    m_controller->show(SettingsTab::Skroty);
    QVERIFY(QTest::qWaitForWindowActive(window));
    const QString path = QStringLiteral("Plik/Nowa sesja Claude");
    ShortcutRow* row = window->findChild<ShortcutsTab*>()->row(path);
    QVERIFY(row);
    row->keyButton()->click();
    QCOMPARE(m_controller->model()->recording(), std::optional(path));
    // Looked up again, since nothing guarantees that the row from before the click is still the
    // one shown once recording has begun.
    row = window->findChild<ShortcutsTab*>()->row(path);
    // The catcher must have the focus before Escape is sent. Without it the key would go elsewhere
    // and the test would not show that recording takes it first.
    QTRY_VERIFY(row->catcher() && row->catcher()->hasFocus());
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    // The same key press must end the recording and leave the window open; only the second Escape,
    // with nothing being recorded, may close it.
    QCOMPARE(m_controller->model()->recording(), std::nullopt);
    QVERIFY(window->isVisible());
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    QTRY_VERIFY(!window->isVisible());
}

void SettingsWindowTest::keyboardAndScreenReader()
{
    QMenuBar menu;
    menu.addMenu(QStringLiteral("Plik"))->addAction(QStringLiteral("Nowa sesja Claude"));
    Shortcuts::setMainMenu(&menu);
    const auto forgetMenu = qScopeGuard([] { Shortcuts::setMainMenu(nullptr); });
    makeController();
    SettingsView* window = m_controller->window();
    QCOMPARE(QAccessible::queryAccessibleInterface(window)->role(), QAccessible::Window);

    // Themes: the grid is a list of named cards; arrows move, Enter chooses.
    m_controller->show(SettingsTab::Wyglad);
    QVERIFY(QTest::qWaitForWindowActive(window));
    ThemeGrid* grid = window->findChild<AppearanceTab*>()->grid();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(grid);
    QCOMPARE(list->role(), QAccessible::List);
    // Each card has to appear as one child of the list, in the same order, since the checks below
    // use a card's index as the child's index.
    QCOMPARE(list->childCount(), static_cast<int>(grid->cards().size()));
    QCOMPARE(list->child(0)->role(), QAccessible::ListItem);
    QCOMPARE(list->child(0)->text(QAccessible::Name), grid->cardName(0));
    QVERIFY(grid->cardName(0).contains(QString::fromStdString(grid->cards()[0].theme.name)));
    QVERIFY(grid->focusPolicy() & Qt::TabFocus);
    grid->setFocus(Qt::TabFocusReason);
    // When the grid gets the focus, its current card is the one a screen reader should find both
    // selected and focused.
    const int chosen = grid->currentCard();
    QVERIFY(list->child(chosen)->state().selected);
    QVERIFY(list->child(chosen)->state().focused);
    QTest::keyClick(grid, Qt::Key_Home);
    QCOMPARE(grid->currentCard(), 0);
    QTest::keyClick(grid, Qt::Key_Right);
    QCOMPARE(grid->currentCard(), 1);
    // Down moves by one whole row: with 3 columns, for example, it goes from card 1 to card 4.
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(grid->currentCard(), 1 + grid->columnCount());
    QTest::keyClick(grid, Qt::Key_End);
    QCOMPARE(grid->currentCard(), static_cast<int>(grid->cards().size()) - 1);
    QTest::keyClick(grid, Qt::Key_Home);
    // Ends on card 1 and not on card 0, so a signal that carried 0 whatever the card would fail
    // below.
    QTest::keyClick(grid, Qt::Key_Right);
    // Created after the moves, so it counts only what Return sends. The signal's argument is the
    // index of the card.
    QSignalSpy chosenCards(grid, &ThemeGrid::cardClicked);
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(chosenCards.size(), 1);
    QCOMPARE(chosenCards[0][0].toInt(), 1);

    // Shortcuts: a key cap is named by its command and key, takes focus, and Enter records.
    m_controller->show(SettingsTab::Skroty);
    const QString path = QStringLiteral("Plik/Nowa sesja Claude");
    ShortcutRow* row = window->findChild<ShortcutsTab*>()->row(path);
    QVERIFY(row);
    // The key text alone would not tell a listener which command it belongs to, so the accessible
    // name puts the command before it.
    QCOMPARE(QAccessible::queryAccessibleInterface(row->keyButton())->text(QAccessible::Name),
             QStringLiteral("Nowa sesja Claude: ") + row->keyButton()->text());
    QVERIFY(row->keyButton()->focusPolicy() & Qt::TabFocus);
    row->keyButton()->setFocus(Qt::TabFocusReason);
    // The button's focus was set directly, so this checks that the keyboard alone can start a
    // recording, with the same result as a click.
    QTest::keyClick(row->keyButton(), Qt::Key_Return);
    QCOMPARE(m_controller->model()->recording(), std::optional(path));
    row = window->findChild<ShortcutsTab*>()->row(path);
    QTRY_VERIFY(row->catcher() && row->catcher()->hasFocus());
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    QCOMPARE(m_controller->model()->recording(), std::nullopt);
    // The keyboard stays on the key cap.
    QTRY_VERIFY(QApplication::focusWidget() == window->findChild<ShortcutsTab*>()->row(path)->keyButton());
}

void SettingsWindowTest::makeController()
{
    // Assigning a new manager destroys the old one, so a test that calls this a second time resets
    // m_controller first.
    m_themes = std::make_unique<ThemeManager>(m_preferences, &m_appearance);
    m_controller = std::make_unique<SettingsWindowController>(*m_themes, m_preferences, nullptr);
}

void SettingsWindowTest::firstShowAndTabKeptAcrossClosing()
{
    makeController();
    SettingsView* window = m_controller->window();
    QVERIFY(!window->isVisible()); // nothing shows before the first request
    m_controller->show();
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Ustawienia"));
    QCOMPARE(window->tabs()->count(), 4);
    QCOMPARE(window->tabs()->tabText(0), QStringLiteral("Wygląd"));
    QCOMPARE(window->tabs()->tabText(3), QStringLiteral("Skróty"));
    QCOMPARE(window->tabs()->currentIndex(), 0);
    QVERIFY(!(window->windowFlags() & Qt::WindowMinimizeButtonHint));

    window->tabs()->setCurrentIndex(2); // the user clicks "Powiadomienia"
    // Switching the tab in the widget has to reach the model, because the model is what remembers
    // it while the window is closed.
    QCOMPARE(m_controller->model()->tab(), SettingsTab::Powiadomienia);
    window->close();
    QVERIFY(!window->isVisible());
    m_controller->show(); // "Ustawienia…" passes no tab
    // A show without a tab keeps the last one, index 2, while a show that names a tab overrides
    // it, as the next call does with index 3.
    QCOMPARE(window->tabs()->currentIndex(), 2);
    m_controller->show(SettingsTab::Skroty); // "Skróty klawiszowe…"
    QCOMPARE(window->tabs()->currentIndex(), 3);
    QVERIFY(window->isVisible());
}

void SettingsWindowTest::closingEndsRecording()
{
    makeController();
    m_controller->show(SettingsTab::Skroty);
    // Set directly in the model, so no menu or shortcut row is needed to have a recording under
    // way.
    m_controller->model()->setRecording(QStringLiteral("Plik/Nowa sesja Claude"));
    m_controller->model()->setMessage(QStringLiteral("komunikat"));
    m_controller->window()->close();
    QCOMPARE(m_controller->model()->recording(), std::nullopt);
    // Closing ends the recording only. The message stays in the model.
    QCOMPARE(m_controller->model()->message(), std::optional(QStringLiteral("komunikat")));
}

void SettingsWindowTest::fontSizeKeptInStepWithTheStore()
{
    makeController();
    m_controller->show();
    Preferences& prefs = m_controller->model()->preferences();
    // The tab exists from the moment the window does, so the changes below have to reach labels
    // that are already built.
    AppearanceTab* tab = m_controller->window()->appearanceTab();
    // An out-of-range size ends as the stored, limited one.
    prefs.setFontSize(40);
    QTRY_COMPARE(prefs.fontSize(), 28.0);
    QCOMPARE(SettingsStore::doubleValue(Preferences::kFontSize), 28.0);
    QCOMPARE(tab->sizeText()->text(), QStringLiteral("Rozmiar: 28 pt"));
    // The menu's font size commands write through the preferences; the stepper follows.
    prefs.setFontSize(17);
    QTRY_COMPARE(prefs.fontSize(), 17.0);
    QCOMPARE(tab->sizeText()->text(), QStringLiteral("Rozmiar: 17 pt"));
    // A family written elsewhere shows too; one that is not offered leaves no choice.
    prefs.setFontFamily(QStringLiteral("Inna"));
    // Changing the size after the family shows that writing one leaves the other as it was.
    prefs.setFontSize(18);
    QTRY_COMPARE(prefs.fontSize(), 18.0);
    QCOMPARE(prefs.fontFamily(), std::optional(QStringLiteral("Inna")));
    // The index -1 means that no entry is selected. The unknown family stays in the preferences
    // and is not replaced by one from the list.
    QCOMPARE(tab->familyPicker()->currentIndex(), -1);
}

void SettingsWindowTest::paletteFollowsTheThemeWhileHidden()
{
    makeController();
    SettingsView* window = m_controller->window();
    // The window has not been shown yet, so its palette must be set while it is being built.
    QCOMPARE(window->palette().color(QPalette::Window), ThemePalette::color(BuiltinThemes::talvoNoc().ui.sidebar));
    m_themes->choose(BuiltinThemes::talvoDzien().id);
    QVERIFY(!window->isVisible());
    // Compared right after the choice, with no event loop in between and the window still hidden:
    // the palette must not wait for the next show.
    QCOMPARE(window->palette().color(QPalette::Window), ThemePalette::color(BuiltinThemes::talvoDzien().ui.sidebar));
    // The tab is checked as well as the window, since a new palette on the window alone would
    // leave old text colours on a new background.
    QCOMPARE(window->appearanceTab()->palette().color(QPalette::WindowText),
             ThemePalette::color(BuiltinThemes::talvoDzien().ui.text));
}

void SettingsWindowTest::sizeAndFrame()
{
    makeController();
    SettingsView* window = m_controller->window();
    // No frame is stored yet, so this is the window's own starting size.
    QCOMPARE(window->size(), QSize(760, 600));
    QCOMPARE(window->minimumSize(), QSize(640, 480));
    m_controller->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->resize(700, 500);
    window->close();
    // The frame must be in the store by the time close returns, because the controller is
    // destroyed right after this.
    QVERIFY(SettingsStore::stringValue(Preferences::kSettingsWindowFrame).has_value());
    m_controller.reset();
    makeController();
    // Checked before any show: the new controller restores the stored frame while it builds the
    // window.
    QCOMPARE(m_controller->window()->size(), QSize(700, 500));

    // A frame saved on a larger screen comes back inside this one, whole.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    {
        // A plain widget that is never shown serves to produce a frame in the stored format, the
        // Base64 text of saveGeometry. On an area of 1920×1080 at 0,0 it starts at -200,-150 and
        // measures 2520×1480.
        QWidget larger;
        larger.setGeometry(area.left() - 200, area.top() - 150, area.width() + 600, area.height() + 400);
        SettingsStore::setString(Preferences::kSettingsWindowFrame, QString::fromLatin1(larger.saveGeometry().toBase64()));
    }
    m_controller.reset();
    makeController();
    window = m_controller->window();
    m_controller->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Checks the frame with its title bar, not just the content. The window system may report the
    // frame only after the window is shown, hence the retry.
    QTRY_VERIFY2(area.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3×%4").arg(window->frameGeometry().x()).arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width()).arg(window->frameGeometry().height())));
    // The window must be fitted to the screen, not put back to its starting size: on a width of
    // 1920 it has to keep at least 1880.
    QVERIFY(window->width() >= area.width() - 40);
    // On a screen smaller than 640×480 the minimum has to give way too, or the window could not
    // fit.
    QVERIFY(window->minimumWidth() <= window->width() && window->minimumHeight() <= window->height());
    // Made smaller than its content's minimum, as a small screen does: the tabs keep their size and scroll.
    window->setMinimumSize(300, 200);
    window->resize(500, 350);
    QTRY_COMPARE(window->size(), QSize(500, 350));
    // With a minimum height of 480 the tabs stay at least 448 high in a window of 350. The scroll
    // area has to make up the difference, so both scroll bars need a range.
    QVERIFY(window->tabs()->height() >= SettingsView::kMinimumSize.height() - 32);
    auto* scroll = window->findChild<QScrollArea*>();
    QVERIFY(scroll && scroll->verticalScrollBar()->maximum() > 0 && scroll->horizontalScrollBar()->maximum() > 0);
}

void SettingsWindowTest::terminalSwitches()
{
    // Off is the opposite of the default, so an unchecked switch proves that the tab read the
    // store. The other switches show their defaults.
    SettingsStore::setBool(QStringLiteral("copyOnSelect"), false);
    makeController();
    TerminalTab* tab = m_controller->window()->terminalTab();
    QVERIFY(!tab->copyOnSelectSwitch()->isChecked());
    QVERIFY(tab->autoTitlesSwitch()->isChecked());
    QVERIFY(tab->restoreSessionsSwitch()->isChecked());
    QVERIFY(!tab->autoTrustSwitch()->isChecked());

    tab->autoTrustSwitch()->click();
    QCOMPARE(SettingsStore::object(QStringLiteral("autoTrustFolders")), QVariant(true));
    // Returning to the default writes an explicit false; the key is not removed.
    tab->autoTrustSwitch()->click();
    QCOMPARE(SettingsStore::object(QStringLiteral("autoTrustFolders")), QVariant(false));
    tab->restoreSessionsSwitch()->click();
    QCOMPARE(SettingsStore::object(QStringLiteral("restoreSessions")), QVariant(false));
    // Blinking text: on by default, off for people who need still text.
    QVERIFY(tab->textBlinkSwitch()->isChecked());
    QCOMPARE(tab->textBlinkSwitch()->text(), QStringLiteral("Migający tekst"));
    tab->textBlinkSwitch()->click();
    QCOMPARE(SettingsStore::object(QStringLiteral("textBlink")), QVariant(false));

    // Changed from the menu while the window exists: the switch follows.
    SettingsStore::setBool(QStringLiteral("copyOnSelect"), true);
    m_controller->show(SettingsTab::Terminal);
    QVERIFY(tab->copyOnSelectSwitch()->isChecked());
}

void SettingsWindowTest::explanationsWrapInANarrowWindow()
{
    makeController();
    SettingsView* window = m_controller->window();
    m_controller->show(SettingsTab::Terminal);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    SecondaryLabel* longest = nullptr;
    // The longest text is the one most likely to need more lines when the window narrows, so the
    // height check has something to measure.
    for (SecondaryLabel* label : window->terminalTab()->findChildren<SecondaryLabel*>())
        if (!longest || label->text().size() > longest->text().size())
            longest = label;
    QVERIFY(longest);
    window->resize(1400, 600);
    QTRY_COMPARE(window->width(), 1400);
    // The layout catches up with the window through the event loop. The height taken next is the
    // baseline, so it must not be read before the label is wide.
    QTRY_VERIFY(longest->width() > 1000);
    const int wide = longest->height();
    window->resize(640, 600);
    QTRY_VERIFY(longest->width() < 640);
    // Less width has to be paid for with more lines. A label that did not wrap would keep its
    // height here.
    QTRY_VERIFY(longest->height() > wide);
    // Every word still shows: the label's wanted height fits its text.
    QVERIFY(longest->height() >= longest->heightForWidth(longest->width()));
}

QTEST_MAIN(SettingsWindowTest)
#include "SettingsWindowTest.moc"
