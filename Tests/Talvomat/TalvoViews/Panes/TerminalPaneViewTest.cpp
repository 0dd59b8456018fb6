// Terminal panes with real /bin/sh children: the start gate, exit codes,
// restart and terminate; the folder-trust answer against a prompt drawn with
// cursor-to-column sequences, on a clock the test moves.

#include "TalvoCore/Git/Git.h"
#include "TalvoServices/MenuCommands.h"
#include "TalvoServices/RepositoryTrust.h"
#include "TalvoServices/Shortcuts.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoViews/Panes/FilePaneView.h"
#include "TalvoViews/Panes/FolderTrustWatcher.h"
#include "TalvoViews/Panes/TrustButton.h"
#include "TalvoViews/Panes/PaneHeader.h"
#include "TalvoViews/Panes/TerminalPaneView.h"
#include "TalvoViews/Panes/TerminalSessions.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoSettings/SettingsStore.h"
#include "Support/FixedAppearance.h"
#include "Support/HookMessages.h"
#include "Support/RecordingOpener.h"
#include "TalvoTerminal/TalvoTerminalView.h"

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMap>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::LaunchSpec;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::SessionState;
using TalvoCore::Workspace::WorkspaceStore;
using TrustDialog = TalvoCore::Claude::ClaudePrompts::TrustDialog;

namespace {

// Claude Code 2.1 places the words with cursor moves; "No, exit" comes first.
const char* const kPromptOnNo = "\x1b[2J\x1b[H Do\x1b[1Cyou\x1b[1Ctrust\x1b[1Cthe\x1b[1Cfiles\x1b[1Cin\x1b[1Cthis\x1b[1Cfolder?\r\n"
                                "\x1b[3G\xe2\x9d\xaf\x1b[1CNo,\x1b[1Cexit\r\n"
                                "\x1b[5GYes,\x1b[1CI\x1b[1Ctrust\x1b[1Cthis\x1b[1Cfolder\r\n";
const char* const kPromptOnYes = "\x1b[2J\x1b[H Do\x1b[1Cyou\x1b[1Ctrust\x1b[1Cthe\x1b[1Cfiles\x1b[1Cin\x1b[1Cthis\x1b[1Cfolder?\r\n"
                                 "\x1b[5GNo,\x1b[1Cexit\r\n"
                                 "\x1b[3G\xe2\x9d\xaf\x1b[1CYes,\x1b[1CI\x1b[1Ctrust\x1b[1Cthis\x1b[1Cfolder\r\n";

LaunchSpec paneTestShell(const std::string& script)
{
    return {"/bin/sh", {"-c", script}, {"PATH=/usr/bin:/bin", "TERM=xterm-256color"}, "/tmp"};
}

struct PaneFixture {
    explicit PaneFixture(SessionKind kind = SessionKind::Shell)
        : adapter(store)
        , themes(preferences, &appearance)
    {
        const Uuid project = store.addProject("/tmp").id;
        session = store.addSession(project, kind).id;
        adapter.flush();
    }

    std::unique_ptr<TerminalPaneView> make(std::function<LaunchSpec()> launch)
    {
        auto pane = std::make_unique<TerminalPaneView>(session, std::move(launch), adapter, themes, preferences);
        pane->setClock([this] { return now; });
        return pane;
    }

    Preferences preferences;
    WorkspaceStore store;
    StoreAdapter adapter;
    FixedAppearance appearance{true};
    ThemeManager themes;
    Uuid session;
    double now = 1000;
};

/// Everything the pane typed into its terminal.
struct InputLog {
    explicit InputLog(TalvoTerminalView* terminal)
    {
        QObject::connect(terminal, &TalvoTerminalView::inputSent, &receiver,
                         [this](QByteArrayView bytes) { sent << bytes.toByteArray(); });
    }
    QObject receiver;
    QList<QByteArray> sent;
};

void feedPrompt(TalvoTerminalView* terminal, const char* bytes)
{
    terminal->dataReceived(bytes);
}

QAction* menuItem(const QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

} // namespace

class TerminalPaneViewTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void thePreferencesReachTheTerminal();
    void startsWhenLargeEnough();
    void smallPaneStartsAfterTheFallback();
    void hiddenBeforeTheFallbackNeverStarts();
    void terminateBeforeStart();
    void exitCodes_data();
    void exitCodes();
    void missingClaudeSaysHowToInstall_data();
    void missingClaudeSaysHowToInstall();
    void restartGivesAFreshTerminal();
    void fileSessionRunsNothing();
    void noticeReplacesTheOlder();
    void trustAnswersNoWithArrowThenEnter();
    void trustAlreadyOnYesGetsEnterOnly();
    void trustQuestionOutlivesThePane();
    void trustButtonWhenThePreferenceIsOff();
    void trustButtonByKeyboard_data();
    void trustButtonByKeyboard();
    void theAnswerYesTrustsTheFolderForGit_data();
    void theAnswerYesTrustsTheFolderForGit();
    void floatingItemsSitInTheirCorners();
    void shellSessionIsNeverAnswered();
    void leavingStartingEndsWatching();
    void noQuestionWithinTheLimitEndsWatching();
    void theUsersKeyEndsTypingForThem();
    void terminalLinksGoThroughTheOpener();
    void terminalMenuShowsTheUsersKeys();
    void terminalsOwnKeysAreTheMenusBuiltInKeys();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

void TerminalPaneViewTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
}

