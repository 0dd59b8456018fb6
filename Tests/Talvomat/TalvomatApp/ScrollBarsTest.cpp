// Every scroll bar of the application is the sidebar's slim bar: the
// application's style draws a plain handle 10 px across on the background,
// with no arrows and no gradient, for the scroll areas of every window.

#include "TalvomatApp/ApplicationSetup.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/ClaudeWindow/ClaudeWindowController.h"
#include "TalvoViews/ClaudeWindow/ClaudeWindowView.h"
#include "TalvoViews/Extensions/ExtensionsModel.h"
#include "TalvoViews/Extensions/ExtensionsView.h"
#include "TalvoViews/Extensions/ExtensionsWindowController.h"
#include "TalvoViews/SettingsWindow/SettingsView.h"
#include "TalvoViews/SettingsWindow/SettingsWindowController.h"
#include "Support/ExtensionsFixture.h"
#include "Support/FakeClaude.h"
#include "Support/FixedAppearance.h"
#include "Support/TemporaryPrefs.h"
#include "TalvoWidgets/SlimScrollBar.h"

#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoSettings/Preferences.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include <memory>

class ScrollBarsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void drawnAsThePlainHandle_data();
    void drawnAsThePlainHandle();
    void everyWindowHasIt();

private:
    Preferences m_preferences;
    std::unique_ptr<TemporaryPrefs> m_prefs;
};

void ScrollBarsTest::initTestCase()
{
    m_prefs = std::make_unique<TemporaryPrefs>();
    QApplication::setStyle(ApplicationSetup::makeStyle());
}

void ScrollBarsTest::drawnAsThePlainHandle_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// As drawn: two colours only (the background and the handle, as the slim bar
// mixes them), and the clicks beside and on the handle as the slim bar takes them.
void ScrollBarsTest::drawnAsThePlainHandle()
{
    QFETCH(bool, dark);
    const auto& theme = dark ? TalvoCore::Themes::BuiltinThemes::talvoNoc() : TalvoCore::Themes::BuiltinThemes::talvoDzien();
    QPlainTextEdit edit;
    edit.setPalette(ThemePalette::palette(theme));
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("wiersz %1").arg(i);
    edit.setPlainText(lines.join(QLatin1Char('\n')));
    edit.resize(300, 200);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QScrollBar* bar = edit.verticalScrollBar();
    QTRY_VERIFY(bar->isVisible() && bar->maximum() > 0);
    QCOMPARE(bar->width(), SlimScrollBar::kThickness);

    const QImage image = bar->grab().toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    QCOMPARE(colours.size(), 2);
    QImage expected(bar->size(), QImage::Format_RGB32);
    expected.fill(bar->palette().color(bar->backgroundRole()));
    {
        QPainter painter(&expected);
        const QRect handle = SlimScrollBar::handleIn(bar->rect(), Qt::Vertical, bar->minimum(), bar->maximum(),
                                                     bar->pageStep(), bar->value());
        QVERIFY(handle.height() >= SlimScrollBar::kMinimumHandle && handle.top() == 0);
        SlimScrollBar::paintHandle(painter, handle, bar->palette(), false);
    }
    QCOMPARE(image.convertToFormat(QImage::Format_RGB32), expected);

    // Beside the handle: a page; the handle dragged to the end: the end.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(5, bar->height() - 3));
    QCOMPARE(bar->value(), bar->pageStep());
    const QRect handle =
        SlimScrollBar::handleIn(bar->rect(), Qt::Vertical, bar->minimum(), bar->maximum(), bar->pageStep(), bar->value());
    QTest::mousePress(bar, Qt::LeftButton, {}, handle.center());
    const QPointF end(5, bar->height() + 50);
    QMouseEvent drag(QEvent::MouseMove, end, bar->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &drag);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, end.toPoint());
    QCOMPARE(bar->value(), bar->maximum());
}

// The settings, Claude and extensions windows: every scroll area's bars are
// the slim ones, also where a window styles its parts with a style sheet.
void ScrollBarsTest::everyWindowHasIt()
{
    FixedAppearance appearance{true};
    ThemeManager themes(m_preferences, &appearance);
    SettingsWindowController settings(themes, m_preferences, nullptr);
    settings.show();
    ClaudeWindowController claude(themes.current(), [] { return TalvoCore::Support::Environment{}; }, m_preferences);
    claude.show();
    ExtensionsFixture fixture;
    fixture.begin();
    FakeClaude fake;
    auto extensions = std::make_unique<ExtensionsWindowController>(themes.current(), fake.environmentSource());
    extensions->show();
    for (QWidget* window : {static_cast<QWidget*>(settings.window()), static_cast<QWidget*>(claude.window()),
                            static_cast<QWidget*>(extensions->window())}) {
        const auto areas = window->findChildren<QAbstractScrollArea*>();
        QVERIFY(!areas.isEmpty());
        for (QAbstractScrollArea* area : areas) {
            const QString name = QString::fromLatin1(area->metaObject()->className());
            QVERIFY2(area->verticalScrollBar()->sizeHint().width() == SlimScrollBar::kThickness, qPrintable(name));
            QVERIFY2(area->horizontalScrollBar()->sizeHint().height() == SlimScrollBar::kThickness, qPrintable(name));
        }
    }
    ExtensionsFixture::settle(*extensions->model());
    extensions.reset();
    fixture.end();
}

QTEST_MAIN(ScrollBarsTest)
#include "ScrollBarsTest.moc"
