// Every window as it is drawn, in every built-in theme: each visible text must
// stand out from what is really painted behind it as WCAG 2.1 asks (4.5:1,
// 3:1 for large text; read at 200 %, see the test's environment), also after
// the theme is switched while the window is open, and at the windows'
// smallest sizes no text may be cut. The windows are opened as the application opens them, and
// so are the menus, context menus, tool tips and dialogs, which are windows
// of their own and take no colour from the window they belong to.

#include "TalvoServices/Commands.h"
#include "TalvomatApp/MainWindow.h"
#include "TalvoViews/ClaudeWindow/ClaudeWindowController.h"
#include "TalvoViews/ClaudeWindow/ClaudeWindowView.h"
#include "TalvoViews/Extensions/ExtensionsModel.h"
#include "TalvoViews/Extensions/ExtensionsView.h"
#include "TalvoViews/Extensions/ExtensionsWindowController.h"
#include "TalvoViews/Palette/CommandPalette.h"
#include "TalvoViews/Palette/PaletteConversationDialogs.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoViews/SettingsWindow/SettingsView.h"
#include "TalvoViews/SettingsWindow/SettingsWindowController.h"
#include "Support/DrawnText.h"
#include "Support/FakeClaude.h"
#include "Support/GitFixture.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "Support/HookMessages.h"
#include "Support/MainWindowFixture.h"
#include "Support/ScriptedDialogs.h"
#include "Support/TemporaryPrefs.h"
#include "TalvoServices/DialogService.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/Preview/FilePreviewView.h"
#include "TalvoViews/Sidebar/FileTreeView.h"
#include "TalvoViews/Sidebar/ProjectHeader.h"
#include "TalvoViews/Sidebar/SessionRow.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using TalvoCore::Workspace::SessionKind;

namespace {

/// Shows `window` and lets its first layouts and paints settle.
bool shown(QWidget* window)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    QTest::qWait(30);
    return true;
}

/// The top-level windows of the application that are shown now, menus and tooltips aside.
QList<QWidget*> shownWindows()
{
    QList<QWidget*> result;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && !(top->windowFlags() & (Qt::Popup | Qt::ToolTip) & ~Qt::Window))
            result << top;
    return result;
}

/// The diff pane in `window` once its lines are shown, or null.
const FilePreviewView* shownDiff(QWidget* window)
{
    // The diff is read on a pool thread: its lines come a little later.
    for (int turn = 0; turn < 250; ++turn) {
        for (FilePreviewView* view : window->findChildren<FilePreviewView*>())
            if (view->isVisible() && view->shown() == FilePreviewView::Shown::Text
                && view->plainText().contains(QLatin1String("+Trzecia")))
                return view;
        QTest::qWait(20);
    }
    return nullptr;
}

/// What kind of window of its own a popup check sees.
enum class Popup { Menu, ToolTip, Dialog };

/// The tool tip shown now, if any.
QWidget* shownToolTip()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->inherits("QTipLabel"))
            return top;
    return nullptr;
}

/// Runs `open`, which shows a popup menu or a modal dialog (and may wait in
/// it until it closes), checks that popup with `check` while it is up, and
/// closes it. False when nothing came up.
bool whileShown(const std::function<void()>& open, const std::function<void(QWidget*)>& check)
{
    bool seen = false;
    const auto look = [&] {
        QWidget* shown = QApplication::activePopupWidget();
        if (!shown)
            shown = QApplication::activeModalWidget();
        if (!shown || seen)
            return;
        seen = true;
        QTest::qWait(30);
        check(shown);
        if (auto* dialog = qobject_cast<QDialog*>(shown))
            dialog->reject();
        else
            shown->close();
    };
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, look);
    timer.start();
    open();
    for (int turn = 0; turn < 50 && !seen; ++turn)
        QTest::qWait(20);
    timer.stop();
    return seen;
}

