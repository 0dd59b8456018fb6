// The small shared views, painted and sampled: the status dot's colour and
// halo per state, magenta for a broken colour, the header button's hover;
// tool tips and the dialogs' texts that show outside text as written.

#include "TalvomatApp/ApplicationSetup.h"
#include "TalvoServices/DialogService.h"
#include "TalvoServices/ThemePalette.h"
#include "Support/DrawnText.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoWidgets/FittedLabel.h"
#include "TalvoWidgets/HeaderButton.h"
#include "TalvoWidgets/Kbd.h"
#include "TalvoWidgets/LiteralMenuText.h"
#include "TalvoWidgets/MenuButtonHover.h"
#include "TalvoWidgets/SegmentedControl.h"
#include "TalvoWidgets/SlimScrollBar.h"
#include "TalvoWidgets/PlainToolTip.h"
#include "TalvoWidgets/StatusDot.h"
#include "TalvoWidgets/SymbolIcon.h"

#include <QAction>
#include <QCheckBox>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <memory>

using TalvoCore::Workspace::SessionState;

Q_DECLARE_METATYPE(SessionState)

class SmallViewsTest : public QObject {
    Q_OBJECT

private slots:
    void statusDot_data();
    void statusDot();
    void brokenColourIsMagenta();
    void headerButtonHover();
    void kbdFitsItsText();
    void fittedLabelAtItsSizeShowsItWhole();
    void symbolsAreBundled();
    void symbolIconsDrawAtTheAskedSize();
    void segmentedControlFollowsThePalette();
    void plainToolTipShowsTheTextAsWritten_data();
    void plainToolTipShowsTheTextAsWritten();
    void dialogTextsShowAsWritten();
    void alertTextIsWideEnoughForASentence();
    void literalMenuTextKeepsAmpersands_data();
    void literalMenuTextKeepsAmpersands();
    void checkBoxOutlinedOnADarkTheme();
    void buttonsAndFieldsHaveOneLook_data();
    void buttonsAndFieldsHaveOneLook();
    void plainMenuButtonShowsItsSymbolAlone();
    void slimScrollBarHandleAndClicks();
};

// The chosen segment is filled with the highlight of the palette it has now,
// also one given after it was made (a theme change, a parent's palette).
void SmallViewsTest::segmentedControlFollowsThePalette()
{
    QWidget window;
    auto* control = new SegmentedControl({QStringLiteral("Czat"), QStringLiteral("Pisarz")}, &window);
    control->setCurrent(1);
    control->setFixedSize(240, 28);
    window.resize(260, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto& theme = TalvoCore::Themes::BuiltinThemes::talvoNoc();
    window.setPalette(ThemePalette::palette(theme));
    const QColor accent = ThemePalette::color(theme.ui.accent);
    auto sample = [control](int x) { return control->grab().toImage().pixelColor(x, 6); };
    QTRY_COMPARE(sample(180), accent);
    QVERIFY(sample(60) != accent);
    control->setCurrent(0);
    QTRY_COMPARE(sample(60), accent);
}

void SmallViewsTest::statusDot_data()
{
    const auto& ui = TalvoCore::Themes::BuiltinThemes::talvoNoc().ui;
    QTest::addColumn<SessionState>("state");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<bool>("halo");
    QTest::newRow("starting: accent, no halo") << SessionState::starting() << QString::fromStdString(ui.accent) << false;
    QTest::newRow("working: accent with halo") << SessionState::working("Bash(ls)") << QString::fromStdString(ui.accent) << true;
    QTest::newRow("waiting: warning with halo") << SessionState::waiting("x") << QString::fromStdString(ui.warning) << true;
    QTest::newRow("done: success") << SessionState::done() << QString::fromStdString(ui.success) << false;
    QTest::newRow("idle: dim") << SessionState::idle() << QString::fromStdString(ui.dim) << false;
    QTest::newRow("exited: error") << SessionState::exited(1) << QString::fromStdString(ui.error) << false;
}

void SmallViewsTest::statusDot()
{
    QFETCH(SessionState, state);
    QFETCH(QString, colour);
    QFETCH(bool, halo);
    StatusDot dot;
    dot.setPalette(TalvoCore::Themes::BuiltinThemes::talvoNoc().ui);
    dot.setState(state);
    QCOMPARE(dot.size(), QSize(14, 14));
    const QImage image = dot.grab().toImage();
    const QColor expected = ThemePalette::color(colour.toStdString());
    QCOMPARE(image.pixelColor(7, 7).rgb(), expected.rgb());
    // Between the dot's edge (radius 4) and the halo's (radius 7).
    const QColor ring = image.pixelColor(7, 1);
    QCOMPARE(ring.alpha() > 0, halo);
}

void SmallViewsTest::plainToolTipShowsTheTextAsWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("tags and an ampersand") << QStringLiteral("Szablon <b>HTML</b> & znaczniki");
    QTest::newRow("a rich-text opening") << QStringLiteral("<qt>tytuł</qt>");
    QTest::newRow("spaces kept") << QStringLiteral("dwie  spacje");
    QTest::newRow("plain words") << QStringLiteral("Cennik dywanów");
}

