/*
 * Checks that the phrase for a past moment follows the locale name passed in, Polish plural forms
 * included. Each data row gives a locale, an age in seconds and the expected phrase, and the one
 * test method runs once per row.
 */
#include "TalvoViews/Palette/RelativeDate.h"

#include <QtTest>

class RelativeDateTest : public QObject {
    Q_OBJECT
private slots:
    void inTheLocalesLanguage_data();
    void inTheLocalesLanguage();
};

void RelativeDateTest::inTheLocalesLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("secondsAgo");
    QTest::addColumn<QString>("expected");
    // A locale without a language falls back to the interface's Polish, with its plural forms.
    QTest::newRow("C, one") << "C" << 60.0 << "1 minutę temu";
    QTest::newRow("C, few") << "C" << 2 * 60.0 << "2 minuty temu";
    QTest::newRow("C, many") << "C" << 5 * 60.0 << "5 minut temu";
    QTest::newRow("POSIX") << "POSIX" << 3 * 3600.0 << "3 godziny temu";
    // Polish gives 22 the same form as 2, so a plain "five or more" rule would fail here.
    QTest::newRow("Polish") << "pl_PL" << 22 * 60.0 << "22 minuty temu";
    // A named language is followed.
    QTest::newRow("English") << "en_US" << 60.0 << "1 minute ago";
    QTest::newRow("German") << "de_DE" << 5 * 60.0 << "vor 5 Minuten";
}

void RelativeDateTest::inTheLocalesLanguage()
{
    QFETCH(QString, locale);
    QFETCH(double, secondsAgo);
    QFETCH(QString, expected);
    // A fixed moment keeps the clock out of the result; the German row asks about 1'799'999'700.
    const double now = 1'800'000'000;
    QCOMPARE(RelativeDate::text(now - secondsAgo, now, locale), expected);
}

QTEST_GUILESS_MAIN(RelativeDateTest)
#include "RelativeDateTest.moc"
