// A waiting session stands apart by its colour: "czeka" and the reason it
// waits are drawn in the theme's warning colour, deepened along its hue as
// far as body text needs, in every built-in theme; never faded toward the
// text colour, where a light orange ends as one more grey.

#include "TalvoServices/ThemePalette.h"
#include "Support/DrawnText.h"
#include "TalvoViews/Sidebar/SessionRow.h"
#include "TalvoWidgets/ElidedLabel.h"
#include "TalvoCore/Themes/BuiltinThemes.h"

#include <QTest>

using TalvoCore::Workspace::Session;
using TalvoCore::Workspace::SessionState;

namespace {

double hueApart(const QColor& a, const QColor& b)
{
    const double first = a.hsvHueF() * 360;
    const double second = b.hsvHueF() * 360;
    if (first < 0 || second < 0)
        return 180; // a grey has no hue
    const double apart = std::abs(first - second);
    return std::min(apart, 360 - apart);
}

} // namespace

class WaitingColourTest : public QObject {
    Q_OBJECT

private slots:
    void waitingKeepsTheWarningHue_data();
    void waitingKeepsTheWarningHue();
};

void WaitingColourTest::waitingKeepsTheWarningHue_data()
{
    QTest::addColumn<int>("theme");
    const auto& themes = TalvoCore::Themes::BuiltinThemes::all();
    for (std::size_t i = 0; i < themes.size(); ++i)
        QTest::newRow(themes[i].id.c_str()) << int(i);
}

void WaitingColourTest::waitingKeepsTheWarningHue()
{
    QFETCH(int, theme);
    const auto& chosen = TalvoCore::Themes::BuiltinThemes::all()[static_cast<std::size_t>(theme)];
    const auto& ui = chosen.ui;
    const QColor warning = ThemePalette::color(ui.warning);
    for (const bool selected : {false, true}) {
        SessionRow row;
        row.setPalette(ThemePalette::palette(chosen));
        row.resize(260, 90);
        Session session;
        session.title = "Naprawa";
        session.state = SessionState::waiting("Zgoda: Bash(ls -la)");
        row.showSession(session, selected, std::nullopt, ui, 0);
        QApplication::processEvents();
        const QImage image = row.grab().toImage();
        const qreal ratio = image.devicePixelRatio();

        // The colour "czeka" and the note are given, and the colour most of
        // their glyphs' pixels really have.
        ElidedLabel* badge = nullptr;
        for (auto* label : row.findChildren<ElidedLabel*>())
            if (label->text() == QStringLiteral("czeka"))
                badge = label;
        QVERIFY(badge);
        QVERIFY2(hueApart(row.badgeColor(), warning) <= 10,
                 qPrintable(QStringLiteral("%1 for %2").arg(row.badgeColor().name(), warning.name())));
        // Inside the note's frame (its outline is the warning, faint): the text and its ground.
        const auto drawnIn = [&](QWidget* part) {
            const int inset = part == row.note() ? 3 : 0;
            const QRect area(part->mapTo(&row, QPoint(inset, inset)) * ratio, (part->size() - QSize(2 * inset, 2 * inset)) * ratio);
            return DrawnText::coloursIn(image, area);
        };
        QVERIFY(row.note()->framed());
        const QList<std::pair<QWidget*, QColor>> parts{{badge, row.badgeColor()}, {row.note(), row.note()->color()}};
        for (const auto& [part, given] : parts) {
            const DrawnText::Colours colours = drawnIn(part);
            QVERIFY(colours.text.isValid());
            const QString what = QStringLiteral("%1 %2 (drawn %3) on %4, warning %5")
                                     .arg(QString::fromLatin1(part->metaObject()->className()), given.name(),
                                          colours.text.name(), colours.background.name(), warning.name());
            // The glyphs as drawn keep the hue; the colour they are drawn in
            // reads as body text on the ground really behind them (the
            // glyphs' own pixels are mostly their lighter edges).
            QVERIFY2(hueApart(colours.text, warning) <= 10, qPrintable(what));
            QVERIFY2(hueApart(given, warning) <= 10, qPrintable(what));
            QVERIFY2(DrawnText::contrast(given, colours.background) >= 4.5, qPrintable(what));
        }
    }
}

QTEST_MAIN(WaitingColourTest)
#include "WaitingColourTest.moc"