void SmallViewsTest::plainToolTipShowsTheTextAsWritten()
{
    QFETCH(QString, text);
    const QString tip = plainToolTip(text);
    // QToolTip treats what looks like rich text as rich text; ours must, and show the text itself.
    QVERIFY(Qt::mightBeRichText(tip));
    QTextDocument shown;
    shown.setHtml(tip);
    QCOMPARE(shown.toPlainText(), text);
    QCOMPARE(plainToolTip(QString()), QString());
}

// Qt's own dialogs guess rich text for every label but the message box's main
// text; git's error text or a session's name must show its tags as they are.
// Being windows of their own, they also take the theme from their window.
void SmallViewsTest::dialogTextsShowAsWritten()
{
    const QString tagged = QStringLiteral("<b>x</b> & <i>y</i>");
    QWidget window;
    const QPalette dark = ThemePalette::palette(TalvoCore::Themes::BuiltinThemes::talvoNoc());
    window.setPalette(dark);
    window.show();
    dialogService().question(&window, DialogAlert{tagged, tagged, {QStringLiteral("OK")}}, [](int) {});
    auto* box = window.findChild<QMessageBox*>();
    QVERIFY(box);
    // The theme's colours, as its window has them, not Qt's light default.
    QCOMPARE(box->palette().color(QPalette::Window), dark.color(QPalette::Window));
    QCOMPARE(box->palette().color(QPalette::WindowText), dark.color(QPalette::WindowText));
    const auto boxLabels = box->findChildren<QLabel*>();
    int withText = 0;
    for (QLabel* label : boxLabels) {
        if (label->text().isEmpty())
            continue;
        ++withText;
        QCOMPARE(label->text(), tagged);
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    QCOMPARE(withText, 2);
    box->reject();

    dialogService().prompt(&window, DialogTextPrompt{tagged, tagged, {}, {}, QStringLiteral("Zmień")}, [](const QString&) {});
    auto* prompt = window.findChild<QInputDialog*>();
    QVERIFY(prompt);
    QCOMPARE(prompt->palette().color(QPalette::Base), dark.color(QPalette::Base));
    QCOMPARE(prompt->labelText(), tagged + QStringLiteral("\n\n") + tagged);
    for (QLabel* label : prompt->findChildren<QLabel*>())
        QCOMPARE(label->textFormat(), Qt::PlainText);
    prompt->reject();
}

// A two-sentence second line reads as two or three lines, not a tall column.
void SmallViewsTest::alertTextIsWideEnoughForASentence()
{
    QWidget window;
    window.resize(900, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString info = QStringLiteral("error: Your local changes to the following files would be overwritten by "
                                        "checkout: README.md. Please commit your changes or stash them before you switch.");
    dialogService().question(&window, DialogAlert{QStringLiteral("Nie udało się przełączyć gałęzi."), info, {}}, [](int) {});
    auto* box = window.findChild<QMessageBox*>();
    QVERIFY(box);
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    QVERIFY(label);
    QTRY_VERIFY(box->isVisible());
    QTRY_VERIFY(label->width() >= 440);
    QVERIFY(label->height() <= 4 * label->fontMetrics().lineSpacing());
    box->reject();
}

void SmallViewsTest::literalMenuTextKeepsAmpersands_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << QStringLiteral("R&D");
    QTest::newRow("a link's query") << QStringLiteral("https://example.com/?a=1&b=2");
    QTest::newRow("two together") << QStringLiteral("a && b");
    QTest::newRow("at the end") << QStringLiteral("x&");
    QTest::newRow("none") << QStringLiteral("Motyw");
}

void SmallViewsTest::literalMenuTextKeepsAmpersands()
{
    QFETCH(QString, text);
    QAction item(literalMenuText(text));
    // The text without accelerator marks is what a menu shows.
    QCOMPARE(item.iconText(), text);
    QVERIFY(QKeySequence::mnemonic(item.text()).isEmpty());
}

// An unchecked box on a dark theme keeps a visible edge: the theme's dim text colour, as text draws it.
void SmallViewsTest::checkBoxOutlinedOnADarkTheme()
{
    const std::unique_ptr<QStyle> style(ApplicationSetup::makeStyle());
    const auto& theme = TalvoCore::Themes::BuiltinThemes::talvoNoc();
    QCheckBox box(QStringLiteral("Ufaj folderom bez pytania"));
    box.setStyle(style.get());
    box.setPalette(ThemePalette::palette(theme));
    box.resize(box.sizeHint());
    const QImage image = box.grab().toImage();
    QStyleOptionButton option;
    option.initFrom(&box);
    const QRect indicator = style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    QCOMPARE(image.pixelColor(indicator.left(), indicator.center().y()), ThemePalette::dimText(theme.ui));
}

void SmallViewsTest::buttonsAndFieldsHaveOneLook_data()
{
    QTest::addColumn<QString>("theme");
    for (const auto& theme : TalvoCore::Themes::BuiltinThemes::all())
        QTest::newRow(theme.id.c_str()) << QString::fromStdString(theme.id);
}

// Every push button is the theme's card with a line-coloured outline and room
// at its sides, and every framed one-line field has a line-coloured outline
// and its text as far from it as in the multi-line fields: in every theme, not
// Fusion's light gradient, square corners and text against the border.
void SmallViewsTest::buttonsAndFieldsHaveOneLook()
{
    QFETCH(QString, theme);
    const auto found = std::find_if(TalvoCore::Themes::BuiltinThemes::all().begin(),
                                    TalvoCore::Themes::BuiltinThemes::all().end(),
                                    [&](const auto& t) { return QString::fromStdString(t.id) == theme; });
    QVERIFY(found != TalvoCore::Themes::BuiltinThemes::all().end());
    const auto& ui = found->ui;
    const std::unique_ptr<QStyle> style(ApplicationSetup::makeStyle());
    QWidget window;
    window.setStyle(style.get());
    window.setPalette(ThemePalette::palette(*found));
    auto* button = new QPushButton(QStringLiteral("Zapisz"), &window);
    auto* field = new QLineEdit(QStringLiteral("Nazwa przycisku"), &window);
    for (QWidget* widget : {static_cast<QWidget*>(button), static_cast<QWidget*>(field)})
        widget->setStyle(style.get());
    // Away from the pointer's corner, so that it is not drawn hovered.
    button->setGeometry(QRect(QPoint(100, 4), button->sizeHint()));
    field->setGeometry(0, 40, 220, field->sizeHint().height());
    window.resize(260, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage image = window.grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const auto at = [&](int x, int y) { return image.pixelColor(int(x * ratio), int(y * ratio)); };

    // The button: card face, line outline (its straight top edge), 12 px beside the text.
    const QColor card = ThemePalette::color(ui.card), line = ThemePalette::color(ui.line);
    const QRect face = button->geometry();
    QCOMPARE(at(face.center().x(), face.center().y() + 8).name(), card.name());
    QCOMPARE(at(face.center().x(), face.top()).name(), line.name());
    const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
    QVERIFY2(button->width() - textWidth >= 24, qPrintable(QString::number(button->width() - textWidth)));

    // The field: an outline found at a glance (the line colour is a separator's,
    // as faint as 1.26:1 in Talvo Noc), rounded (its corner pixel is not the
    // outline), text 6 px in.
    const QRect frame = field->geometry();
    const QColor outline = at(frame.center().x(), frame.top());
    const QColor base = at(frame.left() + 3, frame.center().y());
    QCOMPARE(base.name(), ThemePalette::color(ui.background).name());
    QVERIFY2(DrawnText::contrast(outline, base) >= 1.55,
             qPrintable(QStringLiteral("outline %1 on %2, contrast %3")
                            .arg(outline.name(), base.name())
                            .arg(DrawnText::contrast(outline, base), 0, 'f', 2)));
    QCOMPARE(outline.name(), ThemePalette::fieldOutline(line, base, ThemePalette::color(ui.text)).name());
    QVERIFY(at(frame.left(), frame.top()) != outline);
    int firstInk = -1;
    for (int x = frame.left() + 2; x < frame.right() && firstInk < 0; ++x)
        for (int y = frame.top() + 3; y < frame.bottom() - 2; ++y)
            if (DrawnText::contrast(at(x, y), base) > 1.5) {
                firstInk = x;
                break;
            }
    QVERIFY2(firstInk - frame.left() >= 6, qPrintable(QString::number(firstInk - frame.left())));
}

// The headers' menu buttons: the symbol alone, drawn as on a button with no
// menu, at rest and raised under the pointer, where the style would add its
// menu arrow.
void SmallViewsTest::plainMenuButtonShowsItsSymbolAlone()
{
    const std::unique_ptr<QStyle> style(ApplicationSetup::makeStyle());
    enum class Kind { NoMenu, StyleMenu, PlainMenu };
    const auto grabbed = [&style](Kind kind, bool hovered) {
        QToolButton button;
        QMenu menu;
        button.setStyle(style.get());
        button.setAutoRaise(true);
        button.setIconSize(QSize(12, 12));
        button.setFixedSize(20, 20);
        button.setIcon(SymbolIcon::icon(QStringLiteral("plus"), QColor(40, 40, 40)));
        if (kind == Kind::StyleMenu) {
            button.setMenu(&menu);
            button.setPopupMode(QToolButton::InstantPopup);
        } else if (kind == Kind::PlainMenu) {
            makePlainMenuButton(&button, &menu);
        }
        button.setAttribute(Qt::WA_UnderMouse, hovered);
        return button.grab().toImage();
    };
    {
        // Laid out by its hint (the chips' overflow button is), it is as wide
        // as the symbol alone.
        QToolButton alone;
        QToolButton plain;
        QMenu menu;
        for (QToolButton* button : {&alone, &plain}) {
            button->setStyle(style.get());
            button->setAutoRaise(true);
            button->setIcon(SymbolIcon::icon(QStringLiteral("bolt"), QColor(40, 40, 40)));
        }
        makePlainMenuButton(&plain, &menu);
        QCOMPARE(plain.sizeHint(), alone.sizeHint());
    }
    for (const bool hovered : {false, true}) {
        const QImage alone = grabbed(Kind::NoMenu, hovered);
        QVERIFY(grabbed(Kind::StyleMenu, hovered) != alone);
        QCOMPARE(grabbed(Kind::PlainMenu, hovered), alone);
        if (hovered) // the raised look on hover is drawn as well
            QVERIFY(alone != grabbed(Kind::NoMenu, false));
    }
}

void SmallViewsTest::brokenColourIsMagenta()
{
    auto ui = TalvoCore::Themes::BuiltinThemes::talvoNoc().ui;
    ui.warning = "#12345";
    StatusDot dot;
    dot.setPalette(ui);
    dot.setState(SessionState::waiting("x"));
    QCOMPARE(dot.grab().toImage().pixelColor(7, 7).rgb(), QColor(255, 0, 255).rgb());
}

void SmallViewsTest::headerButtonHover()
{
    const auto& ui = TalvoCore::Themes::BuiltinThemes::talvoDzien().ui;
    HeaderButton button(QStringLiteral("xmark"), QStringLiteral("Zamknij panel"));
    button.setPalette(ui);
    QCOMPARE(button.size(), QSize(22, 22));
    QCOMPARE(button.toolTip(), QStringLiteral("Zamknij panel"));
    const QImage before = button.grab().toImage();
    QVERIFY(before.pixelColor(2, 11).rgb() != ThemePalette::color(ui.highlight).rgb()); // clear background

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&button, &enter);
    QVERIFY(button.isHovered());
    const QImage hovered = button.grab().toImage();
    QCOMPARE(hovered.pixelColor(2, 11).rgb(), ThemePalette::color(ui.highlight).rgb());

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    QVERIFY(!button.isHovered());
    QCOMPARE(button.grab().toImage(), before);
}

void SmallViewsTest::kbdFitsItsText()
{
    Kbd short_(QStringLiteral("F2"));
    Kbd long_(QStringLiteral("Ctrl+Shift+P"));
    QVERIFY(long_.sizeHint().width() > short_.sizeHint().width());
    QVERIFY(short_.sizeHint().width() >= QFontMetrics(short_.font()).horizontalAdvance(QStringLiteral("F2")) / 2 + 8);
    // Measured once, and again when the text or the font changes.
    short_.setText(QStringLiteral("Ctrl+Shift+P"));
    QCOMPARE(short_.sizeHint(), long_.sizeHint());
    // Another font than the default (a missing one would quietly be the default).
    QVERIFY2(QFontDatabase::hasFamily(QStringLiteral("DejaVu Serif")), "DejaVu Serif is not installed: fonts-dejavu-core (scripts/install-deps.sh)");
    QFont serif = long_.font();
    serif.setFamily(QStringLiteral("DejaVu Serif"));
    serif.setBold(true);
    long_.setFont(serif);
    QCOMPARE(long_.sizeHint(), Kbd::capSize(long_.text(), serif));
    QVERIFY(long_.sizeHint() != short_.sizeHint());
}

// A label given the width it asks for shows its whole text, whatever
// fraction of a pixel the text's width ends in; a pixel less cuts it.
void SmallViewsTest::fittedLabelAtItsSizeShowsItWhole()
{
    QWidget window;
    auto* label = new FittedLabel(2, &window);
    window.resize(600, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QStringList texts = {QStringLiteral("⎇ krotka"), QStringLiteral("⎇ main"), QStringLiteral("feature/x"),
                               QStringLiteral("Zażółć gęślą jaźń"), QStringLiteral("0 włączonych, 0 wyłączonych")};
    for (int pixels = 9; pixels <= 20; ++pixels) {
        QFont font = window.font();
        font.setPixelSize(pixels);
        label->setFont(font);
        for (const QString& text : texts) {
            const QString where = QStringLiteral("%1 at %2 px").arg(text).arg(pixels);
            label->setFullText(text, QString());
            label->resize(label->sizeHint());
            QVERIFY2(!label->isElided(), qPrintable(where + QStringLiteral(": ") + label->text()));
            label->resize(label->sizeHint().width() - 1, label->height());
            QVERIFY2(label->isElided(), qPrintable(where));
        }
    }
}

void SmallViewsTest::symbolsAreBundled()
{
    for (const char* name : {"magnifyingglass", "sparkles", "terminal", "minus", "chevron.up", "chevron.down"}) {
        const QPixmap pixmap = SymbolIcon::pixmap(QString::fromLatin1(name), 48, Qt::red);
        QVERIFY2(!pixmap.isNull(), name);
        // Tinted: every painted pixel is the asked colour.
        const QImage image = pixmap.toImage();
        bool painted = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() == 255) {
                    painted = true;
                    QCOMPARE(image.pixelColor(x, y).rgb(), QColor(Qt::red).rgb());
                }
        QVERIFY2(painted, name);
    }
    QVERIFY(SymbolIcon::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::red).isNull());
}

