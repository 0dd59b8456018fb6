/*
 * Carries out the user's commands on sessions and projects: each one finds its target, asks
 * through the dialog service where work could be lost, and then changes the store. Titles and
 * costs come from transcripts read on a small thread pool, whose results return to the GUI thread
 * as queued calls before they touch the store. Hook messages are gathered by session for a short
 * delay, and the pair m_inFlight and m_dirty then keeps one read per session and kind running at a
 * time. These members belong to the GUI thread; the workers get copies.
 */
#include "Services/Commands.h"

#include "Services/DialogService.h"
#include "Support/Environment.h"
#include "Costs/ConversationCost.h"
#include "Support/HomeFolder.h"
#include "Process/Process.h"
#include "Settings/Preferences.h"
#include "Terminal/TerminalText.h"
#include "Transcripts/ClaudeHistory.h"
#include "Workspace/SessionLauncher.h"
#include "Workspace/WorkspaceStore.h"

#include <QApplication>
#include <QKeySequence>
#include <QProcessEnvironment>
#include <QMetaObject>
#include <QWidget>

#include <algorithm>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::Session;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::SessionState;
using TalvoCore::Workspace::SplitAxis;

namespace {

// Long enough for the messages of one turn's end to come in, short enough
// to go unnoticed in a title or a cost.
constexpr int kHookReadDelayMs = 150;

const QString kCancel = QStringLiteral("Anuluj");

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

/// "sesji" for one, "sesjach" for more: the locative the texts need.
QString sessionsLocative(int count)
{
    return count == 1 ? QStringLiteral("sesji") : QStringLiteral("sesjach");
}

} // namespace

