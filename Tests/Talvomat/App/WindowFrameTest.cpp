// Where the main window's frame goes: the default and every restored frame
// within the available area of the screen it lands on, as a table of
// screens and saved frames.

#include "TalvomatApp/WindowFrame.h"

#include <QTest>

// Qt Test runs each slot once for every row that its _data twin adds, and QFETCH reads the columns
// by name. The rectangles of windows here exclude the frame; kFrame is added where the whole
// window has to fit.
class WindowFrameTest : public QObject {
    Q_OBJECT

private slots:
    void fitted_data();
    void fitted();
    void centred_data();
    void centred();
    void landingScreen_data();
    void landingScreen();
};

namespace {

// A title bar of 30 and borders of 1, as a window manager frames a window.
const QMargins kFrame(1, 30, 1, 1);
// A 1920×1080 laptop at 150 %: 1280×720 logical, a 32-pixel panel at the top.
const QRect kLaptop150(0, 32, 1280, 688);
// The available area, 30 pixels lower than the 1080 of the full screen.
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
    // The frame takes 2 pixels of width and 31 of height, so 1280×688 leaves 1278×657, starting at
    // 0 + 1 and 32 + 30.
    QTest::newRow("the default on a laptop at 150 % is shrunk below the panel, its title bar on screen")
        << QRect(0, -40, 1280, 800) << kLaptop150 << QRect(1, 62, 1278, 657);
    QTest::newRow("a frame from a larger screen comes back whole")
        << QRect(200, 150, 2400, 1300) << kFullHD << QRect(1, 30, 1918, 1019);
    // Only the position changes when the size fits: 1920 − 1 − 800 = 1119.
    QTest::newRow("a frame left off the right edge moves in")
        << QRect(1800, 300, 800, 600) << kFullHD << QRect(1119, 300, 800, 600);
    QTest::newRow("a frame above the screen moves down by its title bar")
        << QRect(300, -200, 800, 600) << kFullHD << QRect(300, 30, 800, 600);
    // The left edge goes to 0 + 1 and the top to 1050 − 1 − 600 = 449.
    QTest::newRow("a frame off the left and bottom moves in on both")
        << QRect(-500, 900, 800, 600) << kFullHD << QRect(1, 449, 800, 600);
    QTest::newRow("on the second screen it stays on the second screen")
        << QRect(2000, 100, 1280, 800) << kRightAt200 << QRect(1921, 30, 1278, 689);
    // Here the frame alone is larger than the area, so the size would turn negative. It stops at
    // 1×1, with the corner placed as usual.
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
    // Left out for the tiny screen, where no window can lie inside the area together with its
    // frame.
    if (available.width() > kFrame.left() + kFrame.right() && available.height() > kFrame.top() + kFrame.bottom())
        QVERIFY(available.contains(result.marginsAdded(kFrame)));
    // Fitting twice changes nothing.
    QCOMPARE(WindowFrame::fitted(result, kFrame, available), result);
}

void WindowFrameTest::centred_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    // The window with its frame is 1282×831. Half the spare width is 319, plus the border gives
    // 320; half the spare height is 109, rounded down, plus the title bar gives 139.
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
    // The centre (2200, 750) lies below the second area, which ends at 720. The overlaps are
    // 220×300 = 66000 with the first and 780×120 = 93600 with the second, so the second wins.
    QTest::newRow("centre between the screens' areas: the larger overlap")
        << QRect(1700, 600, 1000, 300) << 1;
    QTest::newRow("nowhere near a screen: the primary") << QRect(9000, 9000, 800, 600) << 0;
}

void WindowFrameTest::landingScreen()
{
    QFETCH(QRect, saved);
    QFETCH(int, expected);
    QCOMPARE(WindowFrame::landingScreen(saved, {kFullHD, kRightAt200}), expected);
    // With no screens at all there is no index to return, so callers must expect -1.
    QCOMPARE(WindowFrame::landingScreen(saved, {}), -1);
}

QTEST_MAIN(WindowFrameTest)
#include "WindowFrameTest.moc"
