// Every top-level window on a small screen at 200 %: a 1920 × 1080 screen
// at scale 2 is 960 × 540 logical pixels, less than some windows' usual size
// and minimum. Each window, opened as the application opens it, must lie
// whole within the screen's available area with its frame, keep a minimum
// that fits there (so the user can make it smaller, not only larger), and
// lay its content out at that size without squeezing it below what the
// content needs: the Claude window's input box on the screen, not below it.
// (The test runs on a screen of that size: see the test's environment.)

#include "TalvoServices/Commands.h"
#include "TalvomatApp/FilePreviewWindow.h"
#include "TalvomatApp/MainWindow.h"
#include "TalvoViews/ClaudeWindow/ChatInput.h"
#include "TalvoViews/ClaudeWindow/ChatView.h"
#include "TalvoViews/ClaudeWindow/ClaudeWindowController.h"
#include "TalvoViews/ClaudeWindow/ClaudeWindowView.h"
#include "TalvoViews/ClaudeWindow/WriterView.h"
#include "TalvoViews/Extensions/CandidatesSheet.h"
#include "TalvoViews/Extensions/ExtensionsModel.h"
#include "TalvoViews/Extensions/ExtensionsView.h"
#include "TalvoViews/Extensions/ExtensionsWindowController.h"
#include "TalvoViews/Palette/CommandPalette.h"
#include "TalvoViews/Palette/PaletteConversationDialogs.h"
#include "TalvoViews/Palette/PalettePanel.h"
#include "TalvoViews/SettingsWindow/SettingsView.h"
#include "TalvoViews/SettingsWindow/SettingsWindowController.h"
#include "TalvoViews/Updates/ProgressWindow.h"
#include "Support/MainWindowFixture.h"
#include "Support/ScriptedDialogs.h"
#include "Support/TemporaryPrefs.h"
#include "TalvoCore/Support/HomeFolder.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using TalvoCore::Workspace::SessionKind;

namespace {

/// Where a window's client must lie: the available area less the frame
/// around it, as the window manager (here the platform plugin) frames it.
QRect room(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    return window->screen()->availableGeometry().marginsRemoved(margins);
}

/// What is wrong with how `window` sits on its screen, one line each.
QStringList misfits(QWidget* window, const QList<QWidget*>& mustShow)
{
    QStringList faults;
    const QRect area = window->screen()->availableGeometry();
    const auto text = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    if (!area.contains(window->frameGeometry()))
        faults << QStringLiteral("frame %1 outside the area %2").arg(text(window->frameGeometry()), text(area));
    const QSize fits = room(window).size();
    const QSize minimum = window->minimumSize();
    if (minimum.width() > fits.width() || minimum.height() > fits.height())
        faults << QStringLiteral("minimum %1×%2 larger than the room %3×%4")
                      .arg(minimum.width()).arg(minimum.height()).arg(fits.width()).arg(fits.height());
    // What the content needs at least, against what it has.
    if (QLayout* layout = window->layout()) {
        const QSize needs = layout->totalMinimumSize();
        if (needs.width() > window->width() || needs.height() > window->height())
            faults << QStringLiteral("content needs %1×%2, has %3×%4")
                          .arg(needs.width()).arg(needs.height()).arg(window->width()).arg(window->height());
    }
    // Whole on screen: within the window and not cut by anything that scrolls.
    for (QWidget* part : mustShow) {
        const QRect inWindow(part->mapTo(window, QPoint(0, 0)), part->size());
        if (!part->isVisible() || !window->rect().contains(inWindow) || part->visibleRegion().boundingRect() != part->rect())
            faults << QStringLiteral("%1 at %2, not whole in the window's %3")
                          .arg(QString::fromLatin1(part->metaObject()->className()), text(inWindow), text(window->rect()));
    }
    return faults;
}

bool exposed(QWidget* window)
{
    if (!window->isVisible())
        window->show();
    return QTest::qWaitForWindowExposed(window);
}

} // namespace

class WindowFitTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void theScreenIsSmall();
    void everyWindowFits_data();
    void everyWindowFits();
    void theClaudeWindowShrinksAndComesBackFitted();

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<TemporaryPrefs> m_prefs;
};

