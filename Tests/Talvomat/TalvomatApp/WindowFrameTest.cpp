// Where a window's frame goes: the default and every restored frame within
// the available area of the screen it lands on, as a table of screens and
// saved frames; the fitting again when the window manager reports the real
// frame; the margin kept where the work area is unknown (Wayland).

#include "TalvoWidgets/WindowFrame.h"

#include <QTest>

#include <optional>

class WindowFrameTest : public QObject {
    Q_OBJECT

private slots:
    void fitted_data();
    void fitted();
    void centred_data();
    void centred();
    void landingScreen_data();
    void landingScreen();
    void usableArea_data();
    void usableArea();
    void fittedAgainWithTheRealFrame_data();
    void fittedAgainWithTheRealFrame();
    void onlyTheFirstRealFrameCounts();
    void centredWithItsRealFrame();
};

namespace {

// A title bar of 30 and borders of 1, as a window manager frames a window.
const QMargins kFrame(1, 30, 1, 1);
// A 1920×1080 laptop at 150 %: 1280×720 logical, a 32-pixel panel at the top.
const QRect kLaptop150(0, 32, 1280, 688);
const QRect kFullHD(0, 0, 1920, 1050);
// A second screen to the right of the first, at 200 %: 1280×720 logical.
const QRect kRightAt200(1920, 0, 1280, 720);

} // namespace

void WindowFrameTest::fitted_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("a frame that fits keeps its place and size")
        << QRect(100, 100, 1280, 800) << kFullHD << QRect(100, 100, 1280, 800);
    QTest::newRow("the default on a laptop at 150 % is shrunk below the panel, its title bar on screen")
        << QRect(0, -40, 1280, 800) << kLaptop150 << QRect(1, 62, 1278, 657);
    QTest::newRow("a frame from a larger screen comes back whole")
        << QRect(200, 150, 2400, 1300) << kFullHD << QRect(1, 30, 1918, 1019);
    QTest::newRow("a frame left off the right edge moves in")
        << QRect(1800, 300, 800, 600) << kFullHD << QRect(1119, 300, 800, 600);
    QTest::newRow("a frame above the screen moves down by its title bar")
        << QRect(300, -200, 800, 600) << kFullHD << QRect(300, 30, 800, 600);
    QTest::newRow("a frame off the left and bottom moves in on both")
        << QRect(-500, 900, 800, 600) << kFullHD << QRect(1, 449, 800, 600);
    QTest::newRow("on the second screen it stays on the second screen")
        << QRect(2000, 100, 1280, 800) << kRightAt200 << QRect(1921, 30, 1278, 689);
    QTest::newRow("a screen smaller than the frame itself still leaves a window")
        << QRect(0, 0, 800, 600) << QRect(0, 0, 1, 20) << QRect(1, 30, 1, 1);
}

void WindowFrameTest::fitted()
{
    QFETCH(QRect, saved);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    const QRect result = WindowFrame::fitted(saved, kFrame, available);
    QCOMPARE(result, expected);
    if (available.width() > kFrame.left() + kFrame.right() && available.height() > kFrame.top() + kFrame.bottom())
        QVERIFY(available.contains(result.marginsAdded(kFrame)));
    // Fitting twice changes nothing.
    QCOMPARE(WindowFrame::fitted(result, kFrame, available), result);
}

void WindowFrameTest::centred_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("centred with its frame on a full HD screen") << kFullHD << QRect(320, 139, 1280, 800);
    QTest::newRow("a laptop at 150 % takes the whole area") << kLaptop150 << QRect(1, 62, 1278, 657);
}

void WindowFrameTest::centred()
{
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    QCOMPARE(WindowFrame::centred(QSize(1280, 800), kFrame, available), expected);
}

void WindowFrameTest::landingScreen_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<int>("expected");
    QTest::newRow("centre on the first") << QRect(100, 100, 800, 600) << 0;
    QTest::newRow("centre on the second") << QRect(2000, 100, 800, 600) << 1;
    QTest::newRow("centre between the screens' areas: the larger overlap")
        << QRect(1700, 600, 1000, 300) << 1;
    QTest::newRow("nowhere near a screen: the primary") << QRect(9000, 9000, 800, 600) << 0;
}

