/*
 * Builds the sidebar column of tab switch, page stack and usage card, and wires it to the store,
 * the themes and the commands. A click on the switch goes to SidebarState, whose modeChanged
 * brings up the page, made at that moment if it is the first visit to files or changes. Store
 * signals push the active project, usage and cost down; requests from the pages go out to
 * commands, the opener, the clipboard or the restore dialog. Project and theme updates skip a page
 * that does not exist yet, so the code that makes a page must also give it the current values.
 */
#include "TalvoViews/Sidebar/SidebarView.h"

#include "TalvoServices/Commands.h"
#include "TalvoServices/DialogService.h"
#include "TalvoServices/NativePath.h"
#include "TalvoServices/Opener.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoCore/Git/Git.h"
#include "TalvoViews/Sidebar/ChangesView.h"
#include "TalvoViews/Sidebar/FileTreeView.h"
#include "TalvoViews/Sidebar/SegmentedSwitch.h"
#include "TalvoViews/Sidebar/SessionList.h"
#include "TalvoViews/Sidebar/UsageCard.h"
#include "TalvoCore/Support/UserError.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QListView>
#include <QPointer>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

using TalvoCore::Workspace::SessionState;

namespace {

/// A tab's request with a path, to a session command, which takes the bytes the path stands for.
template <typename View>
void forwardPath(View* view, void (View::*request)(const QString&), SessionCommands& sessions,
                 void (SessionCommands::*command)(const std::string&))
{
    // With `sessions` as the receiver, the connection ends when either side is destroyed, so the
    // captured reference is not used after the command object is gone.
    QObject::connect(view, request, &sessions,
                     [&sessions, command](const QString& path) { (sessions.*command)(NativePath::encodeStd(path)); });
}

} // namespace

SidebarView::SidebarView(StoreAdapter& adapter, ThemeManager& themes, Commands& commands, Preferences& preferences,
                         QWidget* parent)
    : QWidget(parent)
    , m_adapter(adapter)
    , m_themes(themes)
    , m_commands(commands)
    , m_state(preferences)
{
    setMinimumWidth(200);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_switch = new SegmentedSwitch(this);
    auto* switchRow = new QVBoxLayout;
    switchRow->setContentsMargins(10, 10, 10, 6);
    switchRow->addWidget(m_switch);
    column->addLayout(switchRow);

    m_pages = new QStackedWidget(this);
    m_sessions = new SessionList(adapter, commands, m_pages);
    // The files and changes pages are made when first shown: most starts
    // never show them, and they are not needed for the first paint.
    m_pages->addWidget(m_sessions);
    // The stretch of 1 gives spare height to the pages; the switch above and the card below have
    // none and keep their own heights.
    column->addWidget(m_pages, 1);

    m_card = new UsageCard(this);
    auto* cardRow = new QVBoxLayout;
    cardRow->setContentsMargins(8, 8, 8, 8);
    cardRow->addWidget(m_card);
    column->addLayout(cardRow);

    connect(m_sessions, &SessionList::leaveRequested, this, &SidebarView::leaveRequested);
    connectSessions();
    // Escape anywhere in the sidebar (a menu it opened takes its own Escape).
    auto* leave = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    leave->setContext(Qt::WidgetWithChildrenShortcut);
    connect(leave, &QShortcut::activated, this, &SidebarView::leaveRequested);

    // The click only changes the state; the page follows through modeChanged. Clicking the tab
    // already shown saves the preference again but emits nothing, so the page is not set a second
    // time.
    connect(m_switch, &SegmentedSwitch::clicked, this, [this](SidebarState::Mode mode) { m_state.setMode(mode); });
    connect(&m_state, &SidebarState::modeChanged, this, &SidebarView::showMode);
    connect(&themes, &ThemeManager::currentChanged, this, &SidebarView::applyTheme);
    connect(&adapter, &StoreAdapter::activeProjectChanged, this, &SidebarView::syncFiles);
    // A renamed active project keeps its folder; the files header shows the new name.
    connect(&adapter, &StoreAdapter::projectsChanged, this, &SidebarView::syncFiles);
    // Only the changes tab reloads with the states, so only it needs their
    // picture (made of every session, at every hook message): with another
    // tab shown it waits, and is made anew as the changes tab shows.
    connect(&adapter, &StoreAdapter::sessionsChanged, this, [this] {
        if (m_state.mode() == SidebarState::Mode::Changes)
            m_state.sessionStatesChanged(statesSignature(m_adapter.store()));
    });
    // setMode has already called reload(0) when this runs. Taking the present picture as the
    // baseline keeps the next sessionsChanged with unchanged states from starting a second reload.
    connect(&m_state, &SidebarState::modeChanged, this, [this](SidebarState::Mode mode) {
        if (mode == SidebarState::Mode::Changes)
            m_state.setStatesBaseline(statesSignature(m_adapter.store()));
    });
    connect(&adapter, &StoreAdapter::usageChanged, this, [this] { m_card->setUsage(m_adapter.store().usage()); });
    connect(&adapter, &StoreAdapter::costsChanged, this, [this] { m_card->setCost(m_adapter.store().totalCost()); });

    // The states as they stand now are the baseline: only later changes reload.
    m_state.sessionStatesChanged(statesSignature(adapter.store()));
    m_card->setUsage(adapter.store().usage());
    m_card->setCost(adapter.store().totalCost());
    // The signals connected above report later changes only, and the stored mode was read in the
    // state's constructor without a signal, so page, project and colours are applied once by hand.
    // A stored "changes" makes that page right here, before syncFiles hands the models their
    // folder.
    showMode(m_state.mode());
    syncFiles();
    applyTheme();
}

