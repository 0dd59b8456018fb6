/*
 * Drives the chat and writer window end to end through Qt Test: keys and clicks go into real
 * widgets, a scripted fake supplies the replies, and the checks read models, palettes, the
 * clipboard, stored settings or grabbed pixels. Tests build a fake first and then a controller on
 * it, show a tab, act, and poll until the model is no longer busy before reading results. The
 * preferences are shared by the whole run and emptied before each test, so a remembered tab or
 * window frame does not leak into the next one. Tests that depend on keyboard focus or window
 * shortcuts first make the window active and wait for that.
 */
#include "TalvoViews/ClaudeWindow/ChatBubble.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/ClaudeWindow/ChatInput.h"
#include "TalvoViews/ClaudeWindow/ChatView.h"
#include "TalvoViews/ClaudeWindow/ClaudeWindowController.h"
#include "TalvoViews/ClaudeWindow/ClaudeWindowState.h"
#include "TalvoViews/ClaudeWindow/ClaudeWindowView.h"
#include "TalvoViews/ClaudeWindow/WriterView.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoSettings/SettingsStore.h"
#include "Support/DrawnText.h"
#include "Support/FakeClaude.h"
#include "Support/TemporaryPrefs.h"
#include "TalvoWidgets/AccentButton.h"
#include "TalvoWidgets/AutoHeightTextView.h"
#include "TalvoWidgets/SegmentedControl.h"

#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoCore/Writer/WriterPrompt.h"

#include <QAbstractButton>

#include <algorithm>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <memory>

namespace WP = TalvoCore::Writer::WriterPrompt;

namespace {

// Searches the whole subtree by object name and gives null when there is no such button. The tests
// use that null as an answer too: a bubble without "copyReply" is one that offers no copying.
QToolButton* button(QWidget* in, const char* name) { return in->findChild<QToolButton*>(QString::fromLatin1(name)); }

// Joins the plain text of a bubble's text views with "|", in child order, so one comparison checks
// both the texts and how the message was split. A reply with prose, a code block and more prose
// reads "prose|code|prose".
QString bubbleText(ChatBubble* bubble)
{
    QStringList parts;
    for (auto* view : bubble->findChildren<AutoHeightTextView*>()) parts << view->toPlainText();
    return parts.join(QLatin1Char('|'));
}

using DrawnText::contrast;
using DrawnText::luminance;

// The result of measuring one control. A contrast of 1 means no difference at all, so a control
// with no distinct second colour keeps that lowest value and fails any threshold above it.
struct Drawn {
    QColor background;
    double contrast = 1;
};

/// How well a control's text stands out, read from what is drawn there: the
/// commonest colour inside its border is the background, and the colour most
/// apart from it among those that cover a few pixels is the text.
Drawn drawn(QWidget* widget)
{
    // Grabbed from the window, so a control without a background of its own
    // is seen on what lies behind it, as the user sees it.
    QWidget* window = widget->window();
    // The outer 3 pixels are left out of the count below to keep borders away from the result. An
    // image 6 pixels high or less therefore yields no colours, and the contrast stays 1.
    const QImage image = window->grab(QRect(widget->mapTo(window, QPoint()), widget->size())).toImage();
    QHash<QRgb, int> counts;
    for (int y = 3; y < image.height() - 3; ++y)
        for (int x = 3; x < image.width() - 3; ++x) ++counts[image.pixel(x, y) | 0xff000000];
    // Zero works as "nothing chosen yet": the counted keys have their alpha forced to 255, so 0 is
    // never among them, its count reads as 0, and the first colour met replaces it.
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(background)) background = it.key();
    Drawn out{QColor(background)};
    // A colour needs at least 4 pixels to count as text, which keeps a stray blended pixel at a
    // glyph's edge from deciding the contrast.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() >= 4) out.contrast = std::max(out.contrast, contrast(QColor(it.key()), out.background));
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, apart from the reserved names initTestCase and init. A
// slot whose name ends in "_data" fills the table for the test of the same name, which then runs
// once per row and reads its columns with QFETCH.
class ClaudeWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryPrefs> m_prefs;

    // Builds a controller in the dark theme talvoNoc on the fake's environment and the shared
    // preferences. What the controller reads from the settings at construction has to be stored
    // before this call. Callers declare the fake before the controller, so it is destroyed after
    // it.
    std::unique_ptr<ClaudeWindowController> controller(const FakeClaude& fake)
    {
        return std::make_unique<ClaudeWindowController>(TalvoCore::Themes::BuiltinThemes::talvoNoc(), fake.environmentSource(),
                                                        m_prefs->preferences());
    }

    /// The window in front on the writer tab; every run answers "odp".
    std::unique_ptr<ClaudeWindowController> activeWriter(FakeClaude& fake)
    {
        fake.setScript(QStringLiteral("stdout odp"));
        auto c = controller(fake);
        c->show(ClaudeTab::Pisarz);
        QApplication::setActiveWindow(c->window());
        // QVERIFY cannot be used here, because on failure it returns without a value and this
        // function has a result. A window that does not become active is reported as null instead,
        // so callers must check the pointer before using it.
        if (!QTest::qWaitForWindowActive(c->window())) return nullptr;
        return c;
    }

private slots:
    void initTestCase()
    {
        // Writing to a pipe whose reader has already exited raises SIGPIPE, which by default ends
        // the process. Ignored, the write just fails with an error and the test run goes on.
        std::signal(SIGPIPE, SIG_IGN);
        m_prefs = std::make_unique<TemporaryPrefs>();
    }
    // Runs before each test and before each row of a data-driven test, so a row that stores no
    // value really starts with none.
    void init() { m_prefs->clear(); }

    void windowAndMessageFieldAreNamed()
    {
        FakeClaude fake;
        auto claude = controller(fake);
        ClaudeWindowView* window = claude->window();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window);
        QCOMPARE(accessible->role(), QAccessible::Window);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Claude"));
        ChatInput* input = window->chatView()->input();
        // Named while empty and once typed in (a placeholder is gone then).
        input->setPlainText(QStringLiteral("Cześć"));
        QCOMPARE(QAccessible::queryAccessibleInterface(input)->text(QAccessible::Name),
                 QStringLiteral("Wiadomość do Claude"));
        const QList<QAbstractButton*> tabs = window->findChildren<QAbstractButton*>();
        // It is enough that one button in the window reports the radio button role. Were the
        // segments exposed as check boxes, the search would reach the end of the list and the
        // check after it would fail.
        const auto segment = std::find_if(tabs.begin(), tabs.end(), [](QAbstractButton* button) {
            return QAccessible::queryAccessibleInterface(button)->role() == QAccessible::RadioButton;
        });
        QVERIFY(segment != tabs.end()); // the switch's segments are not check boxes

