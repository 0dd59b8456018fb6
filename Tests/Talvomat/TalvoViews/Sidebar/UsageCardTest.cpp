// The usage card's rows, colours, reset line, age note and cost line, with a
// pinned clock and time zone.

#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/Sidebar/UsageCard.h"
#include "TalvoCore/Themes/BuiltinThemes.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

using TalvoCore::Claude::UsageInfo;
using TalvoCore::Claude::UsageLevel;
using TalvoCore::Claude::UsageWindow;

namespace {

// 2026-12-14 12:00:00 UTC, a Monday.
constexpr double kNow = 1797249600;

// Builds the value a usage message would carry. A window left as nullopt stands for a limit not
// reported, and receivedAt defaults to the pinned clock, so no age note appears unless a test
// passes an earlier time.
UsageInfo usageOf(std::optional<UsageWindow> five, std::optional<UsageWindow> week, double receivedAt = kNow)
{
    UsageInfo usage;
    usage.fiveHour = five;
    usage.sevenDay = week;
    usage.receivedAt = receivedAt;
    return usage;
}

} // namespace

// Each test makes its own card, pins its clock, feeds it through setUsage and setCost, and reads
// the result back as texts(), content() or the child labels. texts() is checked by position: label
// and percentage for each row, then the reset line, then the age note if there is one, with the
// cost line last.
class UsageCardTest : public QObject {
    Q_OBJECT

private slots:
    void levels_data();
    void levels();
    void emptyStateKeepsTheCostLine();
    void weekOnly();
    void resetPassingWhileShown();
    void messagesThatChangeNothingShownLeaveTheCard();
    void ageNote_data();
    void ageNote();
    void costLine();
    void linesChangedInPlaceLookAsMadeAfresh();
};

// The rows sit at the edges of the levels. 79.6 shows as "80%" but stays Normal, so the level must
// come from the unrounded figure; 120 keeps its text while the bar's fraction stops at 1.
void UsageCardTest::levels_data()
{
    QTest::addColumn<double>("percentage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("coloured");
    QTest::addColumn<double>("fraction");
    QTest::newRow("79.6") << 79.6 << "80%" << int(UsageLevel::Normal) << false << 0.796;
    QTest::newRow("80") << 80.0 << "80%" << int(UsageLevel::Warning) << true << 0.8;
    QTest::newRow("95") << 95.0 << "95%" << int(UsageLevel::Critical) << true << 0.95;
    QTest::newRow("120") << 120.0 << "120%" << int(UsageLevel::Critical) << true << 1.0;
    QTest::newRow("0") << 0.0 << "0%" << int(UsageLevel::Normal) << false << 0.0;
}

void UsageCardTest::levels()
{
    QFETCH(double, percentage);
    QFETCH(QString, text);
    QFETCH(int, level);
    QFETCH(bool, coloured);
    QFETCH(double, fraction);

    UsageCard card;
    card.setClock([] { return kNow; });
    // One window gives exactly one row, and its reset lies an hour ahead, so the percentage isn't
    // zeroed as an expired one would be.
    card.setUsage(usageOf(UsageWindow{percentage, kNow + 3600}, std::nullopt));
    // The fill is compared with the bar's real width below, so the card is sized and shown before
    // anything is measured.
    card.resize(240, 160);
    card.show();
    const auto& rows = card.content().rows;
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(rows[0].percent), text);
    QCOMPARE(int(rows[0].level), level);
    QCOMPARE(rows[0].percentInLevelColour, coloured);
    QCOMPARE(rows[0].fraction, fraction);

    // No theme is set here, so the expected colours come from the first built-in one.
    const auto& ui = TalvoCore::Themes::BuiltinThemes::all().front().ui;
    // At the normal level the bar is drawn in the accent while the percentage keeps the plain text
    // colour; from the warning level on, both share one colour.
    const QColor expected = level == int(UsageLevel::Critical) ? ThemePalette::color(ui.error)
                          : level == int(UsageLevel::Warning)  ? ThemePalette::color(ui.warning)
                                                               : ThemePalette::color(ui.accent);
    auto* bar = card.findChild<UsageBar*>();
    QVERIFY(bar);
    QCOMPARE(bar->fill(), expected);
    QCOMPARE(bar->filledWidth(), bar->width() * fraction);
    auto* percent = card.findChild<QLabel*>(QStringLiteral("percent"));
    QCOMPARE(percent->palette().color(QPalette::WindowText), coloured ? expected : ThemePalette::color(ui.text));
}

