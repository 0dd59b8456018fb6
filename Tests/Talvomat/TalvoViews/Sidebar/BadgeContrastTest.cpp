// The state badge of a session row ("teraz", "czeka", "gotowe") as the
// screen shows it, at 100 %: the cores of its glyphs, the pixels a stroke
// covers most, must stand out from the row's ground as WCAG 2.1 asks of text
// (4.5:1), on a plain row and on the selected one, in every built-in theme.
// Small glyphs lose their colour to antialiasing: a colour that reads at
// 4.8:1 on paper reached only 3.4–4.2:1 on the selected row's highlight.

#include "Support/DrawnText.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/Sidebar/SessionRow.h"
#include "TalvoWidgets/ElidedLabel.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <tuple>

using TalvoCore::Workspace::Session;
using TalvoCore::Workspace::SessionState;

namespace {

/// The contrast of the faintest glyph core in `area` of `image` against its
/// ground (the colour most of the area has): each glyph is a run of touching
/// pixels that stand out from the ground, its core the one that stands out
/// most. Runs of fewer than `smallest` pixels (dots, accents) are left out.
double faintestCore(const QImage& image, const QRect& area, const QColor& ground, int smallest = 6)
{
    const QRect box = area.intersected(image.rect());
    const auto standsOut = [&](int x, int y) { return DrawnText::contrast(image.pixelColor(x, y), ground); };
    std::vector<char> seen(std::size_t(box.width()) * std::size_t(box.height()), 0);
    const auto at = [&](int x, int y) -> char& { return seen[std::size_t(y - box.top()) * std::size_t(box.width()) + std::size_t(x - box.left())]; };
    double faintest = 21;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            if (at(x, y) || standsOut(x, y) < 1.35)
                continue;
            // One glyph: its pixels, and the most it stands out.
            std::vector<QPoint> queue{{x, y}};
            at(x, y) = 1;
            int pixels = 0;
            double core = 1;
            while (!queue.empty()) {
                const QPoint p = queue.back();
                queue.pop_back();
                ++pixels;
                core = std::max(core, standsOut(p.x(), p.y()));
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const QPoint n(p.x() + dx, p.y() + dy);
                        if (box.contains(n) && !at(n.x(), n.y()) && standsOut(n.x(), n.y()) >= 1.35) {
                            at(n.x(), n.y()) = 1;
                            queue.push_back(n);
                        }
                    }
            }
            if (pixels >= smallest)
                faintest = std::min(faintest, core);
        }
    return faintest;
}

} // namespace

class BadgeContrastTest : public QObject {
    Q_OBJECT

private slots:
    void glyphCoresReadInEveryTheme_data();
    void glyphCoresReadInEveryTheme();
};

void BadgeContrastTest::glyphCoresReadInEveryTheme_data()
{
    QTest::addColumn<int>("theme");
    QTest::addColumn<bool>("selected");
    const auto& themes = TalvoCore::Themes::BuiltinThemes::all();
    for (std::size_t i = 0; i < themes.size(); ++i)
        for (const bool selected : {false, true})
            QTest::addRow("%s %s", themes[i].id.c_str(), selected ? "selected" : "plain") << int(i) << selected;
}

void BadgeContrastTest::glyphCoresReadInEveryTheme()
{
    QFETCH(int, theme);
    QFETCH(bool, selected);
    const auto& chosen = TalvoCore::Themes::BuiltinThemes::all()[static_cast<std::size_t>(theme)];
    // The badge in the dim colour (at work, started, done, ended) and in the warning colour (waiting).
    const std::tuple<SessionState, double, QString> states[] = {
        {SessionState::working(), 1010, QStringLiteral("teraz")},
        {SessionState::working(), 1000 + 38 * 60, QStringLiteral("38 min")},
        {SessionState::working(), 1000 + 5 * 3600, QStringLiteral("5 h")},
        {SessionState::starting(), 1010, QStringLiteral("start")},
        {SessionState::done(), 1010, QStringLiteral("gotowe")},
        {SessionState::exited(1), 1010, QStringLiteral("koniec")},
        {SessionState::waiting("Zgoda: Bash(ls -la)"), 1010, QStringLiteral("czeka")},
    };
    QStringList faint;
    for (const auto& [state, now, text] : states) {
        SessionRow row;
        row.setPalette(ThemePalette::palette(chosen));
        row.resize(260, 90);
        Session session;
        session.title = "Naprawa";
        session.state = state;
        session.stateSince = 1000;
        row.showSession(session, selected, std::nullopt, chosen.ui, now);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        const QImage image = row.grab().toImage();
        QCOMPARE(image.devicePixelRatio(), 1.0);
        ElidedLabel* badge = nullptr;
        for (auto* label : row.findChildren<ElidedLabel*>())
            if (label->text() == text)
                badge = label;
        QVERIFY2(badge, qPrintable(text));
        const QRect area(badge->mapTo(&row, QPoint(0, 0)), badge->size());
        const QColor ground = DrawnText::coloursIn(image, area).background;
        const double core = faintestCore(image, area, ground);
        // The figures for bench/badge_contrast.sh.
        if (qEnvironmentVariableIsSet("TALVO_BADGE_FIGURES"))
            qInfo("badge %s %s %s: %.2f", chosen.id.c_str(), selected ? "selected" : "plain", qPrintable(text), core);
        if (core < 4.5)
            faint << QStringLiteral("\"%1\" in %2 on %3: %4").arg(text, badge->color().name(), ground.name()).arg(core, 0, 'f', 2);
    }
    QVERIFY2(faint.isEmpty(), qPrintable(faint.join(QStringLiteral("; "))));
}

QTEST_MAIN(BadgeContrastTest)
#include "BadgeContrastTest.moc"