Commands::Commands(TalvoCore::Workspace::WorkspaceStore& store, std::string claudeSettingsPath, std::string socketPath,
                   QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_claudeSettingsPath(std::move(claudeSettingsPath))
    , m_socketPath(std::move(socketPath))
{
    // At most two transcripts are read at once; the negative expiry below keeps the threads alive
    // between reads.
    m_pool.setMaxThreadCount(2);
    m_pool.setExpiryTimeout(-1);
    // Not restarted by later messages: a steady stream still gets its reads.
    m_queuedReads.setSingleShot(true);
    m_queuedReads.setInterval(kHookReadDelayMs);
    connect(&m_queuedReads, &QTimer::timeout, this, &Commands::runQueuedReads);
    const std::string home = TalvoCore::Support::homeFolder();
    transcriptRoot = TalvoCore::Transcripts::ClaudeHistory::rootFromEnvironment(TalvoCore::Support::userHomeFolder());
    sessionEnvironment = TalvoCore::Support::currentEnvironment();
    auto path = sessionEnvironment.find("PATH");
    // Without a PATH in the environment the two system folders serve as the base for merging.
    const std::string base = path != sessionEnvironment.end() ? path->second : std::string("/usr/bin:/bin");
    sessionEnvironment["PATH"] = TalvoCore::Workspace::SessionLauncher::mergedPath(base, std::nullopt, home);
    // A copy of its own: a PATH later set in sessionEnvironment does not change it, and
    // claudeOutsideLoginPath compares the two.
    loginSearchPath = sessionEnvironment["PATH"];
}

void Commands::setPanes(CommandPanes* panes, QObject* owner)
{
    m_panes = panes;
    // The owner is dropped together with the panes, so it never stands without them.
    m_panesOwner = panes ? owner : nullptr;
}

std::optional<std::string> Commands::claudeOutsideLoginPath() const
{
    // A result is given only for a claude that sessions would find and the login path would not.
    // While both paths are equal, the second search has nothing to add.
    if (TalvoCore::Process::findExecutable("claude", loginSearchPath))
        return std::nullopt;
    auto path = sessionEnvironment.find("PATH");
    if (path == sessionEnvironment.end())
        return std::nullopt;
    return TalvoCore::Process::findExecutable("claude", path->second);
}

Commands::~Commands()
{
    // Results of reads still running are dropped: their guard is this object.
    m_pool.clear();
    m_pool.waitForDone();
}

void Commands::doBeep()
{
    if (beep)
        beep();
    else
        QApplication::beep();
}

// MARK: Target project

Uuid Commands::targetProject(std::optional<Uuid> projectID)
{
    // An explicit project wins, then the active one. Only when both are missing is a project added
    // at the home folder, so calling this can change the store.
    if (projectID)
        return *projectID;
    if (auto active = m_store.activeProjectID())
        return *active;
    return m_store.addProject(TalvoCore::Support::userHomeFolder(), std::string("Sesje")).id;
}

void Commands::newClaude(std::optional<Uuid> projectID)
{
    m_store.addSession(targetProject(projectID), SessionKind::Claude);
}

void Commands::newShell(std::optional<Uuid> projectID)
{
    m_store.addSession(targetProject(projectID), SessionKind::Shell);
}

void Commands::openProject()
{
    const QStringList chosen = dialogService().choosePaths(
        window, DialogFileChoice{QStringLiteral("Wybierz folder (pamięć Claude jest wtedy osobna dla tego folderu)"),
                                 QString(), true, false});
    if (chosen.isEmpty())
        return;
    const auto project = m_store.addProject(chosen.first().toStdString());
    // A project that already has sessions is opened as it is; only an empty one gets a first
    // Claude session.
    if (m_store.sessionsIn(project.id).empty())
        newClaude(project.id);
}

void Commands::openDiff(const std::string& path)
{
    openFile(path, true);
}

void Commands::openFilePreview(const std::string& path)
{
    openFile(path, false);
}

void Commands::openFile(const std::string& path, bool diff)
{
    std::optional<Uuid> target;
    // The innermost project wins. With projects /w and /w/app, the path /w/app/main.cpp matches
    // both, and length 6 beats length 2. On equal lengths the first one stays.
    std::size_t longest = 0;
    for (const auto& project : m_store.projects()) {
        // The slash keeps /w/app from claiming files in /w/app2.
        const std::string prefix = project.path + "/";
        if (path.starts_with(prefix) && (!target || project.path.size() > longest)) {
            target = project.id;
            longest = project.path.size();
        }
    }
    m_store.openFile(target ? *target : targetProject(std::nullopt), path, diff);
}

void Commands::insertPath(const std::string& path)
{
    // The path goes to the focused pane's terminal; a pane without one, such as a file view, only
    // beeps.
    CommandPane* pane = focusedPane();
    if (!pane || !pane->terminalWidget()) {
        doBeep();
        return;
    }
    // Ends in a space and not a line break, so the path is typed at the prompt without running
    // anything, and more can follow.
    pane->sendText(fromStd(TalvoCore::Terminal::TerminalText::shellQuoted({path}) + " "));
    if (window)
        pane->terminalWidget()->setFocus();
}

void Commands::openTerminal(const std::string& folder)
{
    std::optional<Uuid> target;
    for (const auto& project : m_store.projects())
        if (project.path == folder) {
            // Only the very same path counts here, unlike in openFile: a folder inside a project
            // becomes a project of its own.
            target = project.id;
            break;
        }
    if (!target)
        target = m_store.addProject(folder).id;
    newShell(target);
}

void Commands::split(SplitAxis axis)
{
    if (auto focused = m_store.focusedSessionID())
        if (auto session = m_store.session(*focused)) {
            // The new session joins the focused one's project and is placed beside it along the
            // axis. With nothing focused, a plain new Claude session is added instead.
            m_store.addSession(session->projectID, SessionKind::Claude, std::nullopt, session->id, axis);
            return;
        }
    newClaude();
}

// MARK: Closing

bool Commands::isBusy(const Session& session)
{
    // Waiting counts as busy too: Claude is then in the middle of a turn that closing would cut
    // off.
    return session.state.is<SessionState::Working>() || session.state.is<SessionState::Waiting>();
}

int Commands::busyCount() const
{
    return static_cast<int>(std::count_if(m_store.sessions().begin(), m_store.sessions().end(),
                                          [](const Session& session) { return isBusy(session); }));
}

QString Commands::quitInfo(int busy)
{
    // One session needs its own sentence, because the noun and the pronoun both change with the
    // number.
    if (busy == 1)
        return QStringLiteral("Claude pracuje albo czeka w 1 sesji. Zamknięcie przerwie jego pracę.");
    return QStringLiteral("Claude pracuje albo czeka w %1 sesjach. Zamknięcie przerwie ich pracę.").arg(busy);
}

bool Commands::confirmClose(const Session& session)
{
    DialogAlert alert{QStringLiteral("Zamknąć sesję „%1”?").arg(fromStd(session.title)),
                      QStringLiteral("Claude jeszcze pracuje w tej sesji. Zamknięcie przerwie jego pracę."),
                      {QStringLiteral("Zamknij"), kCancel}};
    // Index 0 is the closing button; any other answer keeps the session.
    return dialogService().alert(window, alert) == 0;
}

bool Commands::confirmBusy(const Uuid& projectID, const QString& action)
{
    int busy = 0;
    for (const auto& session : m_store.sessionsIn(projectID))
        busy += isBusy(session) ? 1 : 0;
    // With nothing busy the action goes ahead without a question.
    if (busy == 0)
        return true;
    DialogAlert alert{QStringLiteral("Claude jeszcze pracuje w tej kopii"),
                      QStringLiteral("%1 i przerwie pracę w %2 %3.").arg(action).arg(busy).arg(sessionsLocative(busy)),
                      {QStringLiteral("Kontynuuj"), kCancel}};
    return dialogService().alert(window, alert) == 0;
}

void Commands::close(const Uuid& sessionID)
{
    auto session = m_store.session(sessionID);
    if (!session)
        return;
    // Only a busy Claude session asks; a shell is closed at once, whatever runs in it.
    if (session->kind == SessionKind::Claude && isBusy(*session) && !confirmClose(*session))
        return;
    m_store.closeSession(sessionID);
}

void Commands::closeFocused()
{
    QWidget* front = QApplication::activeWindow();
    // With no active window, the first visible top-level window stands in for it.
    if (!front) {
        for (QWidget* candidate : QApplication::topLevelWidgets())
            if (candidate->isVisible() && candidate->isWindow()) {
                front = candidate;
                break;
            }
    }
    // A window-modal dialog is not closed by this command; the focused session is the target then,
    // as it is when the main window is in front.
    const bool isSheet = front && front->windowModality() == Qt::WindowModal;
    // Any other window in front, such as a separate tool window, is closed itself and the sessions
    // stay untouched.
    if (front && (!window || front != window.data()) && !isSheet) {
        front->close();
        return;
    }
    auto focused = m_store.focusedSessionID();
    if (!focused) {
        doBeep();
        return;
    }
    close(*focused);
}

void Commands::closeProject(const Uuid& projectID)
{
    auto project = m_store.project(projectID);
    if (!project)
        return;
    const auto sessions = m_store.sessionsIn(projectID);
    // An empty project has nothing to lose, so it closes without a question.
    if (sessions.empty()) {
        m_store.closeProject(projectID);
        return;
    }
    const int busy = static_cast<int>(std::count_if(sessions.begin(), sessions.end(), isBusy));
    QString info;
    // Busy sessions take over the text: with 2 busy out of 5 it names the 2. With none busy it
    // gives the total and the shortcut for resuming.
    if (busy > 0) {
        info = QStringLiteral("Claude pracuje jeszcze w %1 %2 — zamknięcie przerwie pracę.")
                   .arg(busy)
                   .arg(sessionsLocative(busy));
    } else {
        const int all = static_cast<int>(sessions.size());
        // The resume shortcut as this platform spells it.
        const QString resume = QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R).toString(QKeySequence::NativeText);
        info = QStringLiteral("Zamknie to %1 %2 tego projektu. Rozmowy Claude można potem wznowić (%3).")
                   .arg(all)
                   .arg(all == 1 ? QStringLiteral("sesję") : QStringLiteral("sesji"))
                   .arg(resume);
    }
    DialogAlert alert{QStringLiteral("Zamknąć projekt „%1”?").arg(fromStd(project->name)), info,
                      {QStringLiteral("Zamknij projekt"), kCancel}};
    if (dialogService().alert(window, alert) != 0)
        return;
    m_store.closeProject(projectID);
}

