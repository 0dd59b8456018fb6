// The long-message composer: its counter and keys, and the command that
// opens it, pastes into a real shell through the terminal's input path and
// keeps a cancelled draft.

#include "TalvoServices/Commands.h"
#include "TalvoViews/Panes/PaneAreaView.h"
#include "Support/ScriptedPanes.h"
#include "Support/ScriptedShell.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/Panes/ComposeView.h"
#include "TalvoViews/Panes/TerminalPaneView.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "Support/MainWindowFixture.h"
#include "TalvoTerminal/TalvoTerminalView.h"
#include "TalvoCore/Terminal/TerminalText.h"
#include "TalvoCore/Themes/BuiltinThemes.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using TalvoCore::Support::Uuid;

namespace {

/// The composer opened by the command, found in the window's sheet.
ComposeView* composerTestOpenSheet(MainWindowFixture& fixture)
{
    // Gives null when the command opened no sheet. The sheet owns the view, so each opening needs
    // a new call and the old pointer must not be kept.
    fixture.commands.panes().compose();
    auto* dialog = fixture.window.findChild<QDialog*>();
    return dialog ? dialog->findChild<ComposeView*>() : nullptr;
}

} // namespace

class ComposerTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void counter_data();
    void counter();
    void keysReportTheirActions();
    void sendTakesTheThemeAccent();
    void fontSizeZeroIsThirteen();
    void draftKeptOnCancelAndClearedOnSend();
    void textReachesAShellByteForByte_data();
    void textReachesAShellByteForByte();

private:
    // Shared by the tests and built with the test object, before the first init() chooses a
    // settings file.
    Preferences m_preferences;
    std::unique_ptr<QTemporaryDir> m_folder;
};

// Each test and each data row gets a new settings file and home folder, so a font size written by
// one test does not reach the next.
void ComposerTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
    QDir().mkpath(m_folder->filePath(QStringLiteral("home")));
    TalvoCore::Support::setHomeFolder(m_folder->filePath(QStringLiteral("home")).toStdString());
}

void ComposerTest::cleanup()
{
    TalvoCore::Support::setHomeFolder(std::nullopt);
    SettingsStore::useFile(QString());
}

void ComposerTest::counter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << QString() << "0 linii · 0 znaków";
    // A break at the end counts as a character but does not start another line: one line and two
    // characters. With b after it there are two lines and three characters.
    QTest::newRow("a and a break") << "a\n" << "1 linii · 2 znaków";
    QTest::newRow("two lines") << "a\nb" << "2 linii · 3 znaków";
    QTest::newRow("CR LF is one") << "\r\n" << "1 linii · 1 znaków";
    // Four emoji held together by three joiners take 11 UTF-16 units in the QString, yet count as
    // one. The counter goes by what a reader sees as a character, not by the string's size.
    QTest::newRow("family emoji") << QString::fromUtf8("👨\u200d👩\u200d👧\u200d👦") << "1 linii · 1 znaków";
    // Six letters, although the same word takes 10 bytes in UTF-8.
    QTest::newRow("accents") << QString::fromUtf8("zażółć") << "1 linii · 6 znaków";
}

void ComposerTest::counter()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(ComposeView::counterText(text), shown);
}

