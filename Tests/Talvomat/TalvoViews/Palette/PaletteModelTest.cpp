// The palette's ranking and highlight rules, headless: the scores as a table
// (substring and in-order hits, folding, grapheme positions), the filtered
// order with its ties, and the moves and picks at the ends of the list.

#include "TalvoViews/Palette/PaletteModel.h"

#include <QSignalSpy>
#include <QTest>

#include <optional>

// Pins PaletteModel at two levels: the static score on bare strings, then models filled through
// setItems and read back as ids, selection number and picked item. The data-driven cases feed one
// row at a time into a short check, and the remaining cases step a model by hand. Each case builds
// its own model, so no state passes between them. Where the selection matters, items and query go
// in before the moves, because setting a query puts the selection back to 0.
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

PaletteItem paletteModelItem(const QString& id, const QString& title, const QString& subtitle = QString())
{
    // The empty string and the do-nothing callable only fill the item; no case here reads or runs
    // them.
    return {id, PaletteItem::Kind::Action, title, subtitle, QString(), [] {}};
}

QStringList paletteModelIds(const PaletteModel& model)
{
    QStringList ids;
    for (const auto& item : model.filtered())
        ids << item.id;
    return ids;
}

} // namespace

// QtTest runs the private slots as cases, and a slot ending in _data supplies the rows for the
// slot with the same name before the suffix, so the two must be renamed together.
class PaletteModelTest : public QObject {
    Q_OBJECT

private slots:
    void score_data();
    void score();
    void filtered_data();
    void filtered();
    void queryAssignmentResetsSelection();
    void movesAreClamped();
    void noMatchesPickNothing();
    void appendRanksInAndKeepsTheSelectionNumber();
};

void PaletteModelTest::score_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("text");
    // An empty optional means no match. A plain int could not say so, since a real match may score
    // zero or less.
    QTest::addColumn<std::optional<int>>("expected");
    const QString text = QStringLiteral("nowa sesja claude plik");
    QTest::newRow("hit at the start: 1500") << "nowa" << text << std::optional<int>(1500);
    QTest::newRow("hit after a space: 1500 - p") << "sesja" << text << std::optional<int>(1495);
    QTest::newRow("hit inside a word: 1000 - p") << "esja" << text << std::optional<int>(994);
    // The end is one past the last matched character: c is at 11, so end is 12 and 100 - 12/4
    // gives 97. Counting from 11 would give 98.
    QTest::newRow("in order: 100 - end/4") << "nsc" << text << std::optional<int>(97);
    QTest::newRow("a letter missing after the last found: none") << "nsx" << text << std::optional<int>();
    // Ł has no Unicode decomposition, so stripping combining marks alone would not turn it into L.
    QTest::newRow("capitals without diacritics match Żółw") << "ZOLW" << "Żółw" << std::optional<int>(1500);
    QTest::newRow("lodz matches Łódź") << "lodz" << "Łódź" << std::optional<int>(1500);
    QTest::newRow("łodz matches Łódź") << "łodz" << "Łódź" << std::optional<int>(1500);
    QTest::newRow("a b: the space skipped in order") << "a b" << "axxb" << std::optional<int>(100 - 4 / 4);
    QTest::newRow("a tab is a character to find") << "a\tb" << "a b" << std::optional<int>();
    // The flag is two code points but one grapheme, so x stands at 2 and scores 1000 - 2.
    QTest::newRow("positions count graphemes, not bytes") << "x" << "ż🇵🇱x" << std::optional<int>(998);
    QTest::newRow("an emoji with its skin tone is one character") << "e" << "👍🏽e" << std::optional<int>(999);
    // z ends at 502, and integer division makes this 100 - 125 = -25. A cut-off at zero would drop
    // such matches.
    QTest::newRow("a long text falls below zero and still matches")
        << "az" << QStringLiteral("a") + QString(500, QLatin1Char('b')) + QStringLiteral("z")
        << std::optional<int>(100 - 502 / 4);
}

void PaletteModelTest::score()
{
    QFETCH(QString, query);
    QFETCH(QString, text);
    QFETCH(std::optional<int>, expected);
    QCOMPARE(PaletteModel::score(query, text), expected);
}