void UsageCardTest::emptyStateKeepsTheCostLine()
{
    UsageCard card;
    card.setClock([] { return kNow; });
    // Without usage the card holds two texts, the title and the hint, so a cost line is the third.
    QCOMPARE(card.texts(), (QStringList{QStringLiteral("Limity planu"),
                                        QStringLiteral("Pojawią się po pierwszej odpowiedzi Claude w Talvomacie.")}));
    TalvoCore::Costs::ConversationCost cost;
    cost.byModel["nieznany-model"].input = 1200;
    card.setCost(cost);
    QCOMPARE(card.texts().size(), 3);
    QVERIFY(card.texts().last().startsWith(QStringLiteral("Otwarte sesje: ")));
    // A usage value without windows is still the empty state.
    card.setUsage(usageOf(std::nullopt, std::nullopt));
    QCOMPARE(card.texts().first(), QStringLiteral("Limity planu"));
}

void UsageCardTest::weekOnly()
{
    UsageCard card;
    card.setClock([] { return kNow; });
    card.setCalendar({std::string("Europe/Warsaw")});
    // Friday 2026-12-18 08:05 UTC = 09:05 in Warsaw.
    card.setUsage(usageOf(std::nullopt, UsageWindow{40, 1797581100}));
    // The week's label starts with a capital here because it opens the reset line; after "Reset o
    // …" it is written in lower case.
    QCOMPARE(card.texts(), (QStringList{QStringLiteral("Tydzień"), QStringLiteral("40%"),
                                        QStringLiteral("Tydzień: pt. 09:05")}));
}

void UsageCardTest::resetPassingWhileShown()
{
    // The clock's lambda captures this variable by reference, so changing it moves the card's
    // time.
    double now = kNow;
    UsageCard card;
    card.setClock([&now] { return now; });
    card.setCalendar({std::string("UTC")});
    // The five-hour window resets at 12:00:30, shown as 12:00, and the weekly one a day later, on
    // Tuesday at noon.
    card.setUsage(usageOf(UsageWindow{70, kNow + 30}, UsageWindow{10, kNow + 86400}));
    QCOMPARE(card.texts().at(1), QStringLiteral("70%"));
    QCOMPARE(card.texts().at(4), QStringLiteral("Reset o 12:00 · tydzień: wt. 12:00"));
    // 45 seconds on, the first reset is 15 seconds past. Its row stays at 0%, so the reset line is
    // still at index 4, now with the week alone.
    now += 45;
    card.rebuild();  // what the minute timer does
    QCOMPARE(card.texts().at(1), QStringLiteral("0%"));
    QCOMPARE(card.content().rows[0].fraction, 0.0);
    QCOMPARE(card.texts().at(4), QStringLiteral("Tydzień: wt. 12:00"));
}

// Every status line of every session brings a usage message; most differ
// from the last only in when they came.
void UsageCardTest::messagesThatChangeNothingShownLeaveTheCard()
{
    double now = kNow;
    UsageCard card;
    card.setClock([&now] { return now; });
    card.setCalendar({std::string("UTC")});
    QVERIFY(!card.ticks()); // the empty card shows nothing of the time
    card.setUsage(usageOf(UsageWindow{70, kNow + 3600}, UsageWindow{10, kNow + 86400}));
    QVERIFY(card.ticks());
    // A QPointer turns null once its label is deleted, which tells a line changed in place from
    // one made again with the same text.
    const QPointer<QLabel> percent = card.findChild<QLabel*>(QStringLiteral("percent"));
    QVERIFY(percent);
    const QStringList shown = card.texts();

    now += 5;
    // Same windows, received five seconds later: only receivedAt differs, and nothing on the card
    // shows that.
    card.setUsage(usageOf(UsageWindow{70, kNow + 3600}, UsageWindow{10, kNow + 86400}, now));
    QVERIFY(percent); // the same lines, not made anew
    QCOMPARE(card.texts(), shown);

    card.setUsage(usageOf(UsageWindow{71, kNow + 3600}, UsageWindow{10, kNow + 86400}, now));
    QVERIFY(percent); // a new percentage goes into its line
    QCOMPARE(card.texts().at(1), QStringLiteral("71%"));
    QVERIFY(card.ticks());
    // Taking the usage away brings back the empty card, which has no time to keep up to date, so
    // the ticking must stop.
    card.setUsage(std::nullopt);
    QVERIFY(!card.ticks());
}

// The note starts at ten minutes, and hours are rounded down: 119 minutes is still "1 h".
void UsageCardTest::ageNote_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("note");
    QTest::newRow("9") << 9 << QString();
    QTest::newRow("10") << 10 << QStringLiteral("sprzed 10 min");
    QTest::newRow("60") << 60 << QStringLiteral("sprzed 1 h");
    QTest::newRow("119") << 119 << QStringLiteral("sprzed 1 h");
}