void TerminalPaneViewTest::cleanup()
{
    SettingsStore::useFile(QString());
}

// The terminal knows no preferences: its pane hands the font, copy on
// select and blinking text over, on making it and on every change.
void TerminalPaneViewTest::thePreferencesReachTheTerminal()
{
    PaneFixture f;
    auto pane = f.make([] { return paneTestShell("exec sleep 100"); });
    const auto sameFont = [&] {
        const QFont wanted = f.preferences.terminalFont();
        const QFont& shown = pane->terminal()->terminalFont();
        return shown.family() == wanted.family() && shown.pointSizeF() == wanted.pointSizeF()
            && shown.pixelSize() == wanted.pixelSize();
    };
    QVERIFY(sameFont());
    QVERIFY(pane->terminal()->copyOnSelect());
    const double size = f.preferences.fontSize();
    f.preferences.setFontSize(21);
    QCOMPARE(f.preferences.terminalFont().pixelSize(), 21);
    QVERIFY(sameFont());
    f.preferences.setCopyOnSelect(false);
    QVERIFY(!pane->terminal()->copyOnSelect());
    f.preferences.setCopyOnSelect(true);
    QVERIFY(pane->terminal()->copyOnSelect());
    QVERIFY(pane->terminal()->textBlink());
    f.preferences.setTextBlink(false);
    QVERIFY(!pane->terminal()->textBlink());
    f.preferences.setTextBlink(true);
    QVERIFY(pane->terminal()->textBlink());
    f.preferences.setFontSize(size);
}

void TerminalPaneViewTest::startsWhenLargeEnough()
{
    PaneFixture f;
    auto pane = f.make([] { return paneTestShell("exec sleep 100"); });
    // Terminal 121 × 61 inside the insets (8 + 4 across, header 32 + 4 + 4 down).
    pane->resize(121 + 12, 61 + 40);
    pane->show();
    // Started by the layout itself, not by the fallback.
    QVERIFY(pane->hasStarted());
    QVERIFY(!pane->isStartPending());
    QTRY_VERIFY(pane->terminal()->process() && pane->terminal()->process()->isRunning());
}

void TerminalPaneViewTest::smallPaneStartsAfterTheFallback()
{
    PaneFixture f;
    auto pane = f.make([] { return paneTestShell("exec sleep 100"); });
    pane->resize(100 + 12, 50 + 40);
    QVERIFY(!pane->hasStarted());
    pane->show();
    QVERIFY(pane->isStartPending());
    QTRY_VERIFY(pane->terminal()->process() && pane->terminal()->process()->isRunning());
}

void TerminalPaneViewTest::hiddenBeforeTheFallbackNeverStarts()
{
    PaneFixture f;
    auto pane = f.make([] { return paneTestShell("exec sleep 100"); });
    pane->resize(100 + 12, 50 + 40);
    pane->show();
    pane->hide();
    QTRY_VERIFY(!pane->isStartPending());
    QVERIFY(!pane->hasStarted());
    QVERIFY(!pane->terminal()->process());
}

void TerminalPaneViewTest::terminateBeforeStart()
{
    PaneFixture f;
    auto pane = f.make([] { return paneTestShell("exec sleep 100"); });
    QSignalSpy exited(pane.get(), &TerminalPaneView::exited);
    pane->terminate();
    pane->resize(400, 300);
    pane->show();
    QTRY_VERIFY(!pane->isStartPending());
    QCoreApplication::processEvents();
    QVERIFY(!pane->terminal()->process());
    QCOMPARE(exited.count(), 0);
}

void TerminalPaneViewTest::exitCodes_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("code");
    QTest::newRow("exit 0") << "exit 0" << 0;
    QTest::newRow("exit 3") << "exit 3" << 3;
    QTest::newRow("SIGKILL") << "kill -9 $$" << 137;
    QTest::newRow("SIGHUP") << "kill -HUP $$" << 129;
    QTest::newRow("missing program") << "exec /nonexistent/program" << 127;
}

void TerminalPaneViewTest::exitCodes()
{
    QFETCH(QString, script);
    QFETCH(int, code);
    PaneFixture f;
    const std::string text = script.toStdString();
    auto pane = f.make([text] { return paneTestShell(text); });
    QSignalSpy exited(pane.get(), &TerminalPaneView::exited);
    pane->start();
    QTRY_COMPARE(exited.count(), 1);
    QCOMPARE(exited.at(0).at(1).toInt(), code);
    QCoreApplication::processEvents();
    QCOMPARE(exited.count(), 1);
}