// An icon draws its symbol when a view asks, at the size and ratio asked,
// in its colour; disabled it is drawn apart; an unknown symbol has none.
void SmallViewsTest::symbolIconsDrawAtTheAskedSize()
{
    const QIcon icon = SymbolIcon::icon(QStringLiteral("magnifyingglass"), Qt::blue);
    QVERIFY(!icon.isNull());
    for (int side : {12, 18, 40}) {
        for (qreal ratio : {1.0, 2.0}) {
            const QPixmap drawn = icon.pixmap(QSize(side, side), ratio);
            QCOMPARE(drawn.size(), QSize(qRound(side * ratio), qRound(side * ratio)));
            QCOMPARE(drawn.devicePixelRatio(), ratio);
            const QImage image = drawn.toImage();
            bool painted = false;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() > 0) {
                        painted = true;
                        QCOMPARE(pixel.red(), 0); // the edges are blue too, only fainter
                        QCOMPARE(pixel.green(), 0);
                    }
            QVERIFY(painted);
        }
    }
    const QImage normal = icon.pixmap(QSize(32, 32), 1.0, QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(QSize(32, 32), 1.0, QIcon::Disabled).toImage();
    QCOMPARE(disabled.size(), normal.size());
    QVERIFY(disabled != normal);
    QVERIFY(SymbolIcon::icon(QStringLiteral("no.such.symbol"), Qt::blue).isNull());
}

// The slim bar draws its own handle, so its place and the clicks on and
// beside it are its own too.
void SmallViewsTest::slimScrollBarHandleAndClicks()
{
    SlimScrollBar bar(Qt::Vertical);
    bar.resize(10, 200);
    bar.setRange(0, 300);
    bar.setPageStep(100);
    // A page of a third of the whole: a handle a quarter of the bar (100 of 400).
    QCOMPARE(bar.handleRect(), QRect(0, 0, 10, 50));
    bar.setValue(300);
    QCOMPARE(bar.handleRect(), QRect(0, 150, 10, 50));
    // A click above the handle pages up; a drag of the handle follows the pointer.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(5, 20));
    QCOMPARE(bar.value(), 200);
    const int top = bar.handleRect().top();
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(5, top + 10));
    QMouseEvent drag(QEvent::MouseMove, QPointF(5, 10), bar.mapToGlobal(QPointF(5, 10)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&bar, &drag);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(5, 10));
    QCOMPARE(bar.value(), 0);
    // Nothing to scroll: no handle.
    bar.setRange(0, 0);
    QVERIFY(bar.handleRect().isEmpty());
}

QTEST_MAIN(SmallViewsTest)
#include "SmallViewsTest.moc"