void WindowFrameTest::landingScreen()
{
    QFETCH(QRect, saved);
    QFETCH(int, expected);
    QCOMPARE(WindowFrame::landingScreen(saved, {kFullHD, kRightAt200}), expected);
    QCOMPARE(WindowFrame::landingScreen(saved, {}), -1);
}

void WindowFrameTest::usableArea_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("output");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("X11 with a panel: the work area as reported")
        << kFullHD << QRect(0, 0, 1920, 1080) << true << kFullHD;
    QTest::newRow("X11 without a panel: the whole screen is the work area")
        << QRect(0, 0, 1280, 720) << QRect(0, 0, 1280, 720) << true << QRect(0, 0, 1280, 720);
    QTest::newRow("Wayland, 1920×1080 at 200 %: the middle 90 %")
        << QRect(0, 0, 960, 540) << QRect(0, 0, 960, 540) << false << QRect(48, 27, 864, 486);
    QTest::newRow("Wayland, a second output to the right")
        << QRect(1920, 0, 1280, 720) << QRect(1920, 0, 1280, 720) << false << QRect(1984, 36, 1152, 648);
    QTest::newRow("Wayland, where the compositor tells the work area after all")
        << QRect(0, 30, 1920, 1050) << QRect(0, 0, 1920, 1080) << false << QRect(0, 30, 1920, 1050);
}

void WindowFrameTest::usableArea()
{
    QFETCH(QRect, available);
    QFETCH(QRect, output);
    QFETCH(bool, known);
    QFETCH(QRect, expected);
    QCOMPARE(WindowFrame::usableArea(available, output, known), expected);
}

void WindowFrameTest::fittedAgainWithTheRealFrame_data()
{
    QTest::addColumn<QRect>("wanted");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("guess");
    QTest::addColumn<QMargins>("real");
    QTest::addColumn<QSize>("minimum");
    // openbox frames a window with borders of 1, a title bar of 20 and a
    // bottom handle of 5 device pixels; Qt guesses a title bar alone.
    const QMargins openbox(1, 20, 1, 5);
    QTest::newRow("1280×720, the default: the whole frame on screen")
        << QRect(0, -40, 1280, 800) << QRect(0, 0, 1280, 720) << QMargins(0, 24, 0, 0) << openbox << QSize(640, 400);
    QTest::newRow("1920×1080, a saved frame larger than the screen")
        << QRect(10, 10, 1920, 1080) << QRect(0, 0, 1920, 1080) << QMargins(0, 24, 0, 0) << openbox << QSize(640, 400);
    // At scale 2 the same frame is half as many logical pixels, rounded:
    // the guess (a title bar of 38) is too tall and left a gap at the top.
    QTest::newRow("1600×1000 at scale 2: no gap above, none below")
        << QRect(0, -100, 1280, 800) << QRect(0, 0, 800, 500) << QMargins(0, 38, 0, 0) << QMargins(0, 10, 0, 2)
        << QSize(640, 400);
    QTest::newRow("settings at scale 2: its title bar and tabs on screen")
        << QRect(20, -50, 760, 600) << QRect(0, 0, 800, 500) << QMargins(0, 38, 0, 0) << QMargins(0, 10, 0, 2)
        << QSize(640, 480);
    QTest::newRow("settings on Wayland at 200 %: lower than its minimum")
        << QRect(0, 0, 760, 600) << QRect(48, 27, 864, 486) << QMargins(0, 24, 0, 0) << QMargins(5, 34, 5, 5)
        << QSize(640, 480);
    QTest::newRow("the extensions window on Wayland at 200 %, decorations drawn by Qt")
        << QRect(0, 0, 1040, 700) << QRect(48, 27, 864, 486) << QMargins(0, 24, 0, 0) << QMargins(5, 34, 5, 5)
        << QSize(820, 520);
}