/// Every window the application opens, with a check run in each state worth looking at.
class WindowWalk {
public:
    using Check = std::function<void(QWidget* window, const QString& where)>;
    /// A menu, tool tip or dialog, checked against the theme shown.
    using PopupCheck = std::function<void(QWidget* popup, Popup kind, const TalvoCore::Themes::Theme& theme,
                                          const QString& where)>;

    WindowWalk(const QString& folder, Check check, PopupCheck popupCheck = {})
        : m_folder(folder)
        , m_check(std::move(check))
        , m_popupCheck(std::move(popupCheck))
    {
    }

    /// `theme` chosen before the windows are made; `switchTo`, when given, chosen after each is open.
    void run(const std::string& theme, const std::string& switchTo = {})
    {
        ScriptedDialogs dialogs;
        MainWindowFixture fixture;
        fixture.themes.choose(theme);
        const std::string shownTheme = switchTo.empty() ? theme : switchTo;
        const auto settle = [&] {
            if (!switchTo.empty())
                fixture.themes.choose(switchTo);
            QTest::qWait(30);
        };
        const QString name = QString::fromStdString(shownTheme);
        MainWindow& window = fixture.window;
        window.resize(1280, 800);
        if (!shown(&window))
            return fail(name + QStringLiteral(": the main window was not shown"));

        // The empty state, then a project with a shell session and its sidebar tabs.
        settle();
        m_check(&window, name + QStringLiteral(" / pusty obszar"));
        const auto project = fixture.store.addProject(m_folder.toStdString(), std::string("Projekt"));
        fixture.store.addSession(project.id, SessionKind::Shell, std::string("Terminal"));
        // A session waiting for a permission, one done and one at work: the
        // sidebar's states, badges and reasons as they are painted.
        const auto waiting = fixture.store.addSession(project.id, SessionKind::Claude, std::string("Naprawa"));
        const auto done = fixture.store.addSession(project.id, SessionKind::Claude, std::string("Testy"));
        auto permission = hookMessage(waiting.id, "Notification");
        permission.notificationType = "permission_prompt";
        permission.tool = "Bash";
        permission.detail = "ls -la";
        permission.message = "Claude needs your permission to use Bash";
        fixture.store.handle(hookMessage(waiting.id, "UserPromptSubmit"));
        fixture.store.handle(permission);
        fixture.store.handle(hookMessage(done.id, "UserPromptSubmit"));
        fixture.store.handle(hookMessage(done.id, "Stop"));
        QTest::qWait(100);
        m_check(&window, name + QStringLiteral(" / sesje"));
        const auto theme_ = [&] { return fixture.themes.current(); };
        if (m_popupCheck) {
            settle();
            checkMenus(window, theme_(), name);
        }
        fixture.themes.choose(theme);
        fixture.commands.targets().shell().showSidebar(SidebarMode::Files);
        QTest::qWait(200);
        m_check(&window, name + QStringLiteral(" / pliki"));
        if (m_popupCheck) {
            settle();
            if (auto* files = window.findChild<FileTreeView*>())
                if (auto* list = files->findChild<QAbstractItemView*>(); list && list->model() && list->model()->rowCount() > 0) {
                    const QPoint at = list->visualRect(list->model()->index(0, 0)).center();
                    expectPopup(Popup::Menu, theme_(), name + QStringLiteral(" / menu pliku"), [&] {
                        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
                        QApplication::sendEvent(list->viewport(), &event);
                    });
                }
            fixture.themes.choose(theme);
        }
        fixture.commands.targets().shell().showSidebar(SidebarMode::Changes);
        QTest::qWait(200);
        m_check(&window, name + QStringLiteral(" / zmiany"));
        fixture.commands.targets().shell().showSidebar(SidebarMode::Sessions);

        // A changed file's diff in a pane: its added and removed lines are drawn in the terminal's green and red.
        fixture.commands.sessions().openDiff((m_folder + QStringLiteral("/README.md")).toStdString());
        if (shownDiff(&window)) {
            settle();
            m_check(&window, name + QStringLiteral(" / różnice"));
        } else {
            fail(name + QStringLiteral(" / różnice: no diff was shown"));
        }
        fixture.themes.choose(theme);

        // Dialogs the application makes without a parent (the update check's
        // alerts), the folder chooser of "Otwórz folder…" and "O Talvomat".
        if (m_popupCheck) {
            setDialogService(nullptr);
            settle();
            expectPopup(Popup::Dialog, theme_(), name + QStringLiteral(" / komunikat bez okna"), [] {
                dialogService().alert(nullptr, DialogAlert{QStringLiteral("Nie udało się sprawdzić aktualizacji"),
                                                           QStringLiteral("Serwer nie odpowiada."), {},
                                                           DialogAlert::Style::Warning});
            });
            expectPopup(Popup::Dialog, theme_(), name + QStringLiteral(" / otwórz folder"),
                        [&] { fixture.commands.sessions().openProject(); });
            for (QAction* action : window.menuBar()->actions())
                if (action->menu())
                    for (QAction* item : action->menu()->actions())
                        if (item->text() == QLatin1String("O Talvomat"))
                            expectPopup(Popup::Dialog, theme_(), name + QStringLiteral(" / o programie"),
                                        [item] { item->trigger(); });
            setDialogService(&dialogs);
            fixture.themes.choose(theme);
        }

        // The palette over the main window.
        {
            CommandPalette palette;
            palette.show(&window, fixture.store, fixture.commands.conversations(), fixture.themes);
            QTest::qWait(50);
            settle();
            for (QWidget* top : shownWindows())
                m_check(top, name + QStringLiteral(" / paleta"));
        }
        fixture.themes.choose(theme);

        // The resume and search pickers.
        {
            PaletteConversationDialogs pickers(fixture.themes);
            pickers.transcriptRoot = (m_folder + QStringLiteral("/brak")).toStdString();
            pickers.showResume(&window, ResumeRequest{QStringLiteral("Projekt"), m_folder, {}}, [](auto) {});
            if (QDialog* dialog = pickers.openDialog(); dialog && shown(dialog)) {
                settle();
                m_check(dialog, name + QStringLiteral(" / wznów rozmowę"));
                dialog->reject();
            }
            fixture.themes.choose(theme);
            pickers.showSearch(&window, [](auto) {});
            if (QDialog* dialog = pickers.openDialog(); dialog && shown(dialog)) {
                settle();
                m_check(dialog, name + QStringLiteral(" / szukaj w rozmowach"));
                dialog->reject();
            }
        }
        fixture.themes.choose(theme);

        // The button editor and the composer: sheets of the main window.
        fixture.commands.buttons().showButtonsEditor(project.id);
        QTest::qWait(50);
        if (auto* sheet = window.findChild<QDialog*>(); sheet && sheet->isVisible()) {
            settle();
            m_check(sheet, name + QStringLiteral(" / przyciski poleceń"));
            sheet->reject();
        }
        fixture.themes.choose(theme);
        QTest::qWait(50);
        if (fixture.commands.targets().focusedPane()) {
            fixture.commands.panes().compose();
            QTest::qWait(50);
            for (QDialog* sheet : window.findChildren<QDialog*>())
                if (sheet->isVisible()) {
                    settle();
                    m_check(sheet, name + QStringLiteral(" / wiadomość"));
                    sheet->reject();
                }
        }
        fixture.themes.choose(theme);

        // Settings, each tab.
        {
            SettingsWindowController settings(fixture.themes, fixture.preferences, nullptr);
            settings.show();
            QWidget* view = settings.window();
            if (shown(view)) {
                settle();
                const auto tabs = view->findChildren<QTabWidget*>();
                for (QTabWidget* tab : tabs)
                    for (int i = 0; i < tab->count(); ++i) {
                        tab->setCurrentIndex(i);
                        QTest::qWait(30);
                        m_check(view, name + QStringLiteral(" / ustawienia / ") + tab->tabText(i));
                    }
                if (tabs.isEmpty())
                    m_check(view, name + QStringLiteral(" / ustawienia"));
            }
        }
        fixture.themes.choose(theme);

        // The extensions window, each pane. It keeps the theme of its first opening.
        {
            const auto current = fixture.themes.current();
            ExtensionsWindowController extensions(current, [] { return TalvoCore::Support::Environment{}; });
            ExtensionsView* view = extensions.window();
            if (shown(view)) {
                for (auto tab : {ExtensionsModel::Tab::Wtyczki, ExtensionsModel::Tab::Skille, ExtensionsModel::Tab::Marketplace}) {
                    extensions.model()->setTab(tab);
                    QTest::qWait(50);
                    m_check(view, name + QStringLiteral(" / rozszerzenia / %1").arg(int(tab)));
                }
            }
        }

        // The Claude window, both tabs, following theme changes as the application wires it.
        {
            ClaudeWindowController claude(fixture.themes.current(), [] { return ClaudeRunner::Environment{}; }, fixture.preferences);
            QObject::connect(&fixture.themes, &ThemeManager::currentChanged, &claude,
                             [&] { claude.setTheme(fixture.themes.current()); });
            claude.show(ClaudeTab::Czat);
            if (shown(claude.window())) {
                settle();
                m_check(claude.window(), name + QStringLiteral(" / Claude / czat"));
                claude.show(ClaudeTab::Pisarz);
                QTest::qWait(50);
                m_check(claude.window(), name + QStringLiteral(" / Claude / pisarz"));
            }
        }
    }