void TerminalPaneViewTest::missingClaudeSaysHowToInstall_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("explained");
    QTest::newRow("claude not found") << int(SessionKind::Claude) << "exec claude-not-installed-here" << true;
    QTest::newRow("claude ends with 1") << int(SessionKind::Claude) << "exit 1" << false;
    QTest::newRow("shell command not found") << int(SessionKind::Shell) << "exec claude-not-installed-here" << false;
}

// A Claude session whose command is not found says in Polish, below the
// shell's own line, that Claude Code is missing and how to install it.
void TerminalPaneViewTest::missingClaudeSaysHowToInstall()
{
    QFETCH(int, kind);
    QFETCH(QString, script);
    QFETCH(bool, explained);
    PaneFixture f{SessionKind(kind)};
    const std::string text = script.toStdString();
    auto pane = f.make([text] { return paneTestShell(text); });
    pane->resize(900, 400);
    QSignalSpy exited(pane.get(), &TerminalPaneView::exited);
    pane->start();
    QTRY_COMPARE(exited.count(), 1);
    const QString shown = pane->terminal()->allText();
    QCOMPARE(shown.contains(QStringLiteral("Claude Code nie jest zainstalowany")), explained);
    QCOMPARE(shown.contains(QStringLiteral("npm install -g @anthropic-ai/claude-code")), explained);
    QCOMPARE(shown.contains(QStringLiteral("„Uruchom ponownie”")), explained);
    if (explained) // after the shell's own words
        QVERIFY(shown.indexOf(QStringLiteral("not found")) < shown.indexOf(QStringLiteral("Claude Code nie")));
}

void TerminalPaneViewTest::restartGivesAFreshTerminal()
{
    PaneFixture f;
    int launches = 0;
    auto pane = f.make([&launches] {
        ++launches;
        return paneTestShell("echo run; exit 1");
    });
    connect(pane.get(), &TerminalPaneView::exited, &f.adapter,
            [&f](const Uuid& id, int code) { f.store.processExited(id, code); });
    pane->resize(500, 300);
    pane->show();
    pane->activateWindow();
    QTRY_VERIFY(f.store.session(f.session)->state.is<SessionState::Exited>());
    f.adapter.flush();
    QCOMPARE(pane->header()->exitText(), QStringLiteral("Zakończono (kod 1)"));
    QVERIFY(pane->header()->restartButton()->isVisibleTo(pane.get()));
    pane->terminal()->setFocus();
    QTRY_VERIFY(pane->terminal()->hasFocus());
    QPointer<TalvoTerminalView> old = pane->terminal();
    const int before = launches;

    QSignalSpy exited(pane.get(), &TerminalPaneView::exited);
    pane->header()->restartButton()->click();
    QVERIFY(pane->terminal() != old.data());
    QVERIFY(pane->terminal()->hasFocus() || QTest::qWaitFor([&] { return pane->terminal()->hasFocus(); }));
    QCOMPARE(pane->terminal()->colors().background, old ? old->colors().background : pane->terminal()->colors().background);
    QVERIFY(launches > before);
    QVERIFY(!f.store.session(f.session)->state.is<SessionState::Exited>());
    QTRY_COMPARE(exited.count(), 1);
    QTRY_VERIFY(!old);
}

void TerminalPaneViewTest::fileSessionRunsNothing()
{
    PaneFixture f;
    const Uuid project = f.store.session(f.session)->projectID;
    const Uuid file = f.store.openFile(project, "/etc/hostname", false).id;
    f.adapter.flush();
    FilePaneView pane(file, f.adapter, f.themes, f.preferences);
    QSignalSpy actions(&pane, &PaneView::actionRequested);
    pane.resize(500, 300);
    pane.show();
    QVERIFY(!pane.terminalAccess());
    QVERIFY(!pane.terminal());
    QVERIFY(pane.preview());
    QCOMPARE(pane.header()->badgeText(), QStringLiteral("plik"));
    // Its header's restart has nothing to start and goes nowhere else.
    emit pane.header()->actionRequested(PaneAction::of(PaneAction::Kind::Restart));
    QCOMPARE(actions.count(), 0);
    emit pane.header()->actionRequested(PaneAction::of(PaneAction::Kind::ToggleZoom));
    QCOMPARE(actions.count(), 1);
    QVERIFY(!f.store.session(file)->state.is<SessionState::Exited>());
    pane.showNotice(QStringLiteral("skopiowano"));
    QCOMPARE(pane.noticeText(), QStringLiteral("skopiowano"));
}

void TerminalPaneViewTest::noticeReplacesTheOlder()
{
    PaneFixture f;
    auto pane = f.make(nullptr);
    pane->resize(500, 300);
    pane->show();
    pane->showNotice(QStringLiteral("pierwsza"));
    QVERIFY(pane->isNoticeShown());
    pane->showNotice(QStringLiteral("druga"));
    QVERIFY(pane->isNoticeShown());
    QCOMPARE(pane->notice()->text(), QStringLiteral("  druga  "));
    QTRY_VERIFY(!pane->isNoticeShown());
}

