/*
 * Drives the chat and writer window through real widgets, with scripted replies standing in for
 * the `claude` program. A typical test builds a FakeClaude, sets its scripts by call number
 * starting at 1, builds a controller on it, shows a tab and sends key presses or clicks. It then
 * checks the models, the widgets and what the fake received. Two tests skip the controller and
 * work on a bubble or a writer view directly. Preferences are shared by the whole run and emptied
 * before each test, so a stored tab or window frame comes from the test that reads it.
 */
#include "ClaudeWindow/ChatBubble.h"
#include "App/ThemePalette.h"
#include "ClaudeWindow/ChatInput.h"
#include "ClaudeWindow/ChatView.h"
#include "ClaudeWindow/ClaudeWindowController.h"
#include "ClaudeWindow/ClaudeWindowState.h"
#include "ClaudeWindow/ClaudeWindowView.h"
#include "ClaudeWindow/WriterView.h"
#include "Settings/ClaudeWindowPrefs.h"
#include "Settings/SettingsStore.h"
#include "Support/FakeClaude.h"
#include "Support/TemporaryPrefs.h"
#include "Widgets/AutoHeightTextView.h"
#include "Widgets/SegmentedControl.h"

#include "Themes/BuiltinThemes.h"
#include "Writer/WriterPrompt.h"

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
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

#include <csignal>
#include <memory>

namespace WP = TalvoCore::Writer::WriterPrompt;

namespace {

// Finds a descendant tool button by object name and gives null when there is none, which the tests
// use to assert that a button is absent.
QToolButton* button(QWidget* in, const char* name) { return in->findChild<QToolButton*>(QString::fromLatin1(name)); }

// Joins the plain text of the bubble's text views with '|', so the result shows both the content
// and where the message was split. Prose, a code block and prose again give "Tekst|kod()|Koniec".
QString bubbleText(ChatBubble* bubble)
{
    QStringList parts;
    for (auto* view : bubble->findChildren<AutoHeightTextView*>()) parts << view->toPlainText();
    return parts.join(QLatin1Char('|'));
}

} // namespace

// The private slots are the test functions. Qt Test runs initTestCase once, init before every test
// function and data row, and feeds a test from the slot of the same name ending in _data.
class ClaudeWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryPrefs> m_prefs;

    // Callers declare the fake before the controller, so the controller is destroyed first and the
    // fake is still there while it shuts down.
    std::unique_ptr<ClaudeWindowController> controller(const FakeClaude& fake)
    {
        return std::make_unique<ClaudeWindowController>(TalvoCore::Themes::BuiltinThemes::talvoNoc(), fake.environmentSource());
    }