    QStringList failures;

private:
    void fail(const QString& text) { failures << text; }

    void expectPopup(Popup kind, const TalvoCore::Themes::Theme& theme, const QString& where,
                     const std::function<void()>& open)
    {
        if (!whileShown(open, [&](QWidget* popup) { m_popupCheck(popup, kind, theme, where); }))
            fail(where + QStringLiteral(": nothing came up"));
    }

    /// The menu bar's menus, a session row's and the project's menus, and a tool tip.
    void checkMenus(MainWindow& window, const TalvoCore::Themes::Theme& theme, const QString& name)
    {
        QMenuBar* bar = window.menuBar();
        for (QAction* action : bar->actions()) {
            if (!action->menu() || !action->isVisible())
                continue;
            QMenu* menu = action->menu();
            expectPopup(Popup::Menu, theme, name + QStringLiteral(" / menu ") + action->text(), [&] {
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(action).center());
                // The first enabled item highlighted, as under the pointer.
                for (QAction* item : menu->actions())
                    if (item->isEnabled() && !item->isSeparator() && !item->menu()) {
                        menu->setActiveAction(item);
                        break;
                    }
            });
        }
        if (auto* row = window.findChild<SessionRow*>()) {
            const QPoint at = row->rect().center();
            expectPopup(Popup::Menu, theme, name + QStringLiteral(" / menu sesji"), [&] {
                QContextMenuEvent event(QContextMenuEvent::Mouse, at, row->mapToGlobal(at));
                QApplication::sendEvent(row, &event);
            });
            QTest::qWait(20);
            QHelpEvent help(QEvent::ToolTip, at, row->mapToGlobal(at));
            QApplication::sendEvent(row, &help);
            QTest::qWait(50);
            if (QWidget* tip = shownToolTip())
                m_popupCheck(tip, Popup::ToolTip, theme, name + QStringLiteral(" / podpowiedź"));
            else
                fail(name + QStringLiteral(" / podpowiedź: no tool tip came up"));
            QToolTip::hideText();
        }
        if (auto* header = window.findChild<ProjectHeader*>())
            expectPopup(Popup::Menu, theme, name + QStringLiteral(" / menu projektu"),
                        [&] { QTest::mouseClick(header->projectButton(), Qt::LeftButton); });
    }

    QString m_folder;
    Check m_check;
    PopupCheck m_popupCheck;
};