void WindowFitTest::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_prefs = std::make_unique<TemporaryPrefs>();
    QDir(m_home->path()).mkpath(QStringLiteral("projekt"));
    TalvoCore::Support::setHomeFolder(m_home->path().toStdString());
}

void WindowFitTest::cleanup()
{
    TalvoCore::Support::setHomeFolder(std::nullopt);
    m_prefs.reset();
    m_home.reset();
}

void WindowFitTest::theScreenIsSmall()
{
    // A test of nothing on a larger screen: the environment sets the screen.
    const QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    QCOMPARE(screen->availableGeometry().size(), QSize(960, 540));
    QCOMPARE(screen->devicePixelRatio(), 2.0);
}

void WindowFitTest::everyWindowFits_data()
{
    QTest::addColumn<QString>("window");
    for (const char* name : {"główne okno", "ustawienia", "rozszerzenia", "znalezione skille", "Claude: czat",
                             "Claude: pisarz", "podgląd pliku", "paleta", "wznów rozmowę", "szukaj w rozmowach",
                             "przyciski poleceń", "wiadomość", "aktualizacja"})
        QTest::newRow(name) << QString::fromUtf8(name);
}

void WindowFitTest::everyWindowFits()
{
    QFETCH(QString, window);
    ScriptedDialogs dialogs;
    MainWindowFixture fixture;
    const QString folder = m_home->filePath(QStringLiteral("projekt"));
    const auto project = fixture.store.addProject(folder.toStdString(), std::string("Projekt"));
    fixture.store.addSession(project.id, SessionKind::Shell, std::string("Terminal"));
    QVERIFY(exposed(&fixture.window));
    QTest::qWait(50);

    // Each opens its window as the application does and names the parts that must show.
    QWidget* shown = nullptr;
    QList<QWidget*> parts;
    std::unique_ptr<SettingsWindowController> settings;
    std::unique_ptr<ExtensionsWindowController> extensions;
    std::unique_ptr<ClaudeWindowController> claude;
    std::unique_ptr<FilePreviewWindow> preview;
    std::unique_ptr<CommandPalette> palette;
    std::unique_ptr<PaletteConversationDialogs> pickers;
    std::unique_ptr<ProgressWindow> progress;
    const auto openClaude = [&](ClaudeTab tab) {
        claude = std::make_unique<ClaudeWindowController>(fixture.themes.current(),
                                                          [] { return ClaudeRunner::Environment{}; }, fixture.preferences);
        claude->show(tab);
        shown = claude->window();
    };
    const auto openExtensions = [&] {
        extensions = std::make_unique<ExtensionsWindowController>(fixture.themes.current(),
                                                                  [] { return TalvoCore::Support::Environment{}; });
        extensions->show();
    };
    const std::map<QString, std::function<void()>> openers = {
        {QStringLiteral("główne okno"), [&] { shown = &fixture.window; }},
        {QStringLiteral("ustawienia"),
         [&] {
             settings = std::make_unique<SettingsWindowController>(fixture.themes, fixture.preferences, nullptr);
             settings->show();
             shown = settings->window();
         }},
        {QStringLiteral("rozszerzenia"),
         [&] {
             openExtensions();
             shown = extensions->window();
         }},
        {QStringLiteral("znalezione skille"),
         [&] {
             openExtensions();
             QVERIFY(exposed(extensions->window()));
             TalvoCore::Skills::SkillCandidate candidate;
             candidate.name = "pisanie";
             candidate.description = "Jak pisać opisy.";
             candidate.path = folder.toStdString();
             extensions->model()->setCandidates({candidate});
             QTRY_VERIFY(extensions->window()->sheet() && extensions->window()->sheet()->isVisible());
             shown = extensions->window()->sheet();
         }},
        {QStringLiteral("Claude: czat"),
         [&] {
             openClaude(ClaudeTab::Czat);
             parts << claude->window()->chatView()->input() << claude->window()->chatView()->sendButton();
         }},
        {QStringLiteral("Claude: pisarz"),
         [&] {
             openClaude(ClaudeTab::Pisarz);
             parts << claude->window()->writerView()->instructionField() << claude->window()->writerView()->copyButton();
         }},
        {QStringLiteral("podgląd pliku"),
         [&] {
             QFile file(folder + QStringLiteral("/notatki.txt"));
             QVERIFY(file.open(QIODevice::WriteOnly));
             file.write("Pierwsza linia.\n");
             file.close();
             preview = std::make_unique<FilePreviewWindow>(fixture.preferences);
             preview->setTheme(fixture.themes.current());
             preview->preview(file.fileName());
             shown = preview.get();
             parts << preview->openButton();
         }},
        {QStringLiteral("paleta"),
         [&] {
             palette = std::make_unique<CommandPalette>();
             palette->show(&fixture.window, fixture.store, fixture.commands.conversations(), fixture.themes);
             QVERIFY(palette->panel());
             // Drawn inside the main window: the main window must hold it whole.
             shown = &fixture.window;
             parts << palette->panel();
         }},
        {QStringLiteral("wznów rozmowę"),
         [&] {
             pickers = std::make_unique<PaletteConversationDialogs>(fixture.themes);
             pickers->transcriptRoot = (folder + QStringLiteral("/brak")).toStdString();
             pickers->showResume(&fixture.window, ResumeRequest{QStringLiteral("Projekt"), folder, {}}, [](auto) {});
             shown = pickers->openDialog();
         }},
        {QStringLiteral("szukaj w rozmowach"),
         [&] {
             pickers = std::make_unique<PaletteConversationDialogs>(fixture.themes);
             pickers->transcriptRoot = (folder + QStringLiteral("/brak")).toStdString();
             pickers->showSearch(&fixture.window, [](auto) {});
             shown = pickers->openDialog();
         }},
        {QStringLiteral("przyciski poleceń"),
         [&] {
             fixture.commands.buttons().showButtonsEditor(project.id);
             QTRY_VERIFY(fixture.window.findChild<QDialog*>());
             shown = fixture.window.findChild<QDialog*>();
         }},
        {QStringLiteral("wiadomość"),
         [&] {
             QTRY_VERIFY(fixture.commands.targets().focusedPane());
             fixture.commands.panes().compose();
             QTRY_VERIFY(fixture.window.findChild<QDialog*>());
             shown = fixture.window.findChild<QDialog*>();
         }},
        {QStringLiteral("aktualizacja"),
         [&] {
             progress = std::make_unique<ProgressWindow>(QStringLiteral("Pobieranie aktualizacji…"));
             shown = progress.get();
         }},
    };
    openers.at(window)();
    QVERIFY(shown);
    QVERIFY(exposed(shown));
    QTest::qWait(50);
    const QStringList faults = misfits(shown, parts);
    for (const QString& fault : faults)
        qWarning().noquote() << window + QStringLiteral(": ") + fault;

    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 faults, listed above").arg(faults.size())));
    if (auto* dialog = qobject_cast<QDialog*>(shown); dialog && shown != &fixture.window)
        dialog->reject();
}