        // The writer's fields are named by the labels above them.
        WriterView* writer = window->writerView();
        const QList<std::pair<QWidget*, QString>> fields{
            {writer->materialEditor(), QStringLiteral("Wiadomość klienta / materiał (opcjonalnie)")},
            {writer->instructionField(), QStringLiteral("Co napisać")},
            {writer->resultEditor(), QStringLiteral("Gotowy tekst (możesz poprawić albo wkleić tu tekst z innego czatu)")}};
        // The names are compared through the accessibility interface, in the same words as the
        // visible labels, so rewording a label means changing the table above as well.
        for (const auto& [field, name] : fields) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(field);
            QCOMPARE(face->role(), QAccessible::EditableText);
            QCOMPARE(face->text(QAccessible::Name), name);
        }
    }

    // Follows one conversation from the empty state through a good reply, a two-line question and
    // a failed run, to a new conversation. The order matters, because bubble indices and the
    // fake's run numbers both count from the start of the conversation.
    void chatBubblesCopyAndEscape()
    {
        FakeClaude fake;
        // The doubled backslash keeps the script on one line: the fake receives a backslash and an
        // "n", and the reply comes back with real line breaks, as the clipboard check further down
        // shows. In the second script a real line break separates two commands.
        fake.setScript(1, QStringLiteral("stdout Tekst <b>x</b>\\n```python\\nkod()\\n```\\nKoniec"));
        fake.setScript(2, QStringLiteral("stderr awaria\nexit 1"));
        auto c = controller(fake);
        c->show(ClaudeTab::Czat);
        ChatView* view = c->window()->chatView();
        QVERIFY(!view->newButton()->isAvailable());
        QVERIFY(!view->sendButton()->isAvailable());
        // Unavailable, both stay Tab stops that neither a click nor a key presses.
        for (QPushButton* button : {static_cast<QPushButton*>(view->newButton()), static_cast<QPushButton*>(view->sendButton())}) {
            // Being available is a separate state from being enabled. The widget stays enabled so
            // that Tab still reaches it, while the press is swallowed and assistive technology is
            // told that it is disabled.
            QVERIFY(button->isEnabled() && (button->focusPolicy() & Qt::TabFocus));
            QSignalSpy clicked(button, &QAbstractButton::clicked);
            QTest::mouseClick(button, Qt::LeftButton);
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Space);
            QCOMPARE(clicked.count(), 0);
            QVERIFY(QAccessible::queryAccessibleInterface(button)->state().disabled);
        }

        QTest::keyClicks(view->input(), QStringLiteral("pytanie"));
        QVERIFY(view->sendButton()->isAvailable());
        QVERIFY(!QAccessible::queryAccessibleInterface(view->sendButton())->state().disabled);
        QTest::keyClick(view->input(), Qt::Key_Return);
        // Checked without waiting: sending has to set the busy state within the key press itself.
        // Otherwise a second Return could arrive before the first one took effect.
        QVERIFY(c->chat()->busy());
        QVERIFY(view->busyRow()->isVisible());
        QVERIFY(!view->sendButton()->isAvailable());
        QVERIFY(view->newButton()->isAvailable());
        QTRY_VERIFY_WITH_TIMEOUT(!c->chat()->busy(), 30000);
        QVERIFY(!view->busyRow()->isVisible());
        QCOMPARE(int(view->bubbles().size()), 2);

        ChatBubble* user = view->bubbles()[0];
        ChatBubble* reply = view->bubbles()[1];
        // The chat can be idle before the reply's widgets exist, so the test polls isBuilt()
        // before it looks for text views or copy buttons inside the bubble.
        QTRY_VERIFY(reply->isBuilt());
        QVERIFY(!button(user, "copyReply"));
        // The tags appear as typed, which shows that markup in a reply is displayed and not
        // interpreted. The code block becomes a view of its own, without its fences and its
        // language name.
        QCOMPARE(bubbleText(reply), QStringLiteral("Tekst <b>x</b>|kod()|Koniec"));
        button(reply, "copyCode")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kod()"));
        // The two copy buttons differ: "copyCode" gives only the inside of the block, while
        // "copyReply" gives the reply's source with the fences and "python" still in it.
        button(reply, "copyReply")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Tekst <b>x</b>\n```python\nkod()\n```\nKoniec"));

        // Shift+Return is a new line, not a send.
        QTest::keyClicks(view->input(), QStringLiteral("a"));
        QTest::keyClick(view->input(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(view->input(), QStringLiteral("b"));
        QCOMPARE(c->chat()->input(), QStringLiteral("a\nb"));
        view->sendButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!c->chat()->busy(), 30000);
        // Compares the bytes the second run received, so the line break typed with Shift+Return
        // must reach the process unchanged and nothing may be added around the message.
        QCOMPARE(fake.input(2), QByteArray("a\nb"));
        // Index 3 is the failed answer: 0 and 1 are the first question and its reply, 2 is the
        // second question. A failure takes a bubble of its own, captioned in the theme's error
        // colour and without a copy button.
        ChatBubble* error = view->bubbles()[3];
        QVERIFY(!button(error, "copyReply"));
        auto* caption = error->findChild<QLabel*>();
        QCOMPARE(caption->text(), QStringLiteral("Błąd"));
        QCOMPARE(caption->palette().color(QPalette::WindowText),
                 ThemePalette::color(TalvoCore::Themes::BuiltinThemes::talvoNoc().ui.error));

        view->newButton()->click();
        QVERIFY(view->bubbles().empty());
        QVERIFY(!view->newButton()->isAvailable());
    }

    // A bubble is as wide as its text, up to 60 px short of the list's far
    // edge, at every window width and in light and dark themes. Measured on
    // the drawn bubble, not on widget sizes.
    void bubblesTakeTheWidthTheyAreGiven_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        // Three widths times two themes give six rows, named for example "820 light", so a failure
        // shows at once which combination broke.
        for (int width : {820, 900, 1000})
            for (bool dark : {false, true})
                QTest::addRow("%d %s", width, dark ? "dark" : "light") << width << dark;
    }

    void bubblesTakeTheWidthTheyAreGiven()
    {
        QFETCH(int, width);
        QFETCH(bool, dark);
        const QString longText = QStringLiteral("słowo ").repeated(25).trimmed(); // 150 characters
        FakeClaude fake;
        fake.setScript(1, QStringLiteral("stdout Odpowiedź nr 7; wiadomości w rozmowie: 2"));
        fake.setScript(2, QStringLiteral("stdout ") + longText);
        auto c = controller(fake);
        // A light theme whose cards stand apart from the background, so the drawn bubble can be measured.
        TalvoCore::Themes::Theme theme = TalvoCore::Themes::BuiltinThemes::talvoNoc();
        // The dark rows keep talvoNoc and the light rows look a theme up by name. If that name
        // were not in the list, the dark theme would stay in place, and the comparison of isDark
        // below would stop the row before anything is measured.
        for (const auto& t : TalvoCore::Themes::BuiltinThemes::all())
            if (!dark && t.name == "Catppuccin Latte") theme = t;
        QCOMPARE(theme.isDark, dark);
        c->setTheme(theme);
        c->show(ClaudeTab::Czat);
        c->window()->resize(width, 640);
        QVERIFY(QTest::qWaitForWindowExposed(c->window()));
        ChatView* view = c->window()->chatView();
        // Sends a short and then a long message, waiting for each reply. That leaves four bubbles:
        // 0 and 1 hold the short question and answer, 2 and 3 the long ones. The loops below rely
        // on this numbering.
        for (const QString& text : {QStringLiteral("pierwsza wiadomosc"), longText}) {
            c->chat()->setInput(text);
            c->chat()->send();
            QTRY_VERIFY_WITH_TIMEOUT(!c->chat()->busy(), 30000);
        }
        QCOMPARE(int(view->bubbles().size()), 4);
        for (auto* bubble : view->bubbles()) QTRY_VERIFY(bubble->isBuilt());
        QTest::qWait(50);

        // The expected width of a long bubble comes from the viewport, not from the window. With a
        // viewport 800 px wide, 768 are available and the bubble should be 708 wide, give or take
        // 2.
        const int available = view->scrollArea()->viewport()->width() - 32;
        const QImage list = view->scrollArea()->viewport()->grab().toImage();
        // The drawn extent of each bubble along the middle of its first line of text.
        // A reply's outline, in the line colour, is part of its bubble.
        auto drawnWidth = [&](ChatBubble* bubble, const std::string& fill) {
            const QColor colour = ThemePalette::color(fill);
            // Only a bubble filled with the card colour has an outline to look for. For the other
            // fill the outline is set to the fill itself, so the second comparison changes
            // nothing.
            const QColor outline = fill == theme.ui.card ? ThemePalette::color(theme.ui.line) : colour;
            const QPoint at = bubble->mapTo(view->scrollArea()->viewport(), QPoint(0, 20));
            int left = -1, right = -1;
            for (int x = 0; x < list.width(); ++x) {
                if (list.pixelColor(x, at.y()) != colour && list.pixelColor(x, at.y()) != outline) continue;
                if (left < 0) left = x;
                right = x;
            }
            return left < 0 ? 0 : right - left + 1;
        };
        // A text view lower than two line heights holds a single line. The measure comes from the
        // font in use, so the check does not depend on which font the machine has.
        const int lineHeight = QFontMetrics(view->bubbles()[1]->findChild<AutoHeightTextView*>()->font()).lineSpacing();
        for (int i : {0, 1}) {
            auto* text = view->bubbles()[std::size_t(i)]->findChild<AutoHeightTextView*>();
            // One line: the short texts are not wrapped.
            QVERIFY2(text->height() < 2 * lineHeight, qPrintable(QStringLiteral("%1: %2").arg(i).arg(text->height())));
            QVERIFY(drawnWidth(view->bubbles()[std::size_t(i)], i == 0 ? theme.ui.highlight : theme.ui.card) > 120);
        }
        for (int i : {2, 3}) {
            const int drawn = drawnWidth(view->bubbles()[std::size_t(i)], i == 2 ? theme.ui.highlight : theme.ui.card);
            QVERIFY2(std::abs(drawn - (available - 60)) <= 2, qPrintable(QStringLiteral("%1: %2 of %3").arg(i).arg(drawn).arg(available - 60)));
        }
    }

    // A reply's bubble stands out from the window in every theme, also where
    // the theme's card is its background's colour: its edge or its fill differs.
    void replyBubbleStandsOutInEveryTheme()
    {
        FakeClaude fake;
        fake.setScript(QStringLiteral("stdout Odpowiedź"));
        auto c = controller(fake);
        c->show(ClaudeTab::Czat);
        c->window()->resize(800, 600);
        QVERIFY(QTest::qWaitForWindowExposed(c->window()));
        c->chat()->setInput(QStringLiteral("pytanie"));
        c->chat()->send();
        QTRY_VERIFY_WITH_TIMEOUT(!c->chat()->busy(), 30000);
        ChatView* view = c->window()->chatView();
        QCOMPARE(int(view->bubbles().size()), 2);
        ChatBubble* reply = view->bubbles()[1];
        QTRY_VERIFY(reply->isBuilt());
        for (const auto& theme : TalvoCore::Themes::BuiltinThemes::all()) {
            c->setTheme(theme);
            // A short turn of the event loop lets the theme change settle in the widgets before
            // the grab. The same window goes through the whole list of themes, so this also covers
            // switching from one theme to the next.
            QTest::qWait(30);
            const QImage list = view->scrollArea()->viewport()->grab().toImage();
            // Widget positions are in logical pixels and the image is in device pixels, so both
            // coordinates are multiplied by the ratio. At a ratio of 2 the widget point (10, 40)
            // is read at (20, 80).
            const qreal ratio = list.devicePixelRatio();
            const QColor background = ThemePalette::color(theme.ui.background);
            // Along the middle of the bubble's height: the strongest step from the window's colour.
            const QPoint middle = reply->mapTo(view->scrollArea()->viewport(), QPoint(0, reply->height() / 2));
            double strongest = 1;
            // Looks at 8 columns around the left edge, from 2 px outside to 5 px inside, clamped
            // at the viewport's left side. For a bubble starting at x = 16 those are columns 14 to
            // 21. The largest difference wins, so a visible outline is enough even when the fill
            // equals the background.
            for (int x = std::max(0, middle.x() - 2); x < middle.x() + 6; ++x)
                strongest = std::max(strongest, contrast(list.pixelColor(int(x * ratio), int(middle.y() * ratio)), background));
            QVERIFY2(strongest >= 1.15, qPrintable(QStringLiteral("%1: the reply's edge differs from the window by %2")
                                                       .arg(QString::fromStdString(theme.name))
                                                       .arg(strongest, 0, 'f', 2)));
        }
    }

    // Opening the window puts the caret where the user types, so that what is
    // typed right after the shortcut is not lost: the message field of the chat,
    // "Co napisać" on the writer tab.
    void openingPutsTheCaretInTheMessageField_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("czat") << int(ClaudeTab::Czat);
        QTest::newRow("pisarz") << int(ClaudeTab::Pisarz);
    }

    void openingPutsTheCaretInTheMessageField()
    {
        QFETCH(int, tab);
        FakeClaude fake;
        auto c = controller(fake);
        c->show(ClaudeTab(tab));
        QApplication::setActiveWindow(c->window());
        QVERIFY(QTest::qWaitForWindowActive(c->window()));
        // The casts give both branches of the conditional the same type, because the two fields
        // belong to different widget classes.
        QWidget* field = ClaudeTab(tab) == ClaudeTab::Czat ? static_cast<QWidget*>(c->window()->chatView()->input())
                                                           : static_cast<QWidget*>(c->window()->writerView()->instructionField());
        QCOMPARE(QApplication::focusWidget(), field);
        // The keys go to whatever holds the focus, not to the expected field by name, and the text
        // is then read from the model. This covers the way from the focused widget through to the
        // stored draft.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
        const QString typed = ClaudeTab(tab) == ClaudeTab::Czat ? c->chat()->input() : c->writer()->instruction();
        QCOMPARE(typed, QStringLiteral("abc"));
        // Hidden and opened again, on the other tab too.
        c->window()->hide();
        // Asks for the tab that was not shown before, so the focus has to follow the new tab and
        // not return to the field that held it when the window was hidden.
        c->show(ClaudeTab(tab) == ClaudeTab::Czat ? ClaudeTab::Pisarz : ClaudeTab::Czat);
        QApplication::setActiveWindow(c->window());
        QVERIFY(QTest::qWaitForWindowActive(c->window()));
        QCOMPARE(QApplication::focusWidget(), ClaudeTab(tab) == ClaudeTab::Czat
                                                  ? static_cast<QWidget*>(c->window()->writerView()->instructionField())
                                                  : static_cast<QWidget*>(c->window()->chatView()->input()));
    }

    // Links and the copy buttons of a reply are drawn in the theme's accent, also after a switch.
    void replyLinksFollowTheTheme()
    {
        FakeClaude fake;
        fake.setScript(QStringLiteral("stdout Zobacz [stronę](https://example.org/a_(b)) i ```\nkod\n```"));
        auto c = controller(fake);
        c->show(ClaudeTab::Czat);
        QVERIFY(QTest::qWaitForWindowExposed(c->window()));
        c->chat()->setInput(QStringLiteral("link?"));
        c->chat()->send();
        QTRY_VERIFY_WITH_TIMEOUT(!c->chat()->busy(), 30000);
        ChatBubble* reply = c->window()->chatView()->bubbles().back();
        QTRY_VERIFY(reply->isBuilt());
        // The controller starts in talvoNoc, so the light theme comes first and the dark one
        // second. That makes both passes a real change of colours on a bubble that is already
        // built.
        for (const auto& theme : {TalvoCore::Themes::BuiltinThemes::talvoDzien(), TalvoCore::Themes::BuiltinThemes::talvoNoc()}) {
            c->setTheme(theme);
            const QColor accent = ThemePalette::color(theme.ui.accent);
            const QImage image = reply->findChildren<AutoHeightTextView*>().first()->grab().toImage();
            int inAccent = 0;
            // Counts only pixels that match the accent exactly. Smoothed glyph edges are blended
            // with the background and drop out, so the threshold is a modest 10 pixels.
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) inAccent += QColor(image.pixel(x, y)) == accent;
            QVERIFY2(inAccent > 10, qPrintable(QString::fromStdString(theme.name)));
            for (auto* copy : reply->findChildren<QToolButton*>())
                QCOMPARE(copy->palette().color(QPalette::ButtonText), accent);
        }
    }

    void brokenCardPaintsMagenta()
    {
        TalvoCore::Themes::UIPalette ui = TalvoCore::Themes::BuiltinThemes::talvoNoc().ui;
        ui.card = "nie-kolor";
        // The bubble is handed a pointer to the palette, and the second half of the test changes
        // the card through it without telling the bubble. The palette therefore has to outlive the
        // bubble, and painting has to read the colour anew. A card that is not a colour shows as
        // magenta instead of going unnoticed.
        ChatBubble bubble({QUuid::createUuid(), ChatModel::Message::Role::Claude, QStringLiteral("x")}, &ui);
        bubble.resize(200, 80);
        const QImage image = bubble.grab().toImage();
        QCOMPARE(image.pixelColor(3, 40), QColor(255, 0, 255));
        ui.card = "#102030";
        QCOMPARE(bubble.grab().toImage().pixelColor(3, 40), QColor(0x10, 0x20, 0x30));
    }

    void writerEnabling_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("material");
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<QString>("result");
        // write, humanize, copy, clean, result editor, busy row
        QTest::addColumn<QList<bool>>("expected");
        // The rows spell out the rules. Writing needs a material or an instruction, and spaces are
        // enough because nothing is trimmed. Humanizing, copying and cleaning need a result. While
        // busy, the two buttons that start a run and the result editor are off, but copying and
        // cleaning stay on.
        QTest::newRow("all empty") << false << "" << "" << "" << QList<bool>{false, false, false, false, true, false};
        QTest::newRow("material only") << false << "m" << "" << "" << QList<bool>{true, false, false, false, true, false};
        QTest::newRow("spaces count") << false << "" << "  " << "" << QList<bool>{true, false, false, false, true, false};
        QTest::newRow("with result") << false << "" << "i" << "r" << QList<bool>{true, true, true, true, true, false};
        QTest::newRow("busy") << true << "m" << "i" << "r" << QList<bool>{false, false, true, true, false, true};
    }

    void writerEnabling()
    {
        QFETCH(bool, busy);
        QFETCH(QString, material);
        QFETCH(QString, instruction);
        QFETCH(QString, result);
        QFETCH(QList<bool>, expected);
        // Model and view are used here without a controller. The view holds on to the model's
        // address, so the model is declared first and destroyed last.
        WriterModel model(m_prefs->preferences());
        WriterView view(&model);
        // The view has to be shown, because isVisible() is false for a child of a hidden widget
        // and the busy row could then never match the "busy" row of the table.
        view.show();
        model.setMaterial(material);
        model.setInstruction(instruction);
        model.setResult(result);
        model.setBusy(busy);
        const QList<bool> got{view.writeButton()->isEnabled(), view.humanizeButton()->isEnabled(),
                              view.copyButton()->isEnabled(),  view.cleanButton()->isEnabled(),
                              view.resultEditor()->isEnabled(), view.busyRow()->isVisible()};
        QCOMPARE(got, expected);
        // The write and copy actions are compared with the same expected values as their buttons,
        // so a keyboard shortcut cannot stay active while its button is off.
        QCOMPARE(view.writeAction()->isEnabled(), expected[0]);
        QCOMPARE(view.copyAction()->isEnabled(), expected[2]);
        QCOMPARE(view.instructionField()->isEnabled(), true);
    }

    // Walks one window through three scripted runs: a reply that needs cleaning, a reply that does
    // not, and a run that waits until it is told to stop. Later steps build on the state the
    // earlier ones left, such as the result of run 2, which must survive the stopped run 3.
    void writerRunsReportsAndStops()
    {
        FakeClaude fake;
        fake.setScript(1, QStringLiteral("stdout Krzesło wytrzyma — spokojnie."));
        fake.setScript(2, QStringLiteral("stdout Czysto."));
        fake.setScript(3, QStringLiteral("wait-term"));
        auto c = controller(fake);
        c->show(ClaudeTab::Pisarz);
        WriterView* view = c->window()->writerView();

        // Return in the empty instruction field runs even though "Napisz" is disabled.
        QVERIFY(!view->writeButton()->isEnabled());
        QTest::keyClick(view->instructionField(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!c->writer()->busy(), 30000);
        QCOMPARE(fake.input(1), QByteArray::fromStdString(WP::request("", "")));
        // The long dash of the reply arrives in the editor as a plain hyphen and the report counts
        // that one replacement. The line about how the text sounds still names the dash, so it
        // describes the reply as it came in, not the text now in the editor.
        QCOMPARE(view->resultEditor()->toPlainText(), QStringLiteral("Krzesło wytrzyma - spokojnie."));
        QVERIFY(view->reportLine()->isVisible());
        QVERIFY(view->reportLine()->text().contains(QStringLiteral("długie myślniki: 1")));
        const auto& ui = TalvoCore::Themes::BuiltinThemes::talvoNoc().ui;
        QCOMPARE(view->reportLine()->palette().color(QPalette::WindowText), ThemePalette::color(ui.success));
        QCOMPARE(view->tellsLine()->text(), QStringLiteral("Brzmi jak AI: długi myślnik —"));

        // A clean reply: "Tekst był czysty" in the muted colour.
        QTest::keyClicks(view->instructionField(), QStringLiteral("krotko"));
        view->writeButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!c->writer()->busy(), 30000);
        QCOMPARE(view->reportLine()->text(), QStringLiteral("Tekst był czysty"));
        QCOMPARE(view->reportLine()->palette().color(QPalette::WindowText), ThemePalette::color(ui.muted));
        QVERIFY(!view->tellsLine()->isVisible());

        // "Kopiuj" turns into "Skopiowano ✓".
        view->copyButton()->click();
        QCOMPARE(view->copyButton()->text(), QStringLiteral("Skopiowano ✓"));
        // The label goes back by itself after a while, so the test waits for it with no further
        // input.
        QTRY_COMPARE_WITH_TIMEOUT(view->copyButton()->text(), QStringLiteral("Kopiuj"), 30000);

        // "Przerwij": the busy row goes at once, no error line, the result stays.
        view->writeButton()->click();
        QVERIFY(view->busyRow()->isVisible());
        // Stopping before the process is up would leave nothing to receive the signal, so the test
        // waits for run 3 to start and only then presses the button.
        QTRY_VERIFY(fake.started(3));
        view->busyRow()->findChild<QPushButton*>(QStringLiteral("stopButton"))->click();
        QVERIFY(!view->busyRow()->isVisible());
        QTRY_VERIFY(fake.receivedTerm(3));
        // The end of a stopped process is noticed later, through the event loop. The pause gives a
        // wrongly reported error the chance to appear before the line is checked.
        QTest::qWait(50);
        QVERIFY(!view->errorLine()->isVisible());
        QCOMPARE(view->resultEditor()->toPlainText(), QStringLiteral("Czysto."));
    }

    void tabIsRemembered_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("tab");
        // Only the exact string "Czat" selects the chat. Different case, an unknown word, a number
        // or no value at all lead to the writer tab, so a damaged setting still opens a usable
        // window.
        QTest::newRow("Czat") << QVariant("Czat") << int(ClaudeTab::Czat);
        QTest::newRow("czat") << QVariant("czat") << int(ClaudeTab::Pisarz);
        QTest::newRow("other") << QVariant("Cokolwiek") << int(ClaudeTab::Pisarz);
        QTest::newRow("not a string") << QVariant(1) << int(ClaudeTab::Pisarz);
        QTest::newRow("none") << QVariant() << int(ClaudeTab::Pisarz);
    }

    void tabIsRemembered()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, tab);
        // Has to happen before the controller is built, which takes the tab from the settings. The
        // "none" row carries an invalid QVariant and stores nothing.
        if (stored.isValid()) SettingsStore::settings().setValue(Preferences::kClaudeTab, stored);
        FakeClaude fake;
        auto c = controller(fake);
        QCOMPARE(int(c->state()->tab()), tab);
        QCOMPARE(c->window()->tabSwitch()->current(), tab);
        // Asking for the tab already shown still writes it.
        SettingsStore::remove(Preferences::kClaudeTab);
        c->show(ClaudeTab(tab));
        QCOMPARE(SettingsStore::stringValue(Preferences::kClaudeTab), rawValue(ClaudeTab(tab)));
    }

    void switchingTabsKeepsBothAndSizeHasAMinimum()
    {
        FakeClaude fake;
        auto c = controller(fake);
        c->show(ClaudeTab::Pisarz);
        auto* stack = c->window()->findChild<QStackedWidget*>();
        QCOMPARE(stack->currentWidget(), c->window()->writerView());
        c->writer()->setInstruction(QStringLiteral("zostaje"));
        // The first button of the switch is the chat segment. Clicking it must update the stored
        // setting and the visible page together, and the writer's draft has to survive while its
        // page is hidden.
        c->window()->tabSwitch()->findChildren<QToolButton*>()[0]->click();
        QCOMPARE(SettingsStore::stringValue(Preferences::kClaudeTab), QStringLiteral("Czat"));
        QCOMPARE(stack->currentWidget(), c->window()->chatView());
        QCOMPARE(c->window()->writerView()->instructionField()->text(), QStringLiteral("zostaje"));
        // Qt bounds a resize by the widget's minimum size, so asking for 300 by 200 shows what the
        // window really enforces.
        c->window()->resize(300, 200);
        QVERIFY(c->window()->width() >= 760 && c->window()->height() >= 560);
    }

    void runFinishesWhileHidden()
    {
        FakeClaude fake;
        // The 300 ms delay keeps the run going while the window is closed below. Without it the
        // reply could arrive first and nothing would be tested.
        fake.setScript(QStringLiteral("sleep-ms 300\nstdout Gotowe w tle."));
        auto c = controller(fake);
        c->show(ClaudeTab::Pisarz);
        c->writer()->setInstruction(QStringLiteral("napisz"));
        c->window()->writerView()->writeButton()->click();
        QVERIFY(c->window()->close());
        QVERIFY(!c->window()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!c->writer()->busy(), 30000);
        c->show();
        QVERIFY(c->window()->isVisible());
        QCOMPARE(c->window()->writerView()->resultEditor()->toPlainText(), QStringLiteral("Gotowe w tle."));
        // The window's frame must be in the preferences after it has been closed, so that a later
        // opening can restore it.
        QVERIFY(!m_prefs->preferences().claudeWindowFrame().isEmpty());
    }

    // Escape closes the window as the close shortcut does: it only hides, so
    // a draft typed meanwhile and a reply still coming in are there again.
    void escapeClosesAndKeepsWhatClosingKeeps()
    {
        FakeClaude fake;
        fake.setScript(1, QStringLiteral("sleep-ms 300\nstdout Odpowiedź w tle."));
        auto c = controller(fake);
        c->show(ClaudeTab::Czat);
        QApplication::setActiveWindow(c->window());
        QVERIFY(QTest::qWaitForWindowActive(c->window()));
        ChatView* view = c->window()->chatView();
        QTest::keyClicks(view->input(), QStringLiteral("pytanie"));
        QTest::keyClick(view->input(), Qt::Key_Return);
        QVERIFY(c->chat()->busy());
        // Typed while the first question is still being answered. The final comparison with
        // "szkic" alone also shows that sending had emptied the field.
        QTest::keyClicks(view->input(), QStringLiteral("szkic"));
        QTest::keyClick(view->input(), Qt::Key_Escape);
        QVERIFY(!c->window()->isVisible());
        // Hiding must not cancel the run: the chat is still busy here, and the reply is collected
        // while the window is out of sight.
        QVERIFY(c->chat()->busy());
        QTRY_VERIFY_WITH_TIMEOUT(!c->chat()->busy(), 30000);
        c->show();
        QVERIFY(c->window()->isVisible());
        QCOMPARE(view->input()->toPlainText(), QStringLiteral("szkic"));
        QCOMPARE(int(view->bubbles().size()), 2);
        QTRY_VERIFY(view->bubbles()[1]->isBuilt());
        QCOMPARE(bubbleText(view->bubbles()[1]), QStringLiteral("Odpowiedź w tle."));
        // From the writer's field as well; Escape with a modifier is not the close key.
        c->show(ClaudeTab::Pisarz);
        QTest::keyClick(c->window()->writerView()->instructionField(), Qt::Key_Escape, Qt::ShiftModifier);
        QVERIFY(c->window()->isVisible());
        QTest::keyClick(c->window()->writerView()->instructionField(), Qt::Key_Escape);
        QVERIFY(!c->window()->isVisible());
    }

    void themeColours()
    {
        FakeClaude fake;
        auto c = controller(fake);
        TalvoCore::Themes::Theme theme = TalvoCore::Themes::BuiltinThemes::talvoDzien();
        c->setTheme(theme);
        QCOMPARE(c->window()->palette().color(QPalette::Window), ThemePalette::color(theme.ui.background));
        // Five hex digits are not a valid colour form, so the window must turn magenta. The theme
        // is otherwise intact, which shows that one bad entry is made visible and not silently
        // replaced.
        theme.ui.background = "#12345";
        c->setTheme(theme);
        QCOMPARE(c->window()->palette().color(QPalette::Window), QColor(255, 0, 255));
    }

    // A dark theme reaches the fields, buttons and labels, not only the background.
    void darkThemeReachesTheControls()
    {
        FakeClaude fake;
        auto c = controller(fake);
        const TalvoCore::Themes::Theme theme = TalvoCore::Themes::BuiltinThemes::talvoNoc();
        c->setTheme(theme);
        const QColor text = ThemePalette::color(theme.ui.text);
        ChatView* chat = c->window()->chatView();
        // Read before the window is first shown, so the colours must be in the palette as soon as
        // the theme is set and not only after a first paint.
        QCOMPARE(chat->modelPicker()->palette().color(QPalette::ButtonText), text);
        c->show(ClaudeTab::Pisarz);
        QVERIFY(QTest::qWaitForWindowExposed(c->window()));
        QCOMPARE(c->window()->writerView()->resultEditor()->palette().color(QPalette::Text), text);
        for (auto* input : chat->findChildren<QPlainTextEdit*>()) QCOMPARE(input->palette().color(QPalette::Text), text);
        for (auto* label : c->window()->findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue; // coloured when it gets a text
            // Labels may use other colours than the plain text colour, such as the muted one, so
            // only their lightness is tested. On the scale of 0 to 255 a value above 100 rules out
            // dark text left over from a light palette.
            QVERIFY2(label->palette().color(QPalette::WindowText).lightness() > 100, qPrintable(label->text()));
        }
    }

    // The chat header's "Model" label keeps a gap before its picker.
    void chatHeaderLabelIsApart()
    {
        FakeClaude fake;
        auto c = controller(fake);
        c->show(ClaudeTab::Czat);
        QVERIFY(QTest::qWaitForWindowExposed(c->window()));
        QComboBox* picker = c->window()->chatView()->modelPicker();
        QLabel* label = nullptr;
        for (auto* l : c->window()->chatView()->findChildren<QLabel*>())
            if (l->text() == QStringLiteral("Model")) label = l;
        QVERIFY(label);
        // QRect's right() is the last pixel inside the rectangle, not the one after it. A label
        // ending at 50 and a picker starting at 56 just pass, with the five pixels 51 to 55 free
        // between them.
        QVERIFY2(picker->geometry().left() - label->geometry().right() >= 6,
                 qPrintable(QStringLiteral("%1 %2").arg(label->geometry().right()).arg(picker->geometry().left())));
    }

    // The window's own keys fire there even while the main window holds the same keys.
    void windowShortcutsBeatTheMainWindow()
    {
        // The main window registers the same three key combinations with window scope and counts
        // how often they fire. The count must still be 0 at the end, after the keys have been
        // pressed in the other window.
        QMainWindow main;
        int mainFired = 0;
        for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
                                         QKeySequence(Qt::CTRL | Qt::Key_Return)}) {
            auto* action = new QAction(&main);
            action->setShortcut(keys);
            action->setShortcutContext(Qt::WindowShortcut);
            connect(action, &QAction::triggered, this, [&mainFired] { ++mainFired; });
            main.addAction(action);
        }
        main.show();

        FakeClaude fake;
        // Qt picks window-scoped shortcuts by the active window, so the test window is made active
        // after the main window has been shown.
        auto c = activeWriter(fake);
        QVERIFY(c);

        c->writer()->setResult(QStringLiteral("do skopiowania"));
        QTest::keyClick(c->window()->writerView()->materialEditor(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(c->writer()->copied());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("do skopiowania"));

        c->writer()->setInstruction(QStringLiteral("napisz"));
        QTest::keyClick(c->window()->writerView()->materialEditor(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(c->writer()->busy());
        QTRY_VERIFY_WITH_TIMEOUT(!c->writer()->busy(), 30000);

        c->show(ClaudeTab::Czat);
        ChatView* chat = c->window()->chatView();
        chat->input()->setFocus();
        QTest::keyClicks(chat->input(), QStringLiteral("hej"));
        QTest::keyClick(chat->input(), Qt::Key_Return, Qt::ControlModifier);
        // Only the question is there at this moment, since the reply arrives through the event
        // loop later. A count of 1 therefore shows that Ctrl+Return sent the message once.
        QCOMPARE(int(c->chat()->messages().size()), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!c->chat()->busy(), 30000);
        QTest::keyClick(chat->input(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(c->chat()->messages().empty());
        QCOMPARE(mainFired, 0);
    }

    // Ctrl+Return does what "Napisz" may do and no more, wherever the focus is;
    // plain Return in the instruction field keeps its own rule.
    void ctrlReturnFollowsTheWriteButton()
    {
        FakeClaude fake;
        auto c = activeWriter(fake);
        QVERIFY(c);
        WriterView* view = c->window()->writerView();
        QVERIFY(!view->writeButton()->isEnabled());
        // Two fields with two keys each, the main Return and the keypad's Enter, make four presses
        // that must start nothing. Plain Return in the empty instruction field is different and
        // does start a run, as writerRunsReportsAndStops shows.
        for (QWidget* target : {static_cast<QWidget*>(view->instructionField()), static_cast<QWidget*>(view->materialEditor())}) {
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Return, Qt::ControlModifier);
            QTest::keyClick(target, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        }
        // A process started by mistake would not be counted at once, so the test waits before it
        // reads the call count.
        QTest::qWait(100);
        QVERIFY(!c->writer()->busy());
        QCOMPARE(fake.callCount(), 0);

        view->instructionField()->setFocus();
        QTest::keyClicks(view->instructionField(), QStringLiteral("napisz"));
        QVERIFY(view->writeButton()->isEnabled());
        QTest::keyClick(view->instructionField(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(c->writer()->busy());
        QTRY_VERIFY_WITH_TIMEOUT(!c->writer()->busy(), 30000);
        // Exactly one call: the instruction field has its own handling of Return besides the
        // window's shortcut, and one key press must not set off both.
        QCOMPARE(fake.callCount(), 1);
    }

    // Every control of both tabs is readable in every built-in theme: when the
    // window opens in it and after switching to it while the window is open.
    void controlsAreReadableInEveryTheme()
    {
        const auto& themes = TalvoCore::Themes::BuiltinThemes::all();
        QVERIFY(themes.size() >= 9);
        FakeClaude fake;
        // Shows both tabs of one window and measures the controls drawn there. A failed QVERIFY
        // returns from this lambda only, so the loops below go on and a single run can report
        // problems in several themes.
        auto check = [&](ClaudeWindowController& c, const QString& when, bool isDark) {
            for (ClaudeTab tab : kClaudeTabs) {
                c.show(tab);
                QVERIFY(QTest::qWaitForWindowExposed(c.window()));
                QWidget* shown = tab == ClaudeTab::Czat ? static_cast<QWidget*>(c.window()->chatView()) : c.window()->writerView();
                QList<QWidget*> controls;
                for (auto* w : shown->findChildren<QWidget*>()) {
                    const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w)
                                         || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QLabel*>(w);
                    // Hidden and disabled controls are skipped, so the window has to be filled
                    // with text before the check. Otherwise its buttons would be disabled and
                    // would escape the measurement.
                    if (control && w->isVisible() && w->isEnabled() && w->width() > 8) controls << w;
                }
                // A lower limit on the number of controls keeps the test from passing because the
                // filter let nothing through. Removing a control from a tab may mean lowering its
                // limit.
                QVERIFY(controls.size() >= (tab == ClaudeTab::Czat ? 4 : 14));
                for (auto* w : controls) {
                    const Drawn seen = drawn(w);
                    const QString what = QStringLiteral("%1, %2: %3 \"%4\" %5 on %6").arg(when, rawValue(tab),
                        QString::fromLatin1(w->metaObject()->className()), w->property("text").toString())
                        .arg(seen.contrast, 0, 'f', 2).arg(seen.background.name());
                    // The value is the contrast between the drawn text and its background, where 1
                    // is no difference. The message names the theme, tab, class, text and both
                    // measured values, since a failure cannot be located from the ratio alone.
                    QVERIFY2(seen.contrast >= 3, qPrintable(what));
                    if (qobject_cast<AccentButton*>(w)) {
                        // "Wyślij" and "Napisz" are filled with the accent.
                        QVERIFY2(seen.background == w->palette().color(QPalette::Highlight), qPrintable(what));
                        // An accent fill may be light or dark in any theme, so these buttons skip
                        // the brightness check that follows.
                        continue;
                    }
                    // No light field or button left behind in a dark theme, and no dark one in a light theme.
                    QVERIFY2((luminance(seen.background) < 0.2) == isDark, qPrintable(what));
                }
            }
        };
        // Gives the writer a material, an instruction and a result, and the chat a draft, so that
        // the buttons which depend on them are enabled. No run is started, so the busy rows stay
        // out of the measurement.
        auto fill = [](ClaudeWindowController& c) {
            c.writer()->setMaterial(QStringLiteral("Materiał klienta"));
            c.writer()->setInstruction(QStringLiteral("Odpisz krótko"));
            c.writer()->setResult(QStringLiteral("Gotowa odpowiedź"));
            c.chat()->setInput(QStringLiteral("pytanie"));
        };
        for (const auto& theme : themes) {
            // Built directly, because the helper fixes the theme. Here a new window starts in each
            // theme, while the second loop keeps one window open and switches it, which catches
            // colours set only at construction.
            ClaudeWindowController opened(theme, fake.environmentSource(), m_prefs->preferences());
            fill(opened);
            check(opened, QStringLiteral("opened in ") + QString::fromStdString(theme.name), theme.isDark);
        }
        auto c = controller(fake);
        fill(*c);
        for (const auto& theme : themes) {
            c->setTheme(theme);
            check(*c, QStringLiteral("switched to ") + QString::fromStdString(theme.name), theme.isDark);
        }
    }

    // The lines about the last run appear without moving the editors or the footer.
    void writerLinesDoNotMoveTheLayout()
    {
        FakeClaude fake;
        // The first run makes the report and the line about the long dash appear, the second one
        // fails and brings up the error line. Together they bring out the three lines whose
        // appearance must not shift anything.
        fake.setScript(1, QStringLiteral("stdout Krzesło wytrzyma — spokojnie."));
        fake.setScript(2, QStringLiteral("stderr awaria\nexit 1"));
        auto c = controller(fake);
        c->show(ClaudeTab::Pisarz);
        QVERIFY(QTest::qWaitForWindowExposed(c->window()));
        WriterView* view = c->window()->writerView();
        auto places = [view] {
            return QList<QRect>{view->materialEditor()->geometry(), view->resultEditor()->geometry(),
                                view->cleanButton()->geometry(), view->writeButton()->geometry()};
        };
        const QList<QRect> before = places();
        c->writer()->setInstruction(QStringLiteral("napisz"));
        for (int run = 1; run <= 2; ++run) {
            view->writeButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(!c->writer()->busy(), 30000);
            // Layout changes are carried out through posted events. They are processed first, so
            // that a shift would already show in the geometries compared next.
            QApplication::processEvents();
            QCOMPARE(places(), before);
        }
        // The three lines are visible at once after the failed second run, so a failure adds its
        // error without taking away the report on the earlier reply. This also proves that the
        // comparisons above were made with the lines showing.
        QVERIFY(view->errorLine()->isVisible() && view->reportLine()->isVisible() && view->tellsLine()->isVisible());
    }

    // At the window's smallest size no text of either tab is cut.
    void nothingIsCutAtTheMinimumSize()
    {
        FakeClaude fake;
        auto c = controller(fake);
        c->writer()->setResult(QStringLiteral("wynik"));
        c->chat()->setInput(QStringLiteral("pytanie"));
        for (ClaudeTab tab : kClaudeTabs) {
            c->show(tab);
            c->window()->resize(c->window()->minimumSize());
            QVERIFY(QTest::qWaitForWindowExposed(c->window()));
            QApplication::processEvents();
            QCOMPARE(c->window()->size(), QSize(760, 560));
            for (auto* label : c->window()->findChildren<QLabel*>()) {
                if (!label->isVisible() || label->text().isEmpty()) continue;
                // A wrapping label is cut when it is too low for its width, a single-line label
                // when it is narrower than its text needs. So the first is checked by height and
                // the second by width.
                if (label->wordWrap())
                    QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
                else
                    QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
            }
            for (auto* button : c->window()->findChildren<QPushButton*>())
                if (button->isVisible()) QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
        }
    }

    // Without a saved frame the window opens centred on the main window's screen; a saved frame wins.
    void firstOpeningIsCentred()
    {
        QMainWindow main;
        main.show();
        QApplication::setActiveWindow(&main);
        FakeClaude fake;
        {
            // The inner block ends the first controller's life before the second one is made, so
            // the second can learn the position only from the preferences.
            auto c = controller(fake);
            c->window()->resize(760, 560);
            c->show();
            QVERIFY(QTest::qWaitForWindowExposed(c->window()));
            const QRect area = main.screen()->availableGeometry();
            const QPoint centre = c->window()->frameGeometry().center();
            // The distance is the sum of the horizontal and vertical offsets: 3 and 3 still pass,
            // 4 and 3 do not. The small allowance absorbs rounding when sizes are halved.
            QVERIFY2((centre - area.center()).manhattanLength() <= 6,
                     qPrintable(QStringLiteral("%1,%2 in %3x%4").arg(centre.x()).arg(centre.y()).arg(area.width()).arg(area.height())));
            // A spot near the corner is clearly not the centre, so the second opening can tell a
            // restored position from a fresh centring.
            c->window()->move(area.topLeft() + QPoint(5, 7));
            c->window()->close();
        }
        auto again = controller(fake);
        again->show();
        QVERIFY(QTest::qWaitForWindowExposed(again->window()));
        // Where it was left (give or take the frame), not centred again.
        QCOMPARE(again->window()->pos().x(), main.screen()->availableGeometry().left() + 5);
        QVERIFY(again->window()->pos().y() < main.screen()->availableGeometry().top() + 40);
    }

    void noTwoEnabledActionsShareAKey()
    {
        FakeClaude fake;
        auto c = controller(fake);
        c->writer()->setResult(QStringLiteral("r"));
        c->writer()->setInstruction(QStringLiteral("i"));
        c->chat()->setInput(QStringLiteral("x"));
        for (ClaudeTab tab : kClaudeTabs) {
            c->show(tab);
            // Starts empty for each tab, since both tabs may use the same key as long as only the
            // shown tab's actions are enabled. Ctrl+Return is such a key.
            QMap<QString, QString> seen;
            int enabled = 0;
            for (auto* action : c->window()->findChildren<QAction*>()) {
                if (!action->isEnabled()) continue;
                // Counts key combinations, not actions: an action with two shortcuts adds two, and
                // both must be unused so far. On a clash the message names the two actions
                // involved.
                for (const auto& keys : action->shortcuts()) {
                    const QString key = keys.toString();
                    QVERIFY2(!seen.contains(key), qPrintable(key + ": " + seen.value(key) + " / " + action->text()));
                    seen.insert(key, action->text());
                    ++enabled;
                }
            }
            // Plain QShortcut objects compete for keys with the actions, and Qt triggers neither
            // when a key is ambiguous. An enabled one must therefore not repeat a key collected
            // above.
            for (auto* shortcut : c->window()->findChildren<QShortcut*>())
                QVERIFY2(!shortcut->isEnabled() || !seen.contains(shortcut->key().toString()), qPrintable(shortcut->key().toString()));
            // The shown tab's keys only: "Nowa rozmowa" waits for a first message.
            QCOMPARE(enabled, tab == ClaudeTab::Czat ? 1 : 2);
        }
    }
};

// Creates the QApplication and runs the test class. Because the class with Q_OBJECT is defined in
// a source file and not in a header, moc's output has to be included after it, or the meta-object
// code would be missing at link time.
QTEST_MAIN(ClaudeWindowTest)
#include "ClaudeWindowTest.moc"