private slots:
    void initTestCase()
    {
        // Writing to a child that has already exited raises SIGPIPE, whose default action would
        // end the whole test program.
        std::signal(SIGPIPE, SIG_IGN);
        m_prefs = std::make_unique<TemporaryPrefs>();
    }
    // Without this a tab or frame saved by one test would decide how the next test's window
    // starts.
    void init() { m_prefs->clear(); }

    void chatBubblesCopyAndEscape()
    {
        FakeClaude fake;
        // The doubled backslash keeps "\n" as two characters inside one script line, and the fake
        // turns it into a line break of the reply. A real newline, as in the next script,
        // separates script commands.
        fake.setScript(1, QStringLiteral("stdout Tekst <b>x</b>\\n```python\\nkod()\\n```\\nKoniec"));
        fake.setScript(2, QStringLiteral("stderr awaria\nexit 1"));
        auto c = controller(fake);
        c->show(ClaudeTab::czat);
        ChatView* view = c->window()->chatView();
        // With no messages there is nothing to clear, and with an empty input there is nothing to
        // send.
        QVERIFY(!view->newButton()->isEnabled());
        QVERIFY(!view->sendButton()->isEnabled());

        QTest::keyClicks(view->input(), QStringLiteral("pytanie"));
        QVERIFY(view->sendButton()->isEnabled());
        QTest::keyClick(view->input(), Qt::Key_Return);
        // Key events are delivered synchronously, so the busy state must be set before keyClick
        // returns. The reply can only arrive once the event loop runs in the wait below.
        QVERIFY(c->chat()->busy());
        QVERIFY(view->busyRow()->isVisible());
        QVERIFY(!view->sendButton()->isEnabled());
        QVERIFY(view->newButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!c->chat()->busy(), 30000);
        QVERIFY(!view->busyRow()->isVisible());
        QCOMPARE(int(view->bubbles().size()), 2);

        ChatBubble* user = view->bubbles()[0];
        ChatBubble* reply = view->bubbles()[1];
        // A bubble can be in the list before its contents exist, so wait for them before looking
        // up child buttons and text views.
        QTRY_VERIFY(reply->isBuilt());
        QVERIFY(!button(user, "copyReply"));
        // The <b> tags have to survive as text. Had the view read them as HTML, toPlainText would
        // return only "x".
        QCOMPARE(bubbleText(reply), QStringLiteral("Tekst <b>x</b>|kod()|Koniec"));
        // Copying the code gives the block without its fence, while copying the reply gives the
        // Markdown source with the fence and language name.
        button(reply, "copyCode")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kod()"));
        button(reply, "copyReply")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Tekst <b>x</b>\n```python\nkod()\n```\nKoniec"));

        // Shift+Return is a new line, not a send.
        QTest::keyClicks(view->input(), QStringLiteral("a"));
        QTest::keyClick(view->input(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(view->input(), QStringLiteral("b"));
        // Checked on the model, which shows that the line break got there and that Shift+Return
        // did not send and empty the input.
        QCOMPARE(c->chat()->input(), QStringLiteral("a\nb"));
        view->sendButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!c->chat()->busy(), 30000);
        // The second call receives exactly the new message, with no earlier conversation added to
        // it.
        QCOMPARE(fake.input(2), QByteArray("a\nb"));
        // Index 3 because the bubbles are question, reply, question, error.
        ChatBubble* error = view->bubbles()[3];
        QVERIFY(!button(error, "copyReply"));
        // findChild without a name returns the first label found, so the caption must stay the
        // first QLabel in the error bubble.
        auto* caption = error->findChild<QLabel*>();
        QCOMPARE(caption->text(), QStringLiteral("Błąd"));
        QCOMPARE(caption->palette().color(QPalette::WindowText),
                 ThemePalette::color(TalvoCore::Themes::BuiltinThemes::talvoNoc().ui.error));

        // Starting over empties the list and disables the button again, back to the state checked
        // at the top of the test.
        view->newButton()->click();
        QVERIFY(view->bubbles().empty());
        QVERIFY(!view->newButton()->isEnabled());
    }

    // A colour that cannot be parsed shows as magenta instead of passing unnoticed.
    void brokenCardPaintsMagenta()
    {
        TalvoCore::Themes::UIPalette ui = TalvoCore::Themes::BuiltinThemes::talvoNoc().ui;
        ui.card = "nie-kolor";
        // The bubble gets a pointer to the palette, so `ui` is declared first and must outlive it.
        ChatBubble bubble({QUuid::createUuid(), ChatModel::Message::Role::claude, QStringLiteral("x")}, &ui);
        bubble.resize(200, 80);
        const QImage image = bubble.grab().toImage();
        // The point lies near the left edge at half of the 80 pixel height, where the card colour
        // shows without text or a rounded corner.
        QCOMPARE(image.pixelColor(3, 40), QColor(255, 0, 255));
        ui.card = "#102030";
        // Only the palette changed between the two grabs, so the bubble must look its colour up at
        // each paint and not keep it from construction.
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
        QTest::newRow("all empty") << false << "" << "" << "" << QList<bool>{false, false, false, false, true, false};
        QTest::newRow("material only") << false << "m" << "" << "" << QList<bool>{true, false, false, false, true, false};
        // Two spaces are enough to enable writing, so the fields are tested for being empty and
        // are not trimmed first.
        QTest::newRow("spaces count") << false << "" << "  " << "" << QList<bool>{true, false, false, false, true, false};
        QTest::newRow("with result") << false << "" << "i" << "r" << QList<bool>{true, true, true, true, true, false};
        // During a run the old result can still be copied and cleaned, but not edited, and no new
        // run can start.
        QTest::newRow("busy") << true << "m" << "i" << "r" << QList<bool>{false, false, true, true, false, true};
    }

    void writerEnabling()
    {
        QFETCH(bool, busy);
        QFETCH(QString, material);
        QFETCH(QString, instruction);
        QFETCH(QString, result);
        QFETCH(QList<bool>, expected);
        WriterModel model;
        // The view is built on an empty model and the values come afterwards, so the test covers
        // the view following changes and not only its first state.
        WriterView view(&model);
        // isVisible is false for a child of a hidden window, so without this the busy row would
        // never count as visible.
        view.show();
        model.setMaterial(material);
        model.setInstruction(instruction);
        model.setResult(result);
        model.setBusy(busy);
        const QList<bool> got{view.writeButton()->isEnabled(), view.humanizeButton()->isEnabled(),
                              view.copyButton()->isEnabled(),  view.cleanButton()->isEnabled(),
                              view.resultEditor()->isEnabled(), view.busyRow()->isVisible()};
        QCOMPARE(got, expected);
        // The keyboard actions must agree with their buttons, or a shortcut could start what the
        // greyed-out button refuses.
        QCOMPARE(view.writeAction()->isEnabled(), expected[0]);
        QCOMPARE(view.copyAction()->isEnabled(), expected[2]);
        // The instruction field stays open for typing in every row, the busy one included.
        QCOMPARE(view.instructionField()->isEnabled(), true);
    }

    void writerRunsReportsAndStops()
    {
        FakeClaude fake;
        fake.setScript(1, QStringLiteral("stdout Krzesło wytrzyma — spokojnie."));
        fake.setScript(2, QStringLiteral("stdout Czysto."));
        // The third call keeps running until it gets a terminate signal, so the stop button has a
        // live process to end.
        fake.setScript(3, QStringLiteral("wait-term"));
        auto c = controller(fake);
        c->show(ClaudeTab::pisarz);
        WriterView* view = c->window()->writerView();

        // Return in the empty instruction field runs even though "Napisz" is disabled.
        QVERIFY(!view->writeButton()->isEnabled());
        QTest::keyClick(view->instructionField(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!c->writer()->busy(), 30000);
        // Even with both fields empty the full prompt is sent, built by the same function that the
        // test calls here.
        QCOMPARE(fake.input(1), QByteArray::fromStdString(WP::request("", "")));
        // The long dash of the reply arrives in the editor as a plain hyphen. The report line
        // counts that one replacement and the line below it still names the dash.
        QCOMPARE(view->resultEditor()->toPlainText(), QStringLiteral("Krzesło wytrzyma - spokojnie."));
        QVERIFY(view->reportLine()->isVisible());
        QVERIFY(view->reportLine()->text().contains(QStringLiteral("długie myślniki: 1")));
        // Binding a reference to the member is valid whether talvoNoc returns a reference or a
        // value, since a temporary's lifetime would be extended to that of the reference.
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
        // The label goes back by itself after a while, so this polls for it instead of relying on
        // a fixed delay.
        QTRY_COMPARE_WITH_TIMEOUT(view->copyButton()->text(), QStringLiteral("Kopiuj"), 30000);

        // "Przerwij": the busy row goes at once, no error line, the result stays.
        view->writeButton()->click();
        QVERIFY(view->busyRow()->isVisible());
        // Stopping before the child is up would not show that a running process gets the signal.
        QTRY_VERIFY(fake.started(3));
        view->busyRow()->findChild<QPushButton*>(QStringLiteral("stopButton"))->click();
        // No waiting here: the row must vanish within the click, before the process has ended.
        QVERIFY(!view->busyRow()->isVisible());
        QTRY_VERIFY(fake.receivedTerm(3));
        // Lets the event loop handle the end of the stopped process. Without the pause an error
        // line that appears late would be missed by the next check.
        QTest::qWait(50);
        QVERIFY(!view->errorLine()->isVisible());
        // This is the second call's text, so an interrupted run must not empty or replace the
        // result.
        QCOMPARE(view->resultEditor()->toPlainText(), QStringLiteral("Czysto."));
    }

    // Only the exact spelling "Czat" selects the chat. Other case, unknown text, a number or no
    // value at all fall back to the writer tab.
    void tabIsRemembered_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("tab");
        QTest::newRow("Czat") << QVariant("Czat") << int(ClaudeTab::czat);
        QTest::newRow("czat") << QVariant("czat") << int(ClaudeTab::pisarz);
        QTest::newRow("other") << QVariant("Cokolwiek") << int(ClaudeTab::pisarz);
        QTest::newRow("not a string") << QVariant(1) << int(ClaudeTab::pisarz);
        QTest::newRow("none") << QVariant() << int(ClaudeTab::pisarz);
    }

    void tabIsRemembered()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, tab);
        // Has to happen before the controller is built, because the tab is checked below without
        // any call to show. An invalid QVariant means the key stays absent.
        if (stored.isValid()) SettingsStore::settings().setValue(ClaudeWindowPrefs::kTab, stored);
        FakeClaude fake;
        auto c = controller(fake);
        QCOMPARE(int(c->state()->tab()), tab);
        // The switch's segment index is compared with the enum value, so the segments must keep
        // the order of ClaudeTab.
        QCOMPARE(c->window()->tabSwitch()->current(), tab);
        // Asking for the tab already shown still writes it.
        SettingsStore::remove(ClaudeWindowPrefs::kTab);
        c->show(ClaudeTab(tab));
        QCOMPARE(SettingsStore::stringValue(ClaudeWindowPrefs::kTab), rawValue(ClaudeTab(tab)));
    }

    void switchingTabsKeepsBothAndSizeHasAMinimum()
    {
        FakeClaude fake;
        auto c = controller(fake);
        c->show(ClaudeTab::pisarz);
        auto* stack = c->window()->findChild<QStackedWidget*>();
        QCOMPARE(stack->currentWidget(), c->window()->writerView());
        // Set on the model before switching away. Finding it in the field afterwards shows that
        // the hidden view was kept and not rebuilt empty.
        c->writer()->setInstruction(QStringLiteral("zostaje"));
        c->window()->tabSwitch()->findChildren<QToolButton*>()[0]->click();
        QCOMPARE(SettingsStore::stringValue(ClaudeWindowPrefs::kTab), QStringLiteral("Czat"));
        QCOMPARE(stack->currentWidget(), c->window()->chatView());
        QCOMPARE(c->window()->writerView()->instructionField()->text(), QStringLiteral("zostaje"));
        // Both sizes lie below the minimum, so the window has to stop at 760 by 560.
        c->window()->resize(300, 200);
        QVERIFY(c->window()->width() >= 760 && c->window()->height() >= 560);
    }

    void runFinishesWhileHidden()
    {
        FakeClaude fake;
        // The delay leaves time to close the window while the run is still going, so that the
        // reply arrives while it is hidden.
        fake.setScript(QStringLiteral("sleep-ms 300\nstdout Gotowe w tle."));
        auto c = controller(fake);
        c->show(ClaudeTab::pisarz);
        c->writer()->setInstruction(QStringLiteral("napisz"));
        c->window()->writerView()->writeButton()->click();
        // Closing only hides the window here: the same object is asked for its visibility and
        // shown again below, and the run goes on.
        QVERIFY(c->window()->close());
        QVERIFY(!c->window()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!c->writer()->busy(), 30000);
        c->show();
        QVERIFY(c->window()->isVisible());
        QCOMPARE(c->window()->writerView()->resultEditor()->toPlainText(), QStringLiteral("Gotowe w tle."));
        // Preferences started empty, so a saved frame must come from this test's own window.
        QVERIFY(!ClaudeWindowPrefs::frame().isEmpty());
    }

    void themeColours()
    {
        FakeClaude fake;
        auto c = controller(fake);
        TalvoCore::Themes::Theme theme = TalvoCore::Themes::BuiltinThemes::talvoDzien();
        c->setTheme(theme);
        QCOMPARE(c->window()->palette().color(QPalette::Window), ThemePalette::color(theme.ui.background));
        // Five hex digits are no valid colour form, so the window background must turn magenta
        // too.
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
        QCOMPARE(chat->modelPicker()->palette().color(QPalette::ButtonText), text);
        c->show(ClaudeTab::pisarz);
        QVERIFY(QTest::qWaitForWindowExposed(c->window()));
        QCOMPARE(c->window()->writerView()->resultEditor()->palette().color(QPalette::Text), text);
        // Searches by type instead of naming the input, so a plain text field added to the chat
        // later is covered too.
        for (auto* input : chat->findChildren<QPlainTextEdit*>()) QCOMPARE(input->palette().color(QPalette::Text), text);
        for (auto* label : c->window()->findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue; // coloured when it gets a text
            // Lightness runs from 0 to 255. The threshold accepts every light text colour, muted
            // or error ones too, and rejects the near-black default that a missed label would
            // keep.
            QVERIFY2(label->palette().color(QPalette::WindowText).lightness() > 100, qPrintable(label->text()));
        }
    }

    // The chat header's "Model" label keeps a gap before its picker.
    void chatHeaderLabelIsApart()
    {
        FakeClaude fake;
        auto c = controller(fake);
        c->show(ClaudeTab::czat);
        // Geometry is only meaningful once the layout has run, which showing the window brings
        // about.
        QVERIFY(QTest::qWaitForWindowExposed(c->window()));
        QComboBox* picker = c->window()->chatView()->modelPicker();
        QLabel* label = nullptr;
        for (auto* l : c->window()->chatView()->findChildren<QLabel*>())
            if (l->text() == QStringLiteral("Model")) label = l;
        QVERIFY(label);
        // right() is the last pixel inside the label, so a difference of 6 leaves 5 clear pixels:
        // right 46 and left 52 leave 47 to 51. Both positions are relative to the parent, so label
        // and picker must share one.
        QVERIFY2(picker->geometry().left() - label->geometry().right() >= 6,
                 qPrintable(QStringLiteral("%1 %2").arg(label->geometry().right()).arg(picker->geometry().left())));
    }

    // The window's own keys fire there even while the main window holds the same keys.
    void windowShortcutsBeatTheMainWindow()
    {
        // Stands in for the application's main window and holds the same three key combinations,
        // counting each time one of them fires.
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
        fake.setScript(QStringLiteral("stdout odp"));
        auto c = controller(fake);
        c->show(ClaudeTab::pisarz);
        // Window shortcuts are matched against the active window, so the test must not go on until
        // this one is active.
        QApplication::setActiveWindow(c->window());
        QVERIFY(QTest::qWaitForWindowActive(c->window()));

        c->writer()->setResult(QStringLiteral("do skopiowania"));
        // Sent to a text editor on purpose, since that is where the focus usually is and the
        // editor sees the keys as well.
        QTest::keyClick(c->window()->writerView()->materialEditor(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(c->writer()->copied());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("do skopiowania"));

        c->writer()->setInstruction(QStringLiteral("napisz"));
        QTest::keyClick(c->window()->writerView()->materialEditor(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(c->writer()->busy());
        QTRY_VERIFY_WITH_TIMEOUT(!c->writer()->busy(), 30000);

        c->show(ClaudeTab::czat);
        ChatView* chat = c->window()->chatView();
        chat->input()->setFocus();
        QTest::keyClicks(chat->input(), QStringLiteral("hej"));
        QTest::keyClick(chat->input(), Qt::Key_Return, Qt::ControlModifier);
        // Exactly one message: Ctrl+Return must not send twice through both the input field and
        // the shortcut. The reply is not there yet.
        QCOMPARE(int(c->chat()->messages().size()), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!c->chat()->busy(), 30000);
        QTest::keyClick(chat->input(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(c->chat()->messages().empty());
        QCOMPARE(mainFired, 0);
    }

    // Qt treats a key shared by two enabled shortcuts as ambiguous and triggers neither, so the
    // tabs may reuse a key only while the other tab's action is disabled.
    void noTwoEnabledActionsShareAKey()
    {
        FakeClaude fake;
        auto c = controller(fake);
        // Fills both models first, so that the write, copy and send actions have what they need
        // and a clash cannot hide behind a disabled action.
        c->writer()->setResult(QStringLiteral("r"));
        c->writer()->setInstruction(QStringLiteral("i"));
        c->chat()->setInput(QStringLiteral("x"));
        for (ClaudeTab tab : kClaudeTabs) {
            c->show(tab);
            QMap<QString, QString> seen;
            int enabled = 0;
            for (auto* action : c->window()->findChildren<QAction*>()) {
                if (!action->isEnabled()) continue;
                for (const auto& keys : action->shortcuts()) {
                    const QString key = keys.toString();
                    QVERIFY2(!seen.contains(key), qPrintable(key + ": " + seen.value(key) + " / " + action->text()));
                    seen.insert(key, action->text());
                    // Counts key combinations and not actions, so an action with two shortcuts
                    // would count twice.
                    ++enabled;
                }
            }
            // QShortcut objects are not actions and are missed by the loop above, so they are
            // compared with the collected keys separately.
            for (auto* shortcut : c->window()->findChildren<QShortcut*>())
                QVERIFY2(!shortcut->isEnabled() || !seen.contains(shortcut->key().toString()), qPrintable(shortcut->key().toString()));
            // The shown tab's keys only: "Nowa rozmowa" waits for a first message.
            QCOMPARE(enabled, tab == ClaudeTab::czat ? 1 : 2);
        }
    }
};

// Creates the QApplication and runs the slots. The moc file has to be included below because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(ClaudeWindowTest)
#include "ClaudeWindowTest.moc"
