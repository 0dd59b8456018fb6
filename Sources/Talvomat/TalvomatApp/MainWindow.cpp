#include "TalvomatApp/MainWindow.h"

#include "TalvoServices/Commands.h"
#include "TalvomatApp/MainMenu.h"
#include "TalvoServices/Shortcuts.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoServices/PaneAction.h"
#include "TalvoViews/Panes/PaneAreaView.h"
#include "TalvoViews/Panes/PaneSheets.h"
#include "TalvoViews/Panes/FilePaneView.h"
#include "TalvoViews/Panes/TerminalPaneView.h"
#include "TalvoViews/Panes/TerminalSessions.h"
#include "TalvoTerminal/TalvoTerminalView.h"
#include "TalvoViews/Sidebar/SessionList.h"
#include "TalvoViews/Sidebar/SidebarView.h"
#include "TalvoWidgets/AccessibleFactory.h"
#include "TalvoWidgets/ApplicationTheme.h"
#include "TalvoWidgets/SymbolIcon.h"
#include "TalvoCore/Text/VisibleText.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"
#include "TalvoCore/Workspace/SessionLauncher.h"
#include "TalvoWidgets/WindowFitter.h"
#include "TalvoSettings/Preferences.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenuBar>
#include <QCoreApplication>
#include <QResizeEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>

#include <algorithm>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::SplitAxis;