// MARK: Names

void Commands::ask(const QString& title, const QString& info, const QString& value, const QString& placeholder,
                   const QString& button, std::function<void(const QString&)> done)
{
    dialogService().prompt(window, DialogTextPrompt{title, info, value, placeholder, button}, std::move(done));
}

void Commands::renameSession(const Uuid& sessionID)
{
    auto session = m_store.session(sessionID);
    if (!session)
        return;
    const QString placeholder =
        session->kind == SessionKind::Claude ? QStringLiteral("np. WMS tury") : QStringLiteral("np. serwer");
    // The answer may come after this object is gone; the guard is null then and the handler does
    // nothing.
    QPointer<Commands> guard(this);
    ask(QStringLiteral("Zmień nazwę sesji"), QStringLiteral("Pusta nazwa = nazwa od Claude (tytuł rozmowy)."),
        fromStd(session->title), placeholder, QStringLiteral("Zapisz"), [guard, sessionID](const QString& text) {
            if (!guard)
                return;
            // Renamed first, because refreshAutoTitle looks at titleIsCustom and has to see the
            // session as the new name left it.
            guard->m_store.renameSession(sessionID, text.toStdString());
            QString blank = text;
            blank.remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
            // A name of nothing but spaces and tabs counts as empty and asks for the
            // conversation's own title again.
            if (blank.isEmpty())
                guard->refreshAutoTitle(sessionID);
        });
}