void TerminalPaneViewTest::trustAnswersNoWithArrowThenEnter()
{
    SettingsStore::setBool(Preferences::kAutoTrustFolders, true);
    PaneFixture f(SessionKind::Claude);
    auto pane = f.make([] { return paneTestShell("exec sleep 100"); });
    pane->start();
    InputLog log(pane->terminal());
    feedPrompt(pane->terminal(), kPromptOnNo);
    QTRY_COMPARE(log.sent, QList<QByteArray>{QByteArray("\x1b[B")});
    QVERIFY(!pane->trustButton()->isVisibleTo(pane.get()));

    // Claude redraws with Yes selected: held 0.3 s and 0.5 s after the arrow, then Enter.
    f.now += 0.2;
    feedPrompt(pane->terminal(), kPromptOnYes);
    QTRY_COMPARE(pane->trustState(), std::optional(TrustDialog::YesSelected));
    QCOMPARE(log.sent.size(), 1);
    f.now += 0.4;
    QTRY_COMPARE(log.sent, (QList<QByteArray>{QByteArray("\x1b[B"), QByteArray("\r")}));
    QVERIFY(!pane->trustWatcher()->isWatching());

    // Done: the question again is not answered.
    feedPrompt(pane->terminal(), kPromptOnNo);
    QCoreApplication::processEvents();
    QCOMPARE(log.sent.size(), 2);
    QVERIFY(!pane->trustButton()->isVisibleTo(pane.get()));
}

void TerminalPaneViewTest::trustAlreadyOnYesGetsEnterOnly()
{
    SettingsStore::setBool(Preferences::kAutoTrustFolders, true);
    PaneFixture f(SessionKind::Claude);
    auto pane = f.make([] { return paneTestShell("exec sleep 100"); });
    pane->start();
    InputLog log(pane->terminal());
    feedPrompt(pane->terminal(), kPromptOnYes);
    QTRY_VERIFY(pane->isAcceptingTrust());
    QCOMPARE(log.sent.size(), 0);
    f.now += 0.35;
    QTRY_COMPARE(log.sent, QList<QByteArray>{QByteArray("\r")});
}

// Its pane gone and made again (another project was shown meanwhile), the
// question still on the screen is still the pane's to answer.
void TerminalPaneViewTest::trustQuestionOutlivesThePane()
{
    PaneFixture f(SessionKind::Claude);
    TerminalSessions sessions(f.adapter);
    const auto launch = [] { return paneTestShell("exec sleep 100"); };
    auto pane = std::make_unique<TerminalPaneView>(f.session, launch, f.adapter, f.themes, f.preferences, sessions);
    pane->start();
    feedPrompt(pane->terminal(), kPromptOnNo);
    QTRY_COMPARE(pane->trustState(), std::optional(TrustDialog::NoSelected));
    pane.reset();

    auto again = std::make_unique<TerminalPaneView>(f.session, launch, f.adapter, f.themes, f.preferences, sessions);
    QVERIFY(again->hasStarted());
    QVERIFY(again->trustWatcher()->isWatching());
    QCOMPARE(again->trustState(), std::optional(TrustDialog::NoSelected));
    InputLog log(again->terminal());
    again->acceptTrust();
    QCOMPARE(log.sent, QList<QByteArray>{QByteArray("\x1b[B")});
}

void TerminalPaneViewTest::trustButtonWhenThePreferenceIsOff()
{
    PaneFixture f(SessionKind::Claude);
    auto pane = f.make([] { return paneTestShell("exec sleep 100"); });
    pane->resize(500, 300);
    pane->show();
    pane->start();
    InputLog log(pane->terminal());
    feedPrompt(pane->terminal(), kPromptOnNo);
    QTRY_VERIFY(pane->trustButton()->isVisible());
    QCOMPARE(log.sent.size(), 0);
    // Placed when it appears, at its whole size, right of the terminal's top.
    QCOMPARE(pane->trustButton()->size(), pane->trustButton()->sizeHint());
    QCOMPARE(pane->trustButton()->geometry().right(), 500 - 24 - 1);
    QCOMPARE(pane->trustButton()->y(), 44);
    pane->trustButton()->click();
    QCOMPARE(log.sent, QList<QByteArray>{QByteArray("\x1b[B")});
    QVERIFY(!pane->trustButton()->isVisible());
}

// The question comes up while the pane's terminal has the keyboard: the
// button takes it, and says "↵" only while it has it, where Enter is its own.
void TerminalPaneViewTest::trustButtonByKeyboard_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("terminalHasKeyboard");
    QTest::newRow("Enter presses it") << "Return" << true << true;
    QTest::newRow("the keypad's Enter too") << "Enter" << true << true;
    QTest::newRow("Space presses it") << "Space" << true << true;
    // A shortcut's modifiers pressed on the way to the menu are no answer.
    QTest::newRow("Ctrl and Shift alone, then Enter") << "Control Shift Return" << true << true;
    // Escape: back to the terminal, the arrow gone, the question Claude's to answer.
    QTest::newRow("Escape hands the keyboard back") << "Escape" << false << true;
    QTest::newRow("then Enter is Claude's own No") << "Escape Return" << false << true;
    // An arrow typed at the question is the user's own answer.
    QTest::newRow("an arrow goes on to Claude") << "Down" << false << true;
    // Another widget had the keyboard: the button waits, without the arrow;
    // coming to the pane by keyboard finds it, a click into the terminal not.
    QTest::newRow("come to by keyboard") << "elsewhere keyboard Return" << true << false;
    QTest::newRow("clicked into") << "elsewhere mouse" << false << false;
    // The window behind another when the question comes: the button has the
    // keyboard once the window is in front again.
    QTest::newRow("the window behind") << "behind front Return" << true << true;
}