void WindowFrameTest::fittedAgainWithTheRealFrame()
{
    QFETCH(QRect, wanted);
    QFETCH(QRect, available);
    QFETCH(QMargins, guess);
    QFETCH(QMargins, real);
    QFETCH(QSize, minimum);
    WindowFrame::Fitting fitting(minimum);
    // Fitted twice before showing (placed, then a saved frame looked for):
    // the second fit starts where the first put it.
    const QRect first = fitting.fit(fitting.fit(wanted, guess, {available}), guess, {available});
    // Centred at its default size instead, the same size wanted.
    WindowFrame::Fitting centred(minimum);
    const QRect centredFirst = centred.fit(centred.centre(wanted.size(), guess, {available}), guess, {available});
    const QRect centredAgain = centred.framed(real, centredFirst, {available}).value_or(centredFirst);
    QVERIFY(available.contains(centredAgain.marginsAdded(real)));
    QCOMPARE(centredAgain.size(), WindowFrame::fitted(QRect(available.topLeft(), wanted.size()), real, available).size());
    QVERIFY(available.contains(first.marginsAdded(guess)));
    QVERIFY(!fitting.isFramed());
    const auto again = fitting.framed(real, first, {available});
    QVERIFY(fitting.isFramed());
    const QRect placed = again.value_or(first);
    // The real frame lies within the area…
    const QRect frame = placed.marginsAdded(real);
    QVERIFY2(available.contains(frame), qPrintable(QStringLiteral("%1,%2 %3×%4").arg(frame.x()).arg(frame.y())
                                                        .arg(frame.width()).arg(frame.height())));
    // …and where the window wanted more than the area, it fills it, edge to edge.
    if (wanted.width() + real.left() + real.right() >= available.width())
        QCOMPARE(frame.width(), available.width());
    if (wanted.height() + real.top() + real.bottom() >= available.height()) {
        QCOMPARE(frame.top(), available.top());
        QCOMPARE(frame.bottom(), available.bottom());
    }
    // A minimum larger than what fits gives way: the content scrolls.
    QVERIFY(fitting.minimum().width() <= placed.width() && fitting.minimum().height() <= placed.height());
    QCOMPARE(fitting.minimum(), minimum.boundedTo(placed.size()));
}

void WindowFrameTest::onlyTheFirstRealFrameCounts()
{
    const QRect area(0, 0, 1280, 720);
    WindowFrame::Fitting fitting(QSize(640, 400));
    const QRect first = fitting.fit(QRect(0, 0, 1280, 800), QMargins(0, 24, 0, 0), {area});
    // Not framed yet: no margins reported.
    QVERIFY(!fitting.framed(QMargins(), first, {area}));
    QVERIFY(!fitting.isFramed());
    // The guess was right: nothing to do, and later reports change nothing.
    QVERIFY(!fitting.framed(QMargins(0, 24, 0, 0), first, {area}));
    QVERIFY(fitting.isFramed());
    QVERIFY(!fitting.framed(QMargins(1, 20, 1, 5), first, {area}));

    // Moved by the user before the window manager reported its frame: from
    // where it is now, not from where it was put.
    WindowFrame::Fitting moved(QSize(640, 400));
    const QRect placed = moved.fit(QRect(100, 100, 800, 600), QMargins(0, 24, 0, 0), {area});
    QCOMPARE(placed, QRect(100, 100, 800, 600));
    const QRect dragged(400, 200, 800, 600);
    QCOMPARE(moved.framed(QMargins(1, 20, 1, 5), dragged, {area}), std::optional(QRect(400, 115, 800, 600)));
}

void WindowFrameTest::centredWithItsRealFrame()
{
    // Centred over the window it was asked from with a guessed title bar; the
    // real frame is thinner at the top and has borders: centred again with it.
    const QRect area(0, 0, 1280, 720);
    const QRect over(100, 50, 1000, 600);
    WindowFrame::Fitting fitting(QSize(400, 300));
    const QRect first = fitting.centreOver(QSize(820, 640), QMargins(0, 24, 0, 0), over, {area});
    QCOMPARE(first.marginsAdded(QMargins(0, 24, 0, 0)).center(), over.center());
    const QMargins real(2, 2, 2, 2);
    const auto again = fitting.framed(real, first, {area});
    QVERIFY(again);
    QCOMPARE(again->size(), first.size());
    QCOMPARE(again->marginsAdded(real).center(), over.center());
    // Moved by the user meanwhile: left where it is.
    WindowFrame::Fitting moved(QSize(400, 300));
    const QRect placed = moved.centreOver(QSize(820, 640), QMargins(0, 24, 0, 0), over, {area});
    QVERIFY(!moved.framed(real, placed.translated(-40, 0), {area}));
}

QTEST_MAIN(WindowFrameTest)
#include "WindowFrameTest.moc"