void WindowFitTest::theClaudeWindowShrinksAndComesBackFitted()
{
    MainWindowFixture fixture;
    QVERIFY(exposed(&fixture.window));
    const auto controller = [&] {
        return std::make_unique<ClaudeWindowController>(fixture.themes.current(),
                                                        [] { return ClaudeRunner::Environment{}; }, fixture.preferences);
    };
    {
        auto claude = controller();
        claude->show(ClaudeTab::Czat);
        ClaudeWindowView* window = claude->window();
        QVERIFY(exposed(window));
        // As small as the user drags it: down to its minimum, which fits the screen.
        window->resize(300, 200);
        QCOMPARE(window->size(), window->minimumSize());
        QVERIFY(window->minimumSize().height() <= room(window).height());
        QCOMPARE(misfits(window, {window->chatView()->input()}), QStringList());
        // A frame from a larger screen (as the 1642 × 1305), saved as the window closes.
        window->setGeometry(0, 0, 1642, 1305);
        window->close();
    }
    auto claude = controller();
    claude->show(ClaudeTab::Czat);
    ClaudeWindowView* window = claude->window();
    QVERIFY(exposed(window));
    QTest::qWait(50);
    QCOMPARE(misfits(window, {window->chatView()->input()}), QStringList());
}

QTEST_MAIN(WindowFitTest)
#include "WindowFitTest.moc"