void TerminalPaneViewTest::trustButtonByKeyboard()
{
    QFETCH(QString, keys);
    QFETCH(bool, trusted);
    QFETCH(bool, terminalHasKeyboard);
    PaneFixture f(SessionKind::Claude);
    QWidget window;
    auto* other = new QLineEdit(&window);
    auto pane = f.make([] { return paneTestShell("exec sleep 100"); });
    pane->setParent(&window);
    pane->setGeometry(0, 30, 500, 300);
    window.resize(500, 330);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    pane->start();
    TrustButton* button = pane->trustButton();
    if (terminalHasKeyboard)
        pane->terminal()->setFocus(Qt::OtherFocusReason);
    else
        other->setFocus(Qt::OtherFocusReason);
    QWidget elsewhere;
    if (keys.startsWith(QStringLiteral("behind"))) {
        elsewhere.show();
        QApplication::setActiveWindow(&elsewhere);
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    }
    InputLog log(pane->terminal());
    feedPrompt(pane->terminal(), kPromptOnNo);
    QTRY_VERIFY(button->isVisible());
    // The window's keyboard is the button's; while the window is behind,
    // it has it only once the window is in front.
    QCOMPARE(window.focusWidget() == button, terminalHasKeyboard);
    const bool focused = button->hasFocus();
    QCOMPARE(focused, terminalHasKeyboard && !keys.startsWith(QStringLiteral("behind")));
    QCOMPARE(button->text(), TrustButton::label(focused));
    QCOMPARE(button->text().endsWith(QStringLiteral("↵")), focused);
    // A screen reader hears the choice, whatever the arrow.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Ufam temu folderowi"));
    QVERIFY(face->text(QAccessible::Description).contains(QStringLiteral("Yes, I trust this folder")));
    QVERIFY(face->state().focusable);
    // Placed at its width with the arrow or without.
    QCOMPARE(button->geometry().right(), 500 - 24 - 1);
    // Ringed while it has the keyboard, as drawn: two pixels all round.
    const auto ringPixels = [button] {
        const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor ring = button->palette().color(QPalette::Highlight);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y) == ring ? 1 : 0;
        return count;
    };
    const qreal ratio = button->devicePixelRatioF();
    QCOMPARE(ringPixels() >= 2 * button->height() * ratio, focused);

    const QMap<QString, Qt::Key> named{{QStringLiteral("Return"), Qt::Key_Return}, {QStringLiteral("Enter"), Qt::Key_Enter},
                                       {QStringLiteral("Space"), Qt::Key_Space}, {QStringLiteral("Escape"), Qt::Key_Escape},
                                       {QStringLiteral("Down"), Qt::Key_Down}, {QStringLiteral("Control"), Qt::Key_Control},
                                       {QStringLiteral("Shift"), Qt::Key_Shift}};
    for (const QString& step : keys.split(QLatin1Char(' '))) {
        if (step == QStringLiteral("elsewhere") || step == QStringLiteral("behind"))
            continue;
        if (step == QStringLiteral("front")) {
            QApplication::setActiveWindow(&window);
            QVERIFY(QTest::qWaitForWindowActive(&window));
            QTRY_VERIFY(button->hasFocus());
            QCOMPARE(button->text(), TrustButton::label(true));
            QVERIFY(ringPixels() >= 2 * button->height() * ratio);
            continue;
        }
        if (step == QStringLiteral("keyboard")) {
            pane->terminal()->setFocus(Qt::OtherFocusReason);
            QTRY_VERIFY(button->hasFocus());
            QCOMPARE(button->text(), TrustButton::label(true));
            continue;
        }
        if (step == QStringLiteral("mouse")) {
            QTest::mouseClick(pane->terminal(), Qt::LeftButton, {}, QPoint(20, 200));
            QApplication::processEvents();
            QVERIFY(pane->terminal()->hasFocus());
            QVERIFY(button->isVisible());
            QCOMPARE(button->text(), TrustButton::label(false));
            continue;
        }
        QTest::keyClick(QApplication::focusWidget(), named.value(step));
        if (step == QStringLiteral("Escape")) {
            QVERIFY(pane->terminal()->hasFocus());
            QVERIFY(button->isVisible());
            QCOMPARE(button->text(), TrustButton::label(false));
            QVERIFY(ringPixels() < 2 * button->height() * ratio);
            // It does not come back by itself meanwhile.
            QApplication::processEvents();
            QVERIFY(pane->terminal()->hasFocus());
        }
    }
    if (trusted) {
        // The button's answer: the arrow to the Yes option, the button gone,
        // the keyboard back in the terminal.
        QCOMPARE(log.sent, QList<QByteArray>{QByteArray("\x1b[B")});
        QVERIFY(pane->isAcceptingTrust());
        QVERIFY(!button->isVisible());
        QVERIFY(pane->terminal()->hasFocus());
    } else {
        QVERIFY(!pane->isAcceptingTrust());
        // Typed keys went on to Claude as typed; none typed for the user.
        QVERIFY(!log.sent.contains(QByteArray("\x1b[B")) || keys == QStringLiteral("Down"));
        if (keys.contains(QStringLiteral("Return")))
            QCOMPARE(log.sent, QList<QByteArray>{QByteArray("\r")});
        if (keys == QStringLiteral("Down")) {
            QCOMPARE(log.sent.size(), 1);
            QVERIFY(pane->terminal()->hasFocus());
            QVERIFY(!button->isVisible());
        }
    }
}

