// Theme cards painted offscreen and probed pixel by pixel: the card shows its
// own theme (never the one in force), a colour that does not parse is
// magenta, and selection only changes the border.

#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/SettingsWindow/ThemeCard.h"
#include "TalvoViews/SettingsWindow/ThemeGrid.h"
#include "TalvoCore/Themes/BuiltinThemes.h"

#include <QImage>
#include <QTest>

using TalvoCore::Themes::Theme;

namespace {

const QColor kMagenta(255, 0, 255);

QImage grabCard(const Theme& theme, bool selected, std::optional<QString> badge = std::nullopt)
{
    ThemeCard card(theme, std::move(badge), selected);
    QPalette palette = ThemePalette::palette(TalvoCore::Themes::BuiltinThemes::talvoNoc());
    card.setPalette(palette);
    card.resize(240, ThemeCard::cardHeight());
    return card.grab().toImage();
}

QColor hex(const std::string& text) { return ThemePalette::color(text); }

} // namespace

class ThemeCardTest : public QObject {
    Q_OBJECT

private slots:
    void paintsTheCardsOwnColours_data();
    void paintsTheCardsOwnColours();
    void brokenColoursPaintMagenta();
    void selectionChangesOnlyTheBorder();
    void gridPlacesCardsInColumns();
};

void ThemeCardTest::paintsTheCardsOwnColours_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark theme") << true;
    QTest::newRow("light theme") << false;
}

void ThemeCardTest::paintsTheCardsOwnColours()
{
    QFETCH(bool, dark);
    const Theme& theme = dark ? TalvoCore::Themes::BuiltinThemes::talvoNoc() : TalvoCore::Themes::BuiltinThemes::talvoDzien();
    QCOMPARE(theme.isDark, dark);
    const QImage image = grabCard(theme, false);
    QCOMPARE(image.height(), ThemeCard::cardHeight());
    const int strip = ThemeCard::kPreviewHeight + ThemeCard::kStripHeight / 2;
    const int sixth = image.width() / 6;
    // The sidebar's margin, the terminal's empty bottom right, the strip's six colours.
    QCOMPARE(image.pixelColor(3, 50), hex(theme.ui.sidebar));
    QCOMPARE(image.pixelColor(image.width() - 12, ThemeCard::kPreviewHeight - 4), hex(theme.terminal.background));
    QCOMPARE(image.pixelColor(62, 50), hex(theme.ui.line));
    const QColor strips[] = {hex(theme.ui.sidebar), hex(theme.ui.accent), hex(theme.terminal.ansi[2]),
                             hex(theme.terminal.ansi[3]), hex(theme.terminal.ansi[5]), hex(theme.terminal.ansi[1])};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(image.pixelColor(i * sixth + sixth / 2, strip), strips[i]);
    // The light card stays light under the dark palette of the window.
    const int lightness = hex(theme.terminal.background).lightness();
    QCOMPARE(lightness > 128, !dark);
}

void ThemeCardTest::brokenColoursPaintMagenta()
{
    Theme theme = TalvoCore::Themes::BuiltinThemes::talvoNoc();
    theme.ui.sidebar = "zielony";
    theme.ui.accent = "#12345";
    theme.terminal.background = "";
    theme.terminal.ansi.resize(3); // entries 3 and 5 are missing
    const QImage image = grabCard(theme, false);
    const int strip = ThemeCard::kPreviewHeight + 3;
    const int sixth = image.width() / 6;
    QCOMPARE(image.pixelColor(3, 50), kMagenta);
    QCOMPARE(image.pixelColor(image.width() - 12, ThemeCard::kPreviewHeight - 4), kMagenta);
    QCOMPARE(image.pixelColor(sixth / 2, strip), kMagenta);             // sidebar
    QCOMPARE(image.pixelColor(sixth + sixth / 2, strip), kMagenta);     // accent
    QCOMPARE(image.pixelColor(2 * sixth + sixth / 2, strip), hex(theme.terminal.ansi[2]));
    QCOMPARE(image.pixelColor(3 * sixth + sixth / 2, strip), kMagenta); // ANSI 3, missing
}

void ThemeCardTest::selectionChangesOnlyTheBorder()
{
    const Theme& theme = TalvoCore::Themes::BuiltinThemes::talvoNoc();
    const QImage plain = grabCard(theme, false);
    const QImage chosen = grabCard(theme, true);
    QCOMPARE(chosen.size(), plain.size());
    const QColor accent = ThemePalette::palette(theme).color(QPalette::Highlight);
    // 2.5 px of accent on the left edge when selected; the sidebar shows at 1 px when not.
    QCOMPARE(chosen.pixelColor(1, 50), accent);
    QCOMPARE(plain.pixelColor(1, 50), hex(theme.ui.sidebar));
    QVERIFY(plain.pixelColor(0, 50) != accent);
    // Inside the border both are the same.
    QCOMPARE(chosen.pixelColor(5, 50), plain.pixelColor(5, 50));
}

void ThemeCardTest::gridPlacesCardsInColumns()
{
    ThemeGrid grid;
    std::vector<ThemeGrid::Card> cards;
    for (const Theme& theme : TalvoCore::Themes::BuiltinThemes::all())
        cards.push_back({theme, std::nullopt, false});
    grid.setCards(cards);
    struct Case {
        int width;
        int columns;
    };
    for (const Case c : {Case{199, 1}, Case{413, 1}, Case{414, 2}, Case{642, 3}, Case{700, 3}}) {
        grid.resize(c.width, grid.heightForWidth(c.width));
        QCOMPARE(grid.columnCount(), c.columns);
        const int rows = (9 + c.columns - 1) / c.columns;
        QCOMPARE(grid.heightForWidth(c.width), rows * ThemeCard::cardHeight() + (rows - 1) * ThemeGrid::kSpacing);
        QCOMPARE(grid.cardAt(grid.cellRect(8).center()), 8);
    }
    // The gaps between cells belong to no card.
    grid.resize(700, grid.heightForWidth(700));
    QCOMPARE(grid.cardAt(QPoint(grid.cellRect(0).right() + 5, 10)), -1);
}

QTEST_MAIN(ThemeCardTest)
#include "ThemeCardTest.moc"