// The sheet gets the theme from its window after the view is made: the send
// button follows it instead of keeping the default blue.
void ComposerTest::sendTakesTheThemeAccent()
{
    QWidget window;
    auto* view = new ComposeView(QString(), QStringLiteral("x"), m_preferences, &window);
    window.resize(640, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Two themes in a row show that the button follows each change of palette and not just the
    // first one.
    for (const auto& theme : {TalvoCore::Themes::BuiltinThemes::talvoNoc(), TalvoCore::Themes::BuiltinThemes::talvoDzien()}) {
        window.setPalette(ThemePalette::palette(theme));
        auto* send = view->findChild<QPushButton*>(QStringLiteral("composeSend"));
        QVERIFY(send);
        const QColor accent = ThemePalette::color(theme.ui.accent);
        // Samples the painted button near its left edge at half height, where the fill shows
        // beside the label. The wait gives the palette change time to reach the button's painting.
        QTRY_COMPARE(send->grab().toImage().pixelColor(5, send->height() / 2), accent);
    }
}

void ComposerTest::keysReportTheirActions()
{
    QWidget window;
    auto* view = new ComposeView(QStringLiteral("szkic"), QStringLiteral("Sesja 1"), m_preferences, &window);
    window.show();
    // Keyboard focus needs an active window, so the editor is focused only after this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    view->editor()->setFocus();
    QCOMPARE(view->titleLabel()->text(), QStringLiteral("Wiadomość do: Sesja 1"));
    QCOMPARE(view->hint()->text(), QStringLiteral("Ctrl+Return wyślij · Ctrl+Shift+Return wstaw bez wysyłania · Esc zamknij (tekst zostaje)"));
    QSignalSpy finished(view, &ComposeView::finished);
    // Return without modifiers only breaks the line. The text expected below also shows that the
    // cursor starts after the draft and not before it.
    QTest::keyClick(view->editor(), Qt::Key_Return);
    QTest::keyClicks(view->editor(), QStringLiteral("dalej"));
    QCOMPARE(finished.count(), 0);
    QCOMPARE(view->text(), QStringLiteral("szkic\ndalej"));
    // 5 letters, the break and 5 more letters make 11.
    QCOMPARE(view->counter()->text(), QStringLiteral("2 linii · 11 znaków"));
    // All three keys go to the same view, which reports and stays usable; closing is left to
    // whoever listens to the signal.
    QTest::keyClick(view->editor(), Qt::Key_Escape);
    QTest::keyClick(view->editor(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(view->editor(), Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(finished.count(), 3);
    // Argument 0 of the signal is the text and argument 1 the action.
    QCOMPARE(finished.at(0).at(1).value<ComposeAction>(), ComposeAction::Cancel);
    QCOMPARE(finished.at(1).at(1).value<ComposeAction>(), ComposeAction::Insert);
    QCOMPARE(finished.at(2).at(1).value<ComposeAction>(), ComposeAction::Send);
    QCOMPARE(finished.at(2).at(0).toString(), QStringLiteral("szkic\ndalej"));
}

void ComposerTest::fontSizeZeroIsThirteen()
{
    SettingsStore::setDouble(Preferences::kFontSize, 0);
    ComposeView zero(QString(), QStringLiteral("x"), m_preferences);
    QCOMPARE(zero.editor()->font().pixelSize(), 13);
    // The same preferences object has to give the new size, and the second view is built after the
    // change to pick it up.
    SettingsStore::setDouble(Preferences::kFontSize, 17);
    ComposeView seventeen(QString(), QStringLiteral("x"), m_preferences);
    QCOMPARE(seventeen.editor()->font().pixelSize(), 17);
}

void ComposerTest::draftKeptOnCancelAndClearedOnSend()
{
    MainWindowFixture fixture;
    ScriptedShell shell(fixture.commands.targets());
    fixture.commands.panes().compose();
    // No pane is focused yet, so there is nowhere to send a message and the command beeps.
    QCOMPARE(shell.beeps, 1);
    // A pane whose session is not in the store is "panel".
    QPointer<TerminalPaneView> pane = new TerminalPaneView(Uuid::random(), {}, fixture.adapter, fixture.themes, fixture.preferences, &fixture.window);
    // Collects what the terminal sends as input. The pane gets no launch function, so the bytes
    // are caught at the signal and not in a shell.
    std::string input;
    connect(pane->terminal(), &TalvoTerminalView::inputSent, this,
            [&](QByteArrayView bytes) { input.append(bytes.data(), static_cast<std::size_t>(bytes.size())); });
    ScriptedPanes panes(fixture.commands.targets(), fixture.window.paneArea());
    // Going through the QPointer makes this answer null, not a stale address, should the pane be
    // deleted.
    panes.focused = [&]() -> CommandPane* { return pane; };
    ComposeView* view = composerTestOpenSheet(fixture);
    QVERIFY(view);
    QCOMPARE(view->titleLabel()->text(), QStringLiteral("Wiadomość do: panel"));
    view->editor()->setPlainText(QStringLiteral("na później"));
    // The signal is emitted by hand, because the keys that lead to it have a test of their own
    // above.
    emit view->finished(view->text(), ComposeAction::Cancel);
    QTRY_VERIFY(!fixture.window.findChild<QDialog*>());
    QCOMPARE(fixture.commands.panes().composeDraft(), QStringLiteral("na później"));
    QVERIFY(input.empty());

    view = composerTestOpenSheet(fixture);
    QVERIFY(view);
    QCOMPARE(view->text(), QStringLiteral("na później"));
    // The window's close button keeps the text too.
    view->editor()->setPlainText(QStringLiteral("zamknięte oknem"));
    // reject() closes the sheet without the view's finished signal, so the command has to fetch
    // the text on this path as well.
    fixture.window.findChild<QDialog*>()->reject();
    QTRY_VERIFY(!fixture.window.findChild<QDialog*>());
    QCOMPARE(fixture.commands.panes().composeDraft(), QStringLiteral("zamknięte oknem"));

    view = composerTestOpenSheet(fixture);
    view->editor()->setPlainText(QStringLiteral("wstaw"));
    emit view->finished(view->text(), ComposeAction::Insert);
    QVERIFY(fixture.commands.panes().composeDraft().isEmpty());
    // Insert sends the text alone. Send, in the shell test below, is expected to add a carriage
    // return.
    QCOMPARE(input, std::string("wstaw"));
}

void ComposerTest::textReachesAShellByteForByte_data()
{
    QTest::addColumn<bool>("bracketed");
    QTest::addColumn<QString>("text");
    // Quotes, a backslash, $HOME and a tab would all change if anything on the way interpreted
    // them.
    QTest::newRow("plain, one line") << false << QString::fromUtf8("echo zażółć 'gęślą' \\ $HOME \t koniec");
    QTest::newRow("bracketed, lines") << true << QString::fromUtf8("pierwsza linia\ndruga: 🙂\n\ttrzecia");
}

void ComposerTest::textReachesAShellByteForByte()
{
    QFETCH(bool, bracketed);
    QFETCH(QString, text);
    // The payload comes from the same function the program has for pasting, so this test checks
    // the path to the shell and not the payload's format. The carriage return at the end stands
    // for the Return key that Send adds.
    const std::string expected =
        TalvoCore::Terminal::TerminalText::pastePayload(text.toStdString(), bracketed) + "\r";
    // The script reads exactly as many bytes as are expected, so a lost byte leaves this file
    // short and the wait for its size fails.
    const QString out = m_folder->filePath(QStringLiteral("odebrane"));
    // The shell takes the terminal raw and keeps exactly what arrives.
    const std::string script = std::string("stty raw -echo; ") + (bracketed ? "printf '\\033[?2004h'; " : "")
                               + "printf ready; head -c " + std::to_string(expected.size()) + " > '" + out.toStdString() + "'";
    MainWindowFixture fixture;
    auto launch = [script] {
        return TalvoCore::Workspace::LaunchSpec{"/bin/sh", {"-c", script}, {"PATH=/usr/bin:/bin", "TERM=xterm-256color"}, "/"};
    };
    QPointer<TerminalPaneView> pane = new TerminalPaneView(Uuid::random(), launch, fixture.adapter, fixture.themes, fixture.preferences, &fixture.window);
    // The pane is put straight into the window, so it gets its place and size by hand.
    pane->setGeometry(0, 40, 600, 300);
    ScriptedPanes panes(fixture.commands.targets(), fixture.window.paneArea());
    panes.focused = [&]() -> CommandPane* { return pane; };
    fixture.window.show();
    pane->start();
    // The script prints "ready" only after switching to raw mode and, where the row asks for it,
    // to bracketed paste. Text sent earlier could be echoed or altered, or go out without the
    // brackets.
    QTRY_VERIFY(pane->terminal()->allText().contains(QStringLiteral("ready")));
    ComposeView* view = composerTestOpenSheet(fixture);
    QVERIFY(view);
    view->editor()->setPlainText(text);
    emit view->finished(view->text(), ComposeAction::Send);
    // A new QFileInfo on each try matters, because one object caches the size it has read.
    QTRY_VERIFY(QFileInfo(out).size() == static_cast<qint64>(expected.size()));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().toStdString(), expected);
}

QTEST_MAIN(ComposerTest)
#include "ComposerTest.moc"