void TerminalPaneViewTest::theAnswerYesTrustsTheFolderForGit_data()
{
    // Steps: "yes"/"no" Claude draws the question on that option; "down",
    // "up", "enter", "escape" the user's keys; "button" a click on the
    // pane's button; "wait" the time the pane waits before its Enter.
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("inHome");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("answer");
    const auto steps = [](const char* text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
    for (bool inHome : {false, true}) {
        const QByteArray where = inHome ? " in the home folder" : "";
        QTest::newRow("answered for the user" + where) << true << inHome << steps("yes wait") << true;
        QTest::newRow("button" + where) << false << inHome << steps("yes button wait") << true;
        QTest::newRow("Enter by hand on Yes" + where) << false << inHome << steps("yes enter") << true;
        QTest::newRow("arrow, then Enter by hand" + where) << false << inHome << steps("no down yes enter") << true;
        QTest::newRow("arrow while answered for the user, then Enter" + where)
            << true << inHome << steps("no down yes enter") << true;
        QTest::newRow("Escape by hand" + where) << false << inHome << steps("yes escape") << false;
        QTest::newRow("arrows back to No, then Enter" + where) << false << inHome << steps("yes up no enter") << false;
    }
}

// Until Claude Code's question is answered with yes the folder's git runs no
// program the repository names; the yes, given in the pane by the button, by
// the pane itself or by the user's own keys, lifts that at once, before
// Claude Code records it. A yes in the home folder covers that folder alone.
void TerminalPaneViewTest::theAnswerYesTrustsTheFolderForGit()
{
    QFETCH(bool, automatic);
    QFETCH(bool, inHome);
    QFETCH(QStringList, steps);
    QFETCH(bool, answer);
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("CLAUDE_CONFIG_DIR");
    qputenv("HOME", m_folder->path().toUtf8());
    qunsetenv("CLAUDE_CONFIG_DIR");
    RepositoryTrust::install();
    qputenv("HOME", home);
    if (!config.isNull())
        qputenv("CLAUDE_CONFIG_DIR", config);
    const std::string homeFolder = m_folder->path().toStdString();
    const std::string project = m_folder->filePath(QStringLiteral("projekt")).toStdString();
    const std::string below = project + "/src";
    QDir().mkpath(QString::fromStdString(below));
    const std::string folder = inHome ? homeFolder : project;
    QVERIFY(!RepositoryTrust::isTrusted(folder));

    SettingsStore::setBool(Preferences::kAutoTrustFolders, automatic);
    PaneFixture f(SessionKind::Claude);
    auto pane = f.make([folder] {
        LaunchSpec spec = paneTestShell("exec sleep 100");
        spec.directory = folder;
        return spec;
    });
    pane->start();
    InputLog log(pane->terminal());
    for (const QString& step : steps) {
        if (step == QLatin1String("yes") || step == QLatin1String("no")) {
            const bool yes = step == QLatin1String("yes");
            feedPrompt(pane->terminal(), yes ? kPromptOnYes : kPromptOnNo);
            QTRY_COMPARE(pane->trustState(), std::optional(yes ? TrustDialog::YesSelected : TrustDialog::NoSelected));
        } else if (step == QLatin1String("button")) {
            QVERIFY(pane->trustButton()->isVisibleTo(pane.get()));
            pane->trustButton()->click();
        } else if (step == QLatin1String("wait")) {
            QVERIFY(!RepositoryTrust::isTrusted(folder));
            f.now += 0.35;
            QTRY_COMPARE(log.sent, QList<QByteArray>{QByteArray("\r")});
        } else {
            const Qt::Key key = step == QLatin1String("down")   ? Qt::Key_Down
                              : step == QLatin1String("up")     ? Qt::Key_Up
                              : step == QLatin1String("enter")  ? Qt::Key_Return
                                                                : Qt::Key_Escape;
            QTest::keyClick(pane->terminal(), key);
        }
    }
    QCOMPARE(RepositoryTrust::isTrusted(folder), answer);
    // Below the project its yes reaches; below the home folder it does not.
    QCOMPARE(RepositoryTrust::isTrusted(below), answer && !inHome);
    if (!inHome)
        QVERIFY(!RepositoryTrust::isTrusted(homeFolder));
    TalvoCore::Git::setTrustCheck({});
}

// The way back to the newest output and a notice are measured and placed
// when they appear (hidden, nothing of them is measured), and follow the
// pane's size while shown.
void TerminalPaneViewTest::floatingItemsSitInTheirCorners()
{
    PaneFixture f;
    auto pane = f.make([] { return paneTestShell("exec sleep 100"); });
    pane->resize(500, 300);
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    QPushButton* bottom = pane->bottomButton();
    QVERIFY(bottom->isHidden());
    emit pane->terminal()->linesAboveBottomChanged(3);
    QVERIFY(bottom->isVisible());
    for (const QSize& size : {QSize(500, 300), QSize(640, 420)}) {
        pane->resize(size);
        QCOMPARE(bottom->size(), bottom->sizeHint());
        QCOMPARE(bottom->geometry().right(), size.width() - 24 - 1);
        QCOMPARE(bottom->geometry().bottom(), size.height() - 12 - 1);
    }
    emit pane->terminal()->linesAboveBottomChanged(0);
    QVERIFY(bottom->isHidden());

    emit pane->terminal()->noticeRequested(QStringLiteral("Skopiowano"));
    auto* notice = pane->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(notice && notice->isVisible() && notice->text().contains(QStringLiteral("Skopiowano")));
    QCOMPARE(notice->size(), notice->sizeHint());
    QCOMPARE(notice->geometry().right(), 640 - 14 - 1);
    QCOMPARE(notice->y(), PaneHeader::kHeight + 8);
}

void TerminalPaneViewTest::shellSessionIsNeverAnswered()
{
    SettingsStore::setBool(Preferences::kAutoTrustFolders, true);
    PaneFixture f(SessionKind::Shell);
    const std::string script = std::string("printf '") + "\\342\\235\\257 No, exit  Yes, I trust this folder\\r\\n" + "'; exec sleep 100";
    auto pane = f.make([script] { return paneTestShell(script); });
    pane->start();
    InputLog log(pane->terminal());
    QTRY_VERIFY(pane->terminal()->allText().contains(QStringLiteral("trust this folder")));
    feedPrompt(pane->terminal(), kPromptOnNo);
    QCoreApplication::processEvents();
    QVERIFY(!pane->trustWatcher()->isWatching());
    QCOMPARE(log.sent.size(), 0);
    QVERIFY(!pane->trustState());
}

void TerminalPaneViewTest::leavingStartingEndsWatching()
{
    SettingsStore::setBool(Preferences::kAutoTrustFolders, true);
    PaneFixture f(SessionKind::Claude);
    auto pane = f.make([] { return paneTestShell("exec sleep 100"); });
    pane->start();
    InputLog log(pane->terminal());
    f.store.handle(hookMessage(f.session, "SessionStart"));
    QVERIFY(!f.store.session(f.session)->state.is<SessionState::Starting>());
    // Output that only mentions the words, then the end of watching.
    pane->terminal()->dataReceived("Claude said: trust this folder? No, exit\r\n");
    QTRY_VERIFY(!pane->trustWatcher()->isWatching());
    feedPrompt(pane->terminal(), kPromptOnNo);
    QCoreApplication::processEvents();
    QCOMPARE(log.sent.size(), 0);
}

void TerminalPaneViewTest::noQuestionWithinTheLimitEndsWatching()
{
    SettingsStore::setBool(Preferences::kAutoTrustFolders, true);
    PaneFixture f(SessionKind::Claude);
    auto pane = f.make([] { return paneTestShell("exec sleep 100"); });
    pane->start();
    InputLog log(pane->terminal());
    f.now += TerminalPaneView::kTrustWatchLimit + 1;
    feedPrompt(pane->terminal(), kPromptOnNo);
    QTRY_VERIFY(!pane->trustWatcher()->isWatching());
    QCOMPARE(log.sent.size(), 0);
    QVERIFY(!pane->trustButton()->isVisibleTo(pane.get()));
}

// Once the user types, nothing is typed for them and no button offers to;
// the watch goes on only to record their own answer.
void TerminalPaneViewTest::theUsersKeyEndsTypingForThem()
{
    SettingsStore::setBool(Preferences::kAutoTrustFolders, true);
    PaneFixture f(SessionKind::Claude);
    auto pane = f.make([] { return paneTestShell("exec sleep 100"); });
    pane->start();
    QVERIFY(pane->trustWatcher()->isWatching());
    QTest::keyClick(pane->terminal(), Qt::Key_A);
    QVERIFY(pane->trustWatcher()->isWatching());
    InputLog log(pane->terminal());
    feedPrompt(pane->terminal(), kPromptOnNo);
    // The check that found the question has decided: no key, no button.
    QTRY_COMPARE(pane->trustState(), std::optional(TrustDialog::NoSelected));
    QCOMPARE(log.sent.size(), 0);
    QVERIFY(!pane->isAcceptingTrust());
    QVERIFY(!pane->trustButton()->isVisibleTo(pane.get()));
}

// The terminal opens nothing itself: a Ctrl+click on a link goes to the
// application's opener, whose rule refuses a link without a host that the
// terminal handed on.
void TerminalPaneViewTest::terminalLinksGoThroughTheOpener()
{
    PaneFixture f;
    RecordingOpener opener;
    auto pane = f.make(nullptr);
    pane->resize(640, 400);
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    TalvoTerminalView* terminal = pane->terminal();
    QSignalSpy asked(terminal, &TalvoTerminalView::linkActivated);
    terminal->dataReceived("\r\nsee https://example.com/docs\r\n\x1b]8;;https:///x\x1b\\bez hosta\x1b]8;;\x1b\\\r\n");
    const auto ctrlClick = [terminal](int column, int row) {
        const QPoint at(static_cast<int>((column + 0.5) * terminal->cellWidth()),
                        static_cast<int>((row + 0.5) * terminal->lineHeight()));
        QTest::mouseClick(terminal, Qt::LeftButton, Qt::ControlModifier, at);
    };
    ctrlClick(8, 1);
    QCOMPARE(opener.links, QStringList{QStringLiteral("https://example.com/docs")});
    ctrlClick(2, 2);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.last().at(0).toUrl(), QUrl(QStringLiteral("https:///x")));
    QCOMPARE(opener.links.size(), 1);
}