void Commands::renameProject(const Uuid& projectID)
{
    auto project = m_store.project(projectID);
    if (!project)
        return;
    QPointer<Commands> guard(this);
    ask(QStringLiteral("Zmień nazwę projektu"), fromStd(project->path), fromStd(project->name),
        QStringLiteral("Nazwa"), QStringLiteral("Zapisz"), [guard, projectID](const QString& text) {
            if (guard)
                guard->m_store.renameProject(projectID, text.toStdString());
        });
}

// MARK: Background reads

void Commands::refreshAutoTitle(const Uuid& sessionID)
{
    if (!Preferences::shared().autoTitles())
        return;
    auto session = m_store.session(sessionID);
    // A title the user chose is never read over, and without a conversation id there is no
    // transcript to look in.
    if (!session || session->kind != SessionKind::Claude || session->titleIsCustom || !session->claudeSessionID)
        return;
    runRead(sessionID, ReadKind::Title);
}

void Commands::refreshCost(const Uuid& sessionID)
{
    auto session = m_store.session(sessionID);
    if (!session || session->kind != SessionKind::Claude || !session->claudeSessionID)
        return;
    runRead(sessionID, ReadKind::Cost);
}

void Commands::refreshAfterHook(const Uuid& sessionID)
{
    // Which reads the session needs is decided when they run, by the two
    // calls above, from the session as it is then.
    m_queued.insert(sessionID);
    if (!m_queuedReads.isActive())
        m_queuedReads.start();
}

void Commands::runQueuedReads()
{
    // The set is emptied before the loop, so a message that arrives from now on goes into the next
    // batch.
    for (const Uuid& sessionID : std::exchange(m_queued, {})) {
        refreshAutoTitle(sessionID);
        refreshCost(sessionID);
    }
}

void Commands::runRead(const Uuid& sessionID, ReadKind kind)
{
    const auto key = std::make_pair(sessionID, kind);
    // A read already running may have missed the latest lines, so the request is only noted. Three
    // requests during one read lead to a single further read.
    if (m_inFlight.count(key)) {
        m_dirty.insert(key);
        return;
    }
    // These checks come before the key is marked in flight; marked earlier, a return here would
    // leave it there and block later reads.
    auto session = m_store.session(sessionID);
    if (!session || !session->claudeSessionID)
        return;
    auto project = m_store.project(session->projectID);
    if (!project)
        return;
    m_inFlight.insert(key);
    // The worker gets copies, since the store belongs to the GUI thread and may change during the
    // read.
    const std::string conversation = *session->claudeSessionID;
    const std::string folder = project->path;
    const std::string root = transcriptRoot;
    QPointer<Commands> guard(this);
    m_pool.start([guard, key, kind, conversation, folder, root] {
        std::optional<std::string> title;
        std::optional<TalvoCore::Costs::ConversationCost> cost;
        if (kind == ReadKind::Title)
            title = TalvoCore::Transcripts::ClaudeHistory::title(conversation, folder, root);
        else
            cost = TalvoCore::Costs::ConversationCost::read(conversation, folder, root);
        if (!guard)
            return;
        // Posted to this object's thread, where the store may be changed; Qt drops the call if the
        // object is destroyed first.
        QMetaObject::invokeMethod(
            guard,
            [guard, key, kind, title, cost] {
                Commands& self = *guard;
                // Cleared before the repeat below, which would otherwise find its own key in
                // flight and only mark it dirty again.
                self.m_inFlight.erase(key);
                if (kind == ReadKind::Title) {
                    // No title found leaves the current one, while a cost is stored even when the
                    // read gave none.
                    if (title)
                        self.m_store.applyAutoTitle(key.first, *title);
                } else {
                    self.m_store.setCost(key.first, cost);
                }
                // The repeat reads the session afresh, so it follows a conversation id that
                // changed in the meantime.
                if (self.m_dirty.erase(key))
                    self.runRead(key.first, kind);
            },
            Qt::QueuedConnection);
    });
}

void Commands::waitForBackgroundWork()
{
    // Covers the reads handed to the pool; a batch still waiting on the timer is not started, and
    // results reach the store only when the event loop runs.
    m_pool.waitForDone();
}