SidebarView::~SidebarView() = default;

QWidget* SidebarView::currentPage() const
{
    return m_pages->currentWidget();
}

void SidebarView::showMode(SidebarState::Mode mode)
{
    // Set from the state rather than by the click itself, so a mode chosen by other code through
    // SidebarState moves the switch as well.
    m_switch->setMode(mode);
    switch (mode) {
    case SidebarState::Mode::Sessions:
        m_pages->setCurrentWidget(m_sessions);
        break;
    case SidebarState::Mode::Files:
        // files() creates the page on the first call and returns the same one afterwards, whereas
        // m_files is null until then. Use the method to show the page and the member to ask
        // whether it exists.
        m_pages->setCurrentWidget(files());
        break;
    case SidebarState::Mode::Changes:
        m_pages->setCurrentWidget(changes());
        break;
    }
}

void SidebarView::focusPage()
{
    QListView* list = nullptr;
    if (currentPage() == m_sessions) {
        m_sessions->takeFocus();
        return;
    }
    // The sessions page is in the stack from the start, so currentPage() is not null here and a
    // page not yet made, still null, cannot match.
    if (currentPage() == m_files)
        list = m_files->list();
    else if (currentPage() == m_changes)
        list = m_changes->list();
    if (!list)
        return;
    // A list with rows but no current index starts at its first row, so the keyboard has a place
    // to move from. An earlier position is kept, and an empty list still takes the focus.
    if (!list->currentIndex().isValid() && list->model()->rowCount() > 0)
        list->setCurrentIndex(list->model()->index(0, 0));
    list->setFocus(Qt::ShortcutFocusReason);
}

// Empty when no project is active. The result is returned by value, so a caller can go on using
// its name and path after the store changes.
std::optional<TalvoCore::Workspace::Project> SidebarView::activeProject() const
{
    const auto& store = m_adapter.store();
    if (auto active = store.activeProjectID())
        return store.project(*active);
    return std::nullopt;
}

void SidebarView::syncFiles()
{
    const std::optional<TalvoCore::Workspace::Project> project = activeProject();
    // The folder goes to the models even when neither page exists, so a page made later finds its
    // model already on the right root. With no active project the root is cleared.
    m_state.syncRoot(project ? std::optional(QString::fromStdString(project->path)) : std::nullopt);
    if (m_files)
        showProject(*m_files, project);
    if (m_changes)
        m_changes->setHasProject(project.has_value());
}

void SidebarView::connectSessions()
{
    // The project menus and the footer of the sessions tab reach the commands
    // beyond the session ones, the file manager and the clipboard.
    SessionList* list = m_sessions;
    // The command objects are the receivers of the connections below, so those connections end
    // with them. The folder and clipboard lambdas capture nothing and hang on this view instead.
    ConversationCommands* conversations = &m_commands.conversations();
    WorktreeCommands* worktrees = &m_commands.worktrees();
    ButtonCommands* buttons = &m_commands.buttons();
    connect(list, &SessionList::resumeRequested, conversations, &ConversationCommands::showResume);
    connect(list, &SessionList::worktreeSessionRequested, worktrees,
            [worktrees](const TalvoCore::Support::Uuid& projectID) { worktrees->newWorktreeSession(projectID); });
    connect(list, &SessionList::finishWorktreeRequested, worktrees, &WorktreeCommands::finishWorktree);
    connect(list, &SessionList::discardWorktreeRequested, worktrees, &WorktreeCommands::discardWorktree);
    connect(list, &SessionList::buttonsEditorRequested, buttons, &ButtonCommands::showButtonsEditor);
    connect(list, &SessionList::showFolderRequested, this, [](const QString& folder) { opener().openWithDefault(folder); });
    connect(list, &SessionList::copyRequested, this, [](const QString& text) { QApplication::clipboard()->setText(text); });
}