/// The lines of what in `popup` does not follow `theme`: a menu's or tool
/// tip's surface is the theme's card, its border the theme's line and its
/// highlighted item the accent; a dialog's face is the theme's window colour;
/// all their texts read, and a file dialog writes its dates in Polish.
QStringList popupFaults(QWidget* popup, Popup kind, const TalvoCore::Themes::Theme& theme, const QString& where)
{
    QStringList faults;
    const QImage image = popup->grab().toImage();
    const qreal ratio = popup->devicePixelRatioF();
    // A dialog's face is the theme's window colour, or its field colour where a list fills most of it.
    const QPalette themed = ThemePalette::palette(theme);
    const QColor surface = kind == Popup::Dialog ? themed.color(QPalette::Window) : ThemePalette::color(theme.ui.card);
    const QColor face = DrawnText::coloursIn(image, image.rect()).background;
    if (DrawnText::contrast(face, surface) > 1.05
        && (kind != Popup::Dialog || DrawnText::contrast(face, themed.color(QPalette::Base)) > 1.05))
        faults << where + QStringLiteral(": surface %1, the theme's is %2").arg(face.name(), surface.name());
    if (kind != Popup::Dialog) {
        const QColor border = image.pixelColor(image.width() / 2, 0);
        const QColor line = ThemePalette::color(theme.ui.line);
        if (DrawnText::contrast(border, line) > 1.1)
            faults << where + QStringLiteral(": border %1, the theme's line is %2").arg(border.name(), line.name());
    }
    if (auto* menu = qobject_cast<QMenu*>(popup); menu && menu->activeAction()) {
        const QRect item = menu->actionGeometry(menu->activeAction());
        const QColor lit = DrawnText::coloursIn(image, QRect(item.topLeft() * ratio, item.size() * ratio)).background;
        const QColor accent = ThemePalette::color(theme.ui.accent);
        if (DrawnText::contrast(lit, accent) > 1.1)
            faults << where + QStringLiteral(": highlighted item %1, the theme's accent is %2").arg(lit.name(), accent.name());
    }
    faults << DrawnText::unreadableTexts(popup, where) << DrawnText::unreadablePaintedTexts(popup, where);
    // "O Talvomat" shows the program's icon, not Qt's clip-art.
    if (auto* box = qobject_cast<QMessageBox*>(popup); box && where.endsWith(QLatin1String("o programie"))) {
        const QPixmap shownIcon = box->iconPixmap();
        const QImage own =
            programIcon().pixmap(shownIcon.deviceIndependentSize().toSize(), shownIcon.devicePixelRatio()).toImage();
        if (shownIcon.isNull() || shownIcon.toImage() != own)
            faults << where + QStringLiteral(": the message shows another icon than the program's");
    }
    if (auto* files = qobject_cast<QFileDialog*>(popup)) {
        // The date column: a Polish date under any locale of the system.
        auto* view = files->findChild<QAbstractItemView*>(QStringLiteral("treeView"));
        const QAbstractItemModel* model = view ? view->model() : nullptr;
        QString shown;
        // The folder is read on a thread of Qt's own: its rows come a little later.
        for (int turn = 0; turn < 250 && model && shown.isEmpty(); ++turn) {
            for (int row = 0; row < model->rowCount(view->rootIndex()) && shown.isEmpty(); ++row)
                shown = model->index(row, 3, view->rootIndex()).data().toString();
            if (shown.isEmpty())
                QTest::qWait(20);
        }
        if (shown.isEmpty())
            faults << where + QStringLiteral(": the file chooser shows no dates");
        const QString polish = QLocale(QLocale::Polish, QLocale::Poland).toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
        if (!shown.isEmpty() && QLocale(QLocale::Polish, QLocale::Poland).toDateTime(shown, QLocale::ShortFormat).isNull()
            && QLocale(QLocale::Polish, QLocale::Poland).toDateTime(shown, QLocale::LongFormat).isNull())
            faults << where + QStringLiteral(": the date column reads \"%1\", not a Polish date like \"%2\"").arg(shown, polish);
    }
    return faults;
}

} // namespace

class WindowsInEveryThemeTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyTextIsReadable_data();
    void everyTextIsReadable();
    void readableAfterSwitchingWhileOpen_data();
    void readableAfterSwitchingWhileOpen();
    void noTextIsCutAtTheSmallestSizes();

private:
    void walk(const std::string& theme, const std::string& switchTo, bool smallest);

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<TemporaryPrefs> m_prefs;
    QByteArray m_savedHome;
    // The Claude sessions run the fake, which waits at its prompt: they live
    // on and take the hook messages (without `claude` they end at once).
    std::unique_ptr<FakeClaude> m_claude;
    QByteArray m_savedFakeDir;
};

void WindowsInEveryThemeTest::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_prefs = std::make_unique<TemporaryPrefs>();
    QDir(m_home->path()).mkpath(QStringLiteral("home/projekt"));
    // A repository with changes: git-coloured names in "Pliki", counts in
    // "Zmiany", and a diff with added and removed lines.
    const QString folder = m_home->filePath(QStringLiteral("home/projekt"));
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(folder + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(QStringLiteral("README.md"), "# Projekt\n\nPierwsza linia.\nDruga linia.\n");
    QVERIFY(runGitIn(folder, {QStringLiteral("init"), QStringLiteral("-q")}));
    QVERIFY(runGitIn(folder, {QStringLiteral("add"), QStringLiteral("README.md")}));
    QVERIFY(runGitIn(folder, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Start")}));
    write(QStringLiteral("README.md"), "# Projekt\n\nPierwsza linia.\nTrzecia linia.\n");
    write(QStringLiteral("nowy.txt"), "nowy\n");
    TalvoCore::Support::setHomeFolder(m_home->filePath(QStringLiteral("home")).toStdString());
    // Where the folder chooser starts: a folder with a folder in it.
    m_savedHome = qgetenv("HOME");
    qputenv("HOME", m_home->filePath(QStringLiteral("home")).toLocal8Bit());
    // Sessions start in a login shell, which sets PATH from the profiles:
    // the home's profile puts the fake first.
    m_claude = std::make_unique<FakeClaude>();
    const auto fake = m_claude->environment();
    write(QStringLiteral("../.profile"), "PATH=\"" + QByteArray::fromStdString(fake.at("PATH")) + ":$PATH\"; export PATH\n");
    m_savedFakeDir = qgetenv("TALVO_FAKE_CLAUDE_DIR");
    qputenv("TALVO_FAKE_CLAUDE_DIR", QByteArray::fromStdString(fake.at("TALVO_FAKE_CLAUDE_DIR")));
}

void WindowsInEveryThemeTest::cleanup()
{
    TalvoCore::Support::setHomeFolder(std::nullopt);
    qputenv("HOME", m_savedHome);
    if (m_savedFakeDir.isNull())
        qunsetenv("TALVO_FAKE_CLAUDE_DIR");
    else
        qputenv("TALVO_FAKE_CLAUDE_DIR", m_savedFakeDir);
    m_claude.reset();
    m_prefs.reset();
    m_home.reset();
}

void WindowsInEveryThemeTest::walk(const std::string& theme, const std::string& switchTo, bool smallest)
{
    // The reason a session waits and its "czeka" are what the sidebar is for: they read as body text.
    // A theme card's terminal sample shows that theme's own terminal colours
    // as the terminal will: a swatch, not a text of the interface.
    static const QStringList kTerminalSample = {QStringLiteral("✻"), QStringLiteral("Edytuję"), QStringLiteral("wms.py"),
                                                QStringLiteral("+ def przydziel()"), QStringLiteral("czeka na zgodę"),
                                                QStringLiteral("❯ █")};
    const auto waitingText = [](const QWidget* widget, const QString& text) {
        if (widget && widget->inherits("ThemeGrid"))
            return false;
        const auto* note = qobject_cast<const WaitingNote*>(widget);
        return (note && note->framed()) || text == QLatin1String("czeka");
    };
    // Every other text as WCAG 2.1 asks: 4.5:1, 3:1 where it is large.
    const auto mostRead = [waitingText](const QWidget* widget, const QString& text) {
        if (widget && widget->inherits("ThemeGrid") && kTerminalSample.contains(text.trimmed()))
            return 0.0;
        return waitingText(widget, text) ? 4.5 : DrawnText::kByFont;
    };
    // The waiting texts keep the warning's hue (within 10°): readable is not
    // enough where the colour is what sets a waiting row apart. Checked where
    // the theme shown is the one chosen throughout.
    std::optional<QColor> warning;
    if (switchTo.empty())
        for (const auto& builtin : TalvoCore::Themes::BuiltinThemes::all())
            if (builtin.id == theme)
                warning = ThemePalette::color(builtin.ui.warning);
    const auto check = [smallest, mostRead, waitingText, warning](QWidget* window, const QString& where) -> QStringList {
        if (!smallest)
            return DrawnText::unreadableTexts(window, where)
                   << DrawnText::unreadablePaintedTexts(window, where, DrawnText::kByFont, mostRead)
                   << (warning ? DrawnText::offHueTexts(window, where, *warning, 10, waitingText) : QStringList());
        const QSize before = window->size();
        window->resize(window->minimumSizeHint().expandedTo(window->minimumSize()));
        QTest::qWait(30);
        QStringList found = DrawnText::cutTexts(window, where);
        window->resize(before);
        return found;
    };
    QStringList failures;
    WindowWalk::PopupCheck popups;
    if (!smallest)
        popups = [&](QWidget* popup, Popup kind, const TalvoCore::Themes::Theme& shown, const QString& where) {
            failures << popupFaults(popup, kind, shown, where);
        };
    WindowWalk walk(m_home->filePath(QStringLiteral("home/projekt")),
                    [&](QWidget* window, const QString& where) { failures << check(window, where); }, popups);
    walk.run(theme, switchTo);
    failures << walk.failures;
    failures.removeDuplicates();
    // One line each: a long message would be cut.
    for (const QString& failure : std::as_const(failures))
        qWarning().noquote() << failure;
    QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("%1 faults, listed above").arg(failures.size())));
}

void WindowsInEveryThemeTest::everyTextIsReadable_data()
{
    QTest::addColumn<QString>("theme");
    for (const auto& theme : TalvoCore::Themes::BuiltinThemes::all())
        QTest::newRow(theme.id.c_str()) << QString::fromStdString(theme.id);
}

void WindowsInEveryThemeTest::everyTextIsReadable()
{
    QFETCH(QString, theme);
    walk(theme.toStdString(), {}, false);
}

void WindowsInEveryThemeTest::readableAfterSwitchingWhileOpen_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // From light to dark and back: what keeps a colour of the first theme shows in the second.
    QTest::newRow("to dark") << "talvo-dzien" << "talvo-noc";
    QTest::newRow("to light") << "talvo-noc" << "talvo-dzien";
}

void WindowsInEveryThemeTest::readableAfterSwitchingWhileOpen()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    walk(from.toStdString(), to.toStdString(), false);
}

void WindowsInEveryThemeTest::noTextIsCutAtTheSmallestSizes()
{
    walk("talvo-dzien", {}, true);
}

QTEST_MAIN(WindowsInEveryThemeTest)
#include "WindowsInEveryThemeTest.moc"