MainWindow::MainWindow(StoreAdapter& adapter, ThemeManager& themes, Commands& commands, Preferences& preferences,
                       const std::function<void(QWidget*)>& placed, QWidget* parent)
    : QMainWindow(parent)
    , m_adapter(adapter)
    , m_themes(themes)
    , m_commands(commands)
    , m_preferences(preferences)
{
    setObjectName(QStringLiteral("TalvomatMain"));
    m_fitter = new WindowFitter(this, kMinimumSize);
    resize(kDefaultSize);
    m_fitter->centre(kDefaultSize);
    if (const QByteArray frame = m_preferences.mainWindowFrame(); !frame.isEmpty())
        restoreGeometry(frame);
    else if (!WindowFitter::knowsWorkArea() && !m_fitter->fitsPrimary(kDefaultSize))
        // Where the panels are unknown, a default that does not fit the
        // output's middle is better maximized: the compositor then sizes
        // it to the real work area.
        setWindowState(Qt::WindowMaximized);
    fitToScreen();
    if (placed)
        placed(this);

    // The window's colours and its two halves' parent come first: the views
    // are then made with both, instead of passing them down every child later.
    // Menus, tool tips and dialogs of no window take the application's.
    ApplicationTheme::follow(themes);
    setPalette(ThemePalette::palette(themes.current()));
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setChildrenCollapsible(false);
    m_split->setHandleWidth(1);
    // After the split, so that it goes after the panes that show its sessions.
    m_terminals = new TerminalSessions(adapter, this);
    connect(m_terminals, &TerminalSessions::exited, this, &MainWindow::sessionExited);
    m_paneArea = new PaneAreaView(adapter, themes, &commands, [this](const Uuid& id) { return makePane(id); }, m_split);
    m_sidebar = new SidebarView(adapter, themes, commands, preferences, m_split);
    m_sidebar->setMinimumWidth(200);
    m_sidebar->setMaximumWidth(420);
    m_split->addWidget(m_sidebar);
    m_split->addWidget(m_paneArea);
    connect(m_sidebar, &SidebarView::leaveRequested, m_paneArea, &PaneAreaView::takeFocus);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    setCentralWidget(m_split);
    // The sidebar's starting width is given before the first layout, so the
    // first frame already has it: set only once laid out, it showed first
    // at its own preferred width and jumped, and the whole window was laid
    // out twice. Set again then, for a window the restored frame made narrow.
    m_split->setSizes({kSidebarWidth, qMax(1, width() - kSidebarWidth)});
    QTimer::singleShot(0, this, [this] { m_split->setSizes({kSidebarWidth, qMax(1, m_split->width() - kSidebarWidth)}); });

    handOverTargets();
    buildMenus();

    connect(&themes, &ThemeManager::currentChanged, this, &MainWindow::scheduleChrome);
    connect(&adapter, &StoreAdapter::activeProjectChanged, this, &MainWindow::scheduleChrome);
    connect(&adapter, &StoreAdapter::focusedSessionChanged, this, &MainWindow::scheduleChrome);
    connect(&adapter, &StoreAdapter::projectsChanged, this, &MainWindow::scheduleChrome);
    connect(&adapter, &StoreAdapter::waitingCountChanged, this, &MainWindow::scheduleChrome);
    connect(&adapter, &StoreAdapter::sessionChanged, this, [this](const Uuid& id) {
        if (m_adapter.store().focusedSessionID() == id)
            scheduleChrome();
    });
    applyChrome();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus()
{
    m_menu = new MainMenu(*this, m_commands, m_preferences, [this] { emit closeRequested(); });
    // The find items follow the focused pane, which may change without the keyboard focus moving.
    connect(&m_adapter, &StoreAdapter::focusedSessionChanged, m_menu, &MainMenu::updateStandardItems);

    m_search = new QPushButton(this);
    m_search->setAccessibleName(QStringLiteral("Szukaj"));
    // Qt's interface of the menu bar lists its menus only: a screen reader
    // finds the button among the window's own children.
    AccessibleFactory::setRole(this, QAccessible::Window);
    AccessibleFactory::adopt(this, m_search);
    m_search->setFlat(true);
    m_search->setFocusPolicy(Qt::NoFocus);
    QFont searchFont = m_search->font();
    searchFont.setPixelSize(12);
    m_search->setFont(searchFont);
    connect(m_search, &QPushButton::clicked, this, [this] { m_commands.targets().shell().showPalette(); });
    menuBar()->setCornerWidget(m_search, Qt::TopRightCorner);
    updateSearchHint();
    connect(Shortcuts::Notifier::instance(), &Shortcuts::Notifier::changed, this, &MainWindow::updateSearchHint);
}

void MainWindow::updateSearchHint()
{
    // The palette's key as the menu holds it now (the user may have changed it).
    QAction* palette = m_menu->item(MenuCommand::Palette);
    const QString keys = palette ? Shortcuts::display(palette->shortcut()) : QString();
    const QString plain = QStringLiteral("  Szukaj sesji, polecenia, motywu…  ");
    m_searchTexts = keys.isEmpty() ? QStringList{plain, QString()}
                                   : QStringList{QStringLiteral("  Szukaj sesji, polecenia, motywu…   %1  ").arg(keys), plain,
                                                 QString()};
    fitSearchButton();
    m_search->setToolTip(keys.isEmpty() ? QStringLiteral("Szukaj sesji, poleceń z menu, motywów i rozmów do wznowienia")
                                        : QStringLiteral("Szukaj sesji, poleceń z menu, motywów i rozmów do wznowienia (%1)").arg(keys));
}

void MainWindow::fitSearchButton()
{
    // The menu bar sends menus that do not fit into its "»" list and gives the
    // corner its full size first: the search gives up its key, then its words
    // (the icon and the tooltip stay), before a menu has to go.
    if (m_searchTexts.isEmpty())
        return;
    if (!isVisible()) { // no width of its own yet: showing fits it again
        m_search->setText(m_searchTexts.first());
        return;
    }
    QMenuBar* bar = menuBar();
    const QString before = m_search->text();
    const int menus = bar->sizeHint().width() - m_search->sizeHint().width();
    for (const QString& text : std::as_const(m_searchTexts)) {
        if (m_search->text() != text)
            m_search->setText(text);
        if (menus + m_search->sizeHint().width() <= bar->width())
            break;
    }
    // The bar places its menus again only when it is resized itself, not
    // when its corner changes size.
    if (m_search->text() != before) {
        QResizeEvent relayout(bar->size(), bar->size());
        QCoreApplication::sendEvent(bar, &relayout);
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    m_everShown = true;
    fitSearchButton();
}

void MainWindow::fitToScreen()
{
    m_fitter->fit();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // F10 opens the menus from wherever the focus is; a terminal pane never
    // lets it get here: there it is the program's key, as in every terminal.
    if (event->key() == Qt::Key_F10 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        m_menu->openFirstMenu();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    fitSearchButton();
}

void MainWindow::handOverTargets()
{
    m_commands.targets().setThemes(&m_themes);
    m_commands.targets().setWindow(this);
    auto* sheets = new PaneSheets(m_preferences, this);
    m_commands.targets().setSheets(sheets, sheets);
}

void MainWindow::showSidebar(SidebarMode mode)
{
    if (!isSidebarVisible())
        toggleSidebar();
    m_sidebar->state()->setMode(mode);
    // The terminal keeps Tab: this is the keyboard's way into the sidebar
    // (and Escape there the way back).
    m_sidebar->focusPage();
}

PaneView* MainWindow::makePane(const Uuid& sessionID)
{
    const auto session = m_adapter.store().session(sessionID);
    if (!session || !m_adapter.store().project(session->projectID))
        return nullptr;
    PaneView* pane = nullptr;
    switch (session->kind) {
    case SessionKind::Claude:
    case SessionKind::Shell:
        pane = makeTerminalPane(sessionID);
        break;
    case SessionKind::File:
        pane = new FilePaneView(sessionID, m_adapter, m_themes, m_preferences);
        break;
    }
    if (pane)
        connect(pane, &PaneView::actionRequested, &m_commands.buttons(), &ButtonCommands::handlePaneAction);
    return pane;
}

TerminalPaneView* MainWindow::makeTerminalPane(const Uuid& sessionID)
{
    auto& store = m_adapter.store();
    auto session = store.session(sessionID);
    if (!session)
        return nullptr;
    auto project = store.project(session->projectID);
    if (!project)
        return nullptr;
    QPointer<Commands> commands(&m_commands);
    auto launch = [&store, commands, captured = *session, capturedProject = *project]() {
        // Read again at every start, so a restart resumes the latest conversation.
        auto session = store.session(captured.id).value_or(captured);
        auto project = store.project(session.projectID).value_or(capturedProject);
        if (!commands)
            return TalvoCore::Workspace::LaunchSpec{};
        // Only a conversation Claude Code wrote can be resumed: one named at
        // its start and never prompted would end the pane with "No
        // conversation found"; that pane begins a new conversation instead.
        std::optional<std::string> resume =
            session.kind == SessionKind::Claude ? session.claudeSessionID : std::nullopt;
        if (resume
            && !TalvoCore::Transcripts::ClaudeHistory::hasTranscript(*resume, project.path, commands->start().transcriptRoot(),
                                                                     session.transcriptPath))
            resume.reset();
        // A `claude` that only the application's own PATH finds starts by its
        // path: the login shell's profile may set a PATH without its folder.
        const std::optional<std::string> program =
            session.kind == SessionKind::Claude ? commands->start().claudeOutsideLoginPath() : std::nullopt;
        return TalvoCore::Workspace::SessionLauncher::spec(session, project, commands->start().claudeSettingsPath(),
                                                           commands->start().socketPath(), commands->start().environment(), resume,
                                                           program);
    };
    auto* pane = new TerminalPaneView(sessionID, launch, m_adapter, m_themes, m_preferences, *m_terminals);
    // Shown at once, started only with the login shell's PATH, and once the
    // pane area has made the panes of a large layout: their programs after
    // them, not among them.
    if (!m_commands.start().pathKnown() || (m_paneArea && m_paneArea->isMakingPanes())) {
        pane->holdStart();
        startWhenFree(pane);
    }
    connect(pane, &TerminalPaneView::exited, this, &MainWindow::sessionExited);
    connect(pane, &TerminalPaneView::composeRequested, this, [this](const Uuid& id) {
        m_adapter.store().focus(id);
        m_commands.panes().compose();
    });
    connect(pane, &TerminalPaneView::focusRequested, this, [this](const Uuid& id) {
        if (m_adapter.store().focusedSessionID() != id)
            m_adapter.store().focus(id);
    });
    return pane;
}

void MainWindow::sessionExited(const Uuid& sessionID, int code)
{
    if (auto transition = m_adapter.store().processExited(sessionID, code))
        m_commands.targets().shell().reportTransition(*transition);
}

void MainWindow::startWhenFree(TerminalPaneView* pane)
{
    if (!m_commands.start().pathKnown()) {
        connect(&m_commands.start(), &SessionStart::pathArrived, pane, [this, pane] { startWhenFree(pane); },
                Qt::SingleShotConnection);
        return;
    }
    if (m_paneArea && m_paneArea->isMakingPanes()) {
        connect(m_paneArea, &PaneAreaView::panesMade, pane, [this, pane] { startWhenFree(pane); }, Qt::SingleShotConnection);
        return;
    }
    queueStart(pane);
}

void MainWindow::queueStart(TerminalPaneView* pane)
{
    // Each start takes the GUI thread a few milliseconds; a restored
    // workspace's panes all become free at once and, started together, held
    // the window still for their sum. One a turn, the window answers between.
    m_heldStarts.emplace_back(pane);
    if (!m_startTimer) {
        m_startTimer = new QTimer(this);
        m_startTimer->setInterval(0);
        connect(m_startTimer, &QTimer::timeout, this, &MainWindow::startNextHeld);
    }
    m_startTimer->start();
}

void MainWindow::startNextHeld()
{
    std::erase_if(m_heldStarts, [](const QPointer<TerminalPaneView>& pane) { return !pane; });
    if (m_heldStarts.empty()) {
        m_startTimer->stop();
        return;
    }
    // The pane the user looks at first.
    auto next = m_heldStarts.begin();
    if (const auto focused = m_adapter.store().focusedSessionID())
        if (auto it = std::find_if(m_heldStarts.begin(), m_heldStarts.end(),
                                   [&](const QPointer<TerminalPaneView>& pane) { return pane->sessionID() == *focused; });
            it != m_heldStarts.end())
            next = it;
    const QPointer<TerminalPaneView> pane = *next;
    m_heldStarts.erase(next);
    pane->releaseStart();
    if (m_heldStarts.empty())
        m_startTimer->stop();
}

void MainWindow::toggleSidebar()
{
    const bool show = !m_sidebar->isVisible();
    m_sidebar->setVisible(show);
    if (show)
        m_split->setSizes({kSidebarWidth, qMax(1, m_split->width() - kSidebarWidth - m_split->handleWidth())});
}

bool MainWindow::isSidebarVisible() const
{
    return !m_sidebar->isHidden();
}

int MainWindow::sidebarWidth() const
{
    return m_split->sizes().value(0);
}

QString MainWindow::computedTitle() const
{
    const auto& store = m_adapter.store();
    QStringList parts;
    if (auto active = store.activeProjectID())
        if (auto project = store.project(*active))
            parts << QString::fromStdString(project->name);
    if (auto focused = store.focusedSessionID())
        if (auto session = store.session(*focused))
            parts << QString::fromStdString(session->title);
    // Names from outside (a folder's, a file's, Claude's title): the window
    // manager would obey their direction controls.
    QString title = QString::fromStdString(TalvoCore::Text::visibleText(parts.join(QStringLiteral(" › ")).toStdString()));
    if (title.isEmpty())
        title = QStringLiteral("Talvomat");
    const int waiting = store.waitingCount();
    if (waiting >= 1)
        title = QStringLiteral("(%1) ").arg(waiting) + title;
    return title;
}

void MainWindow::scheduleChrome()
{
    m_chrome.schedule();
}

void MainWindow::applyChrome()
{
    const TalvoCore::Themes::Theme& theme = m_themes.current();
    setWindowTitle(computedTitle());
    if (m_chromeTheme == theme)
        return;
    m_chromeTheme = theme;
    QPalette palette = ThemePalette::palette(theme);
    setPalette(palette);
    // The divider is the theme's line colour.
    QPalette split = m_split->palette();
    split.setColor(QPalette::Window, ThemePalette::color(theme.ui.line));
    m_split->setPalette(split);
    m_split->handle(1)->setAutoFillBackground(true);
    m_split->handle(1)->setPalette(split);
    QPalette paneArea = m_paneArea->palette();
    paneArea.setColor(QPalette::Window, ThemePalette::color(theme.ui.background));
    m_paneArea->setAutoFillBackground(true);
    m_paneArea->setPalette(paneArea);
    m_search->setIcon(SymbolIcon::icon(QStringLiteral("magnifyingglass"), ThemePalette::color(theme.ui.muted)));
    QPalette search = m_search->palette();
    search.setColor(QPalette::ButtonText, ThemePalette::color(theme.ui.muted));
    m_search->setPalette(search);
}

void MainWindow::saveFrame()
{
    if (!m_everShown) // never shown: the saved frame stays the user's
        return;
    m_preferences.setMainWindowFrame(saveGeometry());
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Quitting is the application's decision (it may ask first); the window stays until then.
    saveFrame();
    event->ignore();
    emit closeRequested();
}