// Name and path are given together or cleared together, so the header does not keep the name of a
// project whose folder is gone from the view.
void SidebarView::showProject(FileTreeView& files, const std::optional<TalvoCore::Workspace::Project>& project)
{
    if (project)
        files.setProject(QString::fromStdString(project->name), QString::fromStdString(project->path));
    else
        files.setProject(std::nullopt, std::nullopt);
}

// Makes the files page once, with the page stack as its parent and owner. Project and colours must
// be set here, since syncFiles and applyTheme passed the page over while m_files was null; without
// this it would wait for the next project or theme change to get them.
FileTreeView* SidebarView::files()
{
    if (!m_files) {
        m_files = new FileTreeView(m_state.files(), m_pages);
        connectFiles(m_files);
        m_files->setBranchSource(m_state.branch());
        m_pages->addWidget(m_files);
        showProject(*m_files, activeProject());
        m_files->setColors(m_themes.current().ui);
    }
    return m_files;
}

// Made once, in the same way as files(). This page is told only whether a project is active; the
// folder itself reaches its model through SidebarState::syncRoot.
ChangesView* SidebarView::changes()
{
    if (!m_changes) {
        m_changes = new ChangesView(m_state.changes(), m_pages);
        connectChanges(m_changes);
        m_changes->setBranchSource(m_state.branch());
        m_pages->addWidget(m_changes);
        m_changes->setHasProject(activeProject().has_value());
        m_changes->setColors(m_themes.current().ui);
    }
    return m_changes;
}

// Runs at the end of the constructor and at each theme change. The switch, the sessions list and
// the card are used without a check, so they must exist before the first call.
void SidebarView::applyTheme()
{
    const auto& ui = m_themes.current().ui;
    QPalette palette = this->palette();
    // The Window colour is what the view fills itself with, because the constructor turned on
    // autoFillBackground. Starting from the present palette leaves the other roles as they were.
    palette.setColor(QPalette::Window, ThemePalette::color(ui.sidebar));
    palette.setColor(QPalette::Base, ThemePalette::color(ui.sidebar));
    setPalette(palette);
    m_switch->setColors(ui);
    m_sessions->setColors(ui);
    if (m_files)
        m_files->setColors(ui);
    if (m_changes)
        m_changes->setColors(ui);
    m_card->setColors(ui);
}

// Joins each session's state, in store order, into one string that is only compared for equality.
// Titles and ids are left out, so a renamed session does not count as a change, while a new
// activity, waiting reason or exit code does.
QString SidebarView::statesSignature(const TalvoCore::Workspace::WorkspaceStore& store)
{
    QString signature;
    for (const auto& session : store.sessions()) {
        const SessionState& state = session.state;
        signature += QString::number(static_cast<int>(state.kind()));
        if (auto working = state.as<SessionState::Working>())
            signature += QString::fromStdString(working->activity.value_or(std::string()));
        else if (auto waiting = state.as<SessionState::Waiting>())
            signature += QString::fromStdString(waiting->reason);
        else if (auto exited = state.as<SessionState::Exited>())
            signature += QString::number(exited->code);
        // Marks where a session ends. Without it, sessions giving "1" and "23" would read "123",
        // just like sessions giving "12" and "3", and a change from one to the other would be
        // missed.
        signature += QChar(0x1f);
    }
    return signature;
}

void SidebarView::connectFiles(FileTreeView* files)
{
    SessionCommands& sessions = m_commands.sessions();
    // forwardPath turns these paths back into bytes for the session commands. The shell preview,
    // the opener and the clipboard below start from the QString as the view sent it.
    forwardPath(files, &FileTreeView::openInPaneRequested, sessions, &SessionCommands::openFilePreview);
    forwardPath(files, &FileTreeView::insertPathRequested, sessions, &SessionCommands::insertPath);
    forwardPath(files, &FileTreeView::terminalRequested, sessions, &SessionCommands::openTerminal);
    // The preview connection hangs on this view, not on the commands, so it can still fire after
    // they are destroyed. The QPointer is null by then and the request is dropped.
    QPointer<Commands> commands(&m_commands);
    connect(files, &FileTreeView::previewRequested, this, [commands](const QString& path) {
        if (commands)
            commands->targets().shell().previewFile(path);
    });
    connect(files, &FileTreeView::openRequested, this, [](const QString& path) { opener().openWithDefault(path); });
    connect(files, &FileTreeView::revealRequested, this, [](const QString& path) { opener().reveal(path); });
    connect(files, &FileTreeView::copyPathRequested, this,
            [](const QString& path) { QApplication::clipboard()->setText(NativePath::copiedText(path)); });
}