void PaletteModelTest::filtered_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty query: all in source order") << "" << QStringList{"a", "b", "c", "d"};
    QTest::newRow("spaces and tabs only: all") << " \t " << QStringList{"a", "b", "c", "d"};
    // c and d tie and keep source order. b matches only in its subtitle and must score strictly
    // lower, since a tie would put it first.
    QTest::newRow("ranked by score") << "motyw" << QStringList{"c", "d", "b"};
    QTest::newRow("spaces around rank as the word alone") << "  motyw\t" << QStringList{"c", "d", "b"};
    QTest::newRow("equal scores keep source order") << "sesja" << QStringList{"a", "b"};
    QTest::newRow("the subtitle's start earns the bonus") << "ciemny" << QStringList{"c"};
    QTest::newRow("nothing matches") << "qqq" << QStringList{};
}

void PaletteModelTest::filtered()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    PaletteModel model;
    model.setItems({paletteModelItem("a", "Sesja pierwsza", "Claude"), paletteModelItem("b", "Sesja druga", "motywy"),
                    paletteModelItem("c", "Motyw: Noc", "ciemny"), paletteModelItem("d", "Motyw: Dzień", "jasny")});
    model.setQuery(query);
    QCOMPARE(paletteModelIds(model), expected);
    // The query is kept as typed: surrounding blanks are ignored for matching but not removed from
    // the stored text.
    QCOMPARE(model.query(), query);
}

void PaletteModelTest::queryAssignmentResetsSelection()
{
    PaletteModel model;
    model.setItems({paletteModelItem("a", "jeden"), paletteModelItem("b", "dwa")});
    QSignalSpy queries(&model, &PaletteModel::queryChanged);
    // Both titles contain d, so two rows remain and moveDown has somewhere to go.
    model.setQuery(QStringLiteral("d"));
    model.moveDown();
    QCOMPARE(model.selection(), 1);
    model.setQuery(QStringLiteral("d"));
    QCOMPARE(model.selection(), 0);
    QCOMPARE(queries.count(), 1); // the same text again is no change
}

void PaletteModelTest::movesAreClamped()
{
    PaletteModel model;
    model.setItems({paletteModelItem("a", "jeden"), paletteModelItem("b", "dwa"), paletteModelItem("c", "trzy")});
    model.moveUp();
    QCOMPARE(model.selection(), 0);
    model.moveDown();
    model.moveDown();
    model.moveDown();
    QCOMPARE(model.selection(), 2);
    QCOMPARE(model.selectedItem()->id, QStringLiteral("c"));
}

void PaletteModelTest::noMatchesPickNothing()
{
    PaletteModel model;
    model.setItems({paletteModelItem("a", "jeden")});
    model.setQuery(QStringLiteral("zzz"));
    model.moveDown();
    // With an empty list the selection stays 0, so 0 alone does not prove that an item is
    // selected; selectedItem must be tested before it is dereferenced.
    QCOMPARE(model.selection(), 0);
    QVERIFY(!model.selectedItem());
}

void PaletteModelTest::appendRanksInAndKeepsTheSelectionNumber()
{
    PaletteModel model;
    model.setItems({paletteModelItem("a", "xx cennik"), paletteModelItem("b", "xxx cennik")});
    model.setQuery(QStringLiteral("cennik"));
    // The word starts at 3 in a and at 4 in b, giving 1497 and 1496, so one step down lands on b.
    model.moveDown();
    QCOMPARE(model.selectedItem()->id, QStringLiteral("b"));
    model.appendItems({paletteModelItem("r", "Cennik dywanów")});
    // The new title starts with the word, scores 1500 and goes first. The extra parentheses keep
    // the commas in the braces from splitting the macro's arguments.
    QCOMPARE(paletteModelIds(model), (QStringList{"r", "a", "b"}));
    QCOMPARE(model.selection(), 1);
    // The selection is a position, not an item: number 1 was b and is now a.
    QCOMPARE(model.selectedItem()->id, QStringLiteral("a"));
    QCOMPARE(model.query(), QStringLiteral("cennik"));
}

QTEST_MAIN(PaletteModelTest)
#include "PaletteModelTest.moc"