// The context menu repeats commands of the menu bar and shows their keys as
// the user has them: "Wyczyść" is "Wyczyść panel", whose key the user changed.
void TerminalPaneViewTest::terminalMenuShowsTheUsersKeys()
{
    PaneFixture f;
    RecordingOpener opener;
    auto pane = f.make([] { return paneTestShell("exec sleep 100"); });
    QMainWindow window;
    QMenu* view = window.menuBar()->addMenu(QStringLiteral("Widok"));
    view->addAction(QStringLiteral("Wyczyść panel"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    Shortcuts::setMainMenu(window.menuBar());
    const auto noMenu = qScopeGuard([] { Shortcuts::setMainMenu(nullptr); });
    Shortcuts::apply(f.preferences, window.menuBar());

    std::unique_ptr<QMenu> before(pane->terminal()->menu());
    QCOMPARE(menuItem(*before, QStringLiteral("Wyczyść"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    QVERIFY(Shortcuts::assign(f.preferences, QStringLiteral("Widok/Wyczyść panel"), QKeySequence(Qt::Key_F7),
                              window.menuBar()));
    std::unique_ptr<QMenu> after(pane->terminal()->menu());
    QAction* clear = menuItem(*after, QStringLiteral("Wyczyść"));
    QVERIFY(clear);
    QCOMPARE(clear->shortcut(), QKeySequence(Qt::Key_F7));
    // A command this menu bar does not hold keeps its built-in key.
    QCOMPARE(menuItem(*after, QStringLiteral("Kopiuj"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+C")));
    // The item does what the command does: the panel is emptied.
    pane->terminal()->dataReceived("widoczny tekst");
    clear->trigger();
    QVERIFY(!pane->terminal()->allText().contains(QStringLiteral("widoczny")));

    // Its folder opens through the opener too.
    menuItem(*after, QStringLiteral("Pokaż folder w menedżerze plików"))->trigger();
    QCOMPARE(opener.opened, QStringList{QStringLiteral("/tmp")});
}

// The terminal, which knows no menus, shows keys of its own until its owner
// gives it the menu's: they are the keys the menu's commands are built with,
// so a terminal on its own shows what the application would.
void TerminalPaneViewTest::terminalsOwnKeysAreTheMenusBuiltInKeys()
{
    const TalvoTerminalView::MenuKeys own;
    QCOMPARE(own.copy, MenuCommands::keys(MenuCommand::Copy));
    QCOMPARE(own.paste, MenuCommands::keys(MenuCommand::Paste));
    QCOMPARE(own.compose, MenuCommands::keys(MenuCommand::Compose));
    QCOMPARE(own.copyAll, MenuCommands::keys(MenuCommand::CopyAll));
    QCOMPARE(own.selectAll, MenuCommands::keys(MenuCommand::SelectAll));
    QCOMPARE(own.clear, MenuCommands::keys(MenuCommand::ClearPane));
    // Without a menu bar the pane gives its terminal those same keys.
    PaneFixture f;
    auto pane = f.make([] { return paneTestShell("exec sleep 100"); });
    const TalvoTerminalView::MenuKeys& given = pane->terminal()->menuKeys();
    QCOMPARE(given.copyAll, own.copyAll);
    QCOMPARE(given.clear, own.clear);
}

QTEST_MAIN(TerminalPaneViewTest)
#include "TerminalPaneViewTest.moc"