void SidebarView::connectChanges(ChangesView* changes)
{
    SessionCommands& sessions = m_commands.sessions();
    forwardPath(changes, &ChangesView::diffRequested, sessions, &SessionCommands::openDiff);
    forwardPath(changes, &ChangesView::openInPaneRequested, sessions, &SessionCommands::openFilePreview);
    forwardPath(changes, &ChangesView::insertPathRequested, sessions, &SessionCommands::insertPath);
    connect(changes, &ChangesView::revealRequested, this, [](const QString& path) { opener().reveal(path); });
    QPointer<Commands> commands(&m_commands);
    connect(changes, &ChangesView::restoreRequested, this,
            [commands](const TalvoCore::Git::ChangedFile& file, const std::function<void()>& done) {
                // If the commands are gone the question is still asked, only without a window to
                // belong to. `done` is handed on, to be called once the attempt is over.
                restoreFile(commands ? commands->targets().window() : nullptr, file, done);
            });
}

// Asks first, then restores, and reports a failure in a second dialog. `done` runs after a success
// and after a failure, but not when the question is turned down, as nothing has changed then.
void SidebarView::restoreFile(QWidget* window, const TalvoCore::Git::ChangedFile& file, std::function<void()> done)
{
    const QString relative = NativePath::decode(file.relative);
    // Keeps what follows the last slash: in "src/a.txt" it is at 3, so the name starts at 4 and is
    // "a.txt". Without a slash lastIndexOf gives -1, and mid(0) keeps the whole name.
    const QString name = NativePath::shown(relative.mid(relative.lastIndexOf(QLatin1Char('/')) + 1));
    // The warning depends on what can be recovered. For "U" the file goes to the trash, for "R"
    // the old name comes back and the newly named file goes to the trash, and for any other status
    // the edits are lost for good.
    const QString info =
        file.status == "U"
            ? QStringLiteral("To nowy plik, którego nie ma w ostatnim commicie — trafi do kosza (da się go stamtąd "
                             "odzyskać).")
        : file.status == "R"
            ? QStringLiteral("Plik wróci pod dawną nazwę, w stanie z ostatniego commita; ten pod nową nazwą trafi do "
                             "kosza (da się go stamtąd odzyskać).")
            : QStringLiteral("Plik wróci do stanu z ostatniego commita. Zmian, które zrobił w nim Claude albo Ty, nie "
                             "będzie się dało przywrócić.");
    DialogAlert question{QStringLiteral("Cofnąć zmiany w „%1”?").arg(name), info,
                         {QStringLiteral("Cofnij zmiany"), QStringLiteral("Anuluj")}};
    // Zero stands for the first label in the list above, the one that confirms. Any other answer
    // leaves the file alone, so reordering the labels would turn a cancel into a restore.
    if (dialogService().alert(window, question) != 0)
        return;
    try {
        // The core's freedesktop trash, not QFile::moveToTrash: Qt 6.4 puts a file from a
        // folder it cannot place into "files/" and "info/" under the working directory.
        TalvoCore::Git::restore(file.path);
    } catch (const TalvoCore::Support::UserError& error) {
        // A UserError carries text meant for the user and is shown as it is; other standard
        // exceptions get a general message. Both are caught here because this runs inside a slot,
        // and exceptions must not pass through Qt's signal delivery.
        DialogAlert failed{QStringLiteral("Nie udało się cofnąć zmian"), QString::fromStdString(error.what()), {}};
        dialogService().alert(window, failed);
    } catch (const std::exception&) {
        DialogAlert failed{QStringLiteral("Nie udało się cofnąć zmian"),
                           QStringLiteral("Wystąpił nieoczekiwany błąd programu."), {}};
        dialogService().alert(window, failed);
    }
    // Calling an empty std::function would throw std::bad_function_call, outside the try block
    // above.
    if (done)
        done();
}