void UsageCardTest::ageNote()
{
    QFETCH(int, minutes);
    QFETCH(QString, note);
    UsageCard card;
    card.setClock([] { return kNow; });
    // A window without a reset time leaves the reset line blank, so the note can be checked on its
    // own at index 3.
    card.setUsage(usageOf(UsageWindow{5, std::nullopt}, std::nullopt, kNow - minutes * 60));
    const QStringList texts = card.texts();
    QCOMPARE(texts.at(2), QString());  // the reset line stays, empty
    QCOMPARE(texts.size(), note.isEmpty() ? 3 : 4);
    if (!note.isEmpty())
        QCOMPARE(texts.at(3), note);
}

void UsageCardTest::costLine()
{
    UsageCard card;
    card.setClock([] { return kNow; });
    card.setCost(TalvoCore::Costs::ConversationCost{});
    // The two texts are the empty state's title and hint.
    QCOMPARE(card.texts().size(), 2);  // no tokens, no line
    TalvoCore::Costs::ConversationCost cost;
    cost.byModel["claude-sonnet-4-6"].output = 1000;
    cost.byModel["nieznany-model"].output = 1000;
    card.setCost(cost);
    // One of the two models is unknown to the price list by its name, and the sum must then end in
    // "+".
    QVERIFY(card.texts().last().endsWith(QLatin1Char('+')));
    QVERIFY(card.findChildren<QLabel*>().last()->toolTip().startsWith(QStringLiteral("Tokeny i kwota")));
}

// The lines of the card are changed in place while the same lines stay; the
// card must then look exactly as a card made for the new figures.
void UsageCardTest::linesChangedInPlaceLookAsMadeAfresh()
{
    // One state to put on the card; an empty usage or costTokens clears that part.
    struct Step {
        const char* name;
        std::optional<UsageInfo> usage;
        std::optional<double> costTokens;
        bool sameLines; // the lines of the step before, changed in place
    };
    // The order matters, since one card goes through all the steps. sameLines is false where a
    // line comes or goes: 1200 seconds is 20 minutes and adds the age note, while 4000 seconds
    // only changes its text to an hour.
    const std::vector<Step> steps = {
        {"cost only", std::nullopt, 1000, false},
        {"another cost", std::nullopt, 250000, true},
        {"limits", usageOf(UsageWindow{70, kNow + 3600}, UsageWindow{10, kNow + 86400}), 250000, false},
        {"warning level", usageOf(UsageWindow{85, kNow + 3600}, UsageWindow{10, kNow + 86400}), 250000, true},
        {"critical, new cost", usageOf(UsageWindow{97, kNow + 1800}, UsageWindow{12, kNow + 86400}), 900000, true},
        {"back to normal", usageOf(UsageWindow{3, kNow + 18000}, UsageWindow{12, kNow + 86400}), 900000, true},
        {"an age note", usageOf(UsageWindow{3, kNow + 18000}, UsageWindow{12, kNow + 86400}, kNow - 1200), 900000,
         false},
        {"an older one", usageOf(UsageWindow{3, kNow + 18000}, UsageWindow{12, kNow + 86400}, kNow - 4000), 900000,
         true},
        {"no cost", usageOf(UsageWindow{3, kNow + 18000}, UsageWindow{12, kNow + 86400}, kNow - 4000), std::nullopt,
         false},
    };
    // Both cards need the same clock, zone and size, or their pictures would differ for reasons
    // other than the lines.
    const auto setUp = [](UsageCard& card) {
        card.setClock([] { return kNow; });
        card.setCalendar({std::string("UTC")});
        card.resize(260, 200);
    };
    const auto costOf = [](double tokens) {
        TalvoCore::Costs::ConversationCost cost;
        cost.byModel["claude-sonnet-4-6"].output = static_cast<std::int64_t>(tokens);
        return cost;
    };
    UsageCard card;
    setUp(card);
    card.show();
    for (const Step& step : steps) {
        // The last label is taken before the update, to see whether it outlives it.
        const QPointer<QLabel> last = card.findChildren<QLabel*>().isEmpty() ? nullptr : card.findChildren<QLabel*>().last();
        card.setUsage(step.usage);
        card.setCost(step.costTokens ? std::optional(costOf(*step.costTokens)) : std::nullopt);
        // No events are processed between the update and this check, so replaced labels must be
        // deleted within the calls; a deferred deletion would leave the pointer set.
        QCOMPARE(bool(last), step.sameLines);

        UsageCard fresh;
        setUp(fresh);
        fresh.setUsage(step.usage);
        fresh.setCost(step.costTokens ? std::optional(costOf(*step.costTokens)) : std::nullopt);
        fresh.show();
        // Delivers pending layout and style events, so that both cards are settled before they are
        // grabbed.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(card.texts(), fresh.texts());
        // The pictures catch what the texts can't, such as a warning colour left over from the
        // step before.
        QVERIFY2(card.grab().toImage() == fresh.grab().toImage(), step.name);
    }
}

QTEST_MAIN(UsageCardTest)
#include "UsageCardTest.moc"
