// Every colour the interface draws text in, on every surface it may lie on,
// in every built-in theme, as WCAG 2.1 asks of text: at least 4.5:1. The
// colours are those the windows take: the application palette's text roles
// against its grounds, and the theme's own text colours (body, secondary,
// links, the dim hints and counts, the git and state marks) against the four
// surfaces a theme has. WindowsInEveryThemeTest checks the same as drawn.
// A theme imported by the user keeps the colours it came with, failing or not.

#include "TalvoServices/ThemePalette.h"
#include "Support/DrawnText.h"
#include "TalvoCore/Themes/BuiltinThemes.h"

#include <QTest>

using TalvoCore::Themes::UIPalette;

namespace {

struct Surface {
    const char* name;
    QColor colour;
};

QList<Surface> surfaces(const UIPalette& ui)
{
    return {{"background", ThemePalette::color(ui.background)},
            {"sidebar", ThemePalette::color(ui.sidebar)},
            {"card", ThemePalette::color(ui.card)},
            {"highlight", ThemePalette::color(ui.highlight)}};
}

} // namespace

class ThemeContrastTest : public QObject {
    Q_OBJECT

private slots:
    void themeTextsOnEverySurface_data();
    void themeTextsOnEverySurface();
    void paletteTextsOnTheirGrounds_data();
    void paletteTextsOnTheirGrounds();
    void anImportedThemeKeepsItsColours();
};

void ThemeContrastTest::themeTextsOnEverySurface_data()
{
    QTest::addColumn<int>("theme");
    QTest::addColumn<QString>("role");
    const auto& themes = TalvoCore::Themes::BuiltinThemes::all();
    for (std::size_t i = 0; i < themes.size(); ++i)
        for (const char* role : {"text", "muted", "accent", "dim", "secondary", "success", "warning", "error"})
            QTest::addRow("%s %s", themes[i].id.c_str(), role) << int(i) << QString::fromLatin1(role);
}

void ThemeContrastTest::themeTextsOnEverySurface()
{
    QFETCH(int, theme);
    QFETCH(QString, role);
    const UIPalette& ui = TalvoCore::Themes::BuiltinThemes::all()[std::size_t(theme)].ui;
    for (const Surface& surface : surfaces(ui)) {
        // Each role as the windows draw it in text.
        QColor colour;
        if (role == QLatin1String("text"))
            colour = ThemePalette::color(ui.text);
        else if (role == QLatin1String("muted"))
            colour = ThemePalette::color(ui.muted);
        else if (role == QLatin1String("accent"))
            colour = ThemePalette::color(ui.accent);
        else if (role == QLatin1String("dim"))
            colour = ThemePalette::dimText(ui);
        else if (role == QLatin1String("secondary"))
            colour = ThemePalette::secondaryText(ThemePalette::color(ui.text), surface.colour);
        else
            colour = ThemePalette::markText(ThemePalette::color(role == QLatin1String("success")   ? ui.success
                                                                : role == QLatin1String("warning") ? ui.warning
                                                                                                   : ui.error),
                                            ui);
        const double ratio = DrawnText::contrast(colour, surface.colour);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2 (%3): %4")
                                              .arg(colour.name(), QString::fromLatin1(surface.name), surface.colour.name())
                                              .arg(ratio, 0, 'f', 2)));
    }
}

void ThemeContrastTest::paletteTextsOnTheirGrounds_data()
{
    QTest::addColumn<int>("theme");
    const auto& themes = TalvoCore::Themes::BuiltinThemes::all();
    for (std::size_t i = 0; i < themes.size(); ++i)
        QTest::newRow(themes[i].id.c_str()) << int(i);
}

void ThemeContrastTest::paletteTextsOnTheirGrounds()
{
    QFETCH(int, theme);
    const QPalette palette = ThemePalette::palette(TalvoCore::Themes::BuiltinThemes::all()[std::size_t(theme)]);
    // Each text role of the palette on every ground it is drawn on; the
    // disabled ones are faint on purpose (WCAG asks nothing of them).
    const struct {
        QPalette::ColorRole text;
        QList<QPalette::ColorRole> grounds;
    } pairs[] = {
        {QPalette::WindowText, {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button}},
        {QPalette::Text, {QPalette::Base, QPalette::AlternateBase, QPalette::Window}},
        {QPalette::ButtonText, {QPalette::Button, QPalette::Window}},
        {QPalette::PlaceholderText, {QPalette::Base, QPalette::AlternateBase, QPalette::Window}},
        {QPalette::Link, {QPalette::Base, QPalette::Window, QPalette::AlternateBase}},
        {QPalette::HighlightedText, {QPalette::Highlight}},
        {QPalette::ToolTipText, {QPalette::ToolTipBase}},
    };
    for (const auto& pair : pairs)
        for (QPalette::ColorRole ground : pair.grounds) {
            const double ratio = DrawnText::contrast(palette.color(pair.text), palette.color(ground));
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("role %1 %2 on role %3 %4: %5")
                                                  .arg(int(pair.text))
                                                  .arg(palette.color(pair.text).name())
                                                  .arg(int(ground))
                                                  .arg(palette.color(ground).name())
                                                  .arg(ratio, 0, 'f', 2)));
        }
}

void ThemeContrastTest::anImportedThemeKeepsItsColours()
{
    // A theme the user brought, whose secondary text reads at 2:1 on its
    // sidebar: its colours stay as they came, in the palette too.
    TalvoCore::Themes::Theme imported = TalvoCore::Themes::BuiltinThemes::talvoDzien();
    imported.id = "wlasny-blady";
    imported.ui.muted = "#b0b0b0";
    imported.ui.accent = "#7fb0ff";
    const QPalette palette = ThemePalette::palette(imported);
    QCOMPARE(palette.color(QPalette::Link), QColor(0x7f, 0xb0, 0xff));
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::WindowText), QColor(0xb0, 0xb0, 0xb0));
    QVERIFY(DrawnText::contrast(ThemePalette::color(imported.ui.muted), ThemePalette::color(imported.ui.sidebar)) < 3);
}

QTEST_MAIN(ThemeContrastTest)
#include "ThemeContrastTest.moc"
