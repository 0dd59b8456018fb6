/*
 * Turns user requests about sessions and projects into changes of the workspace store. Opening
 * commands first settle which project receives the session or file, creating one where none fits.
 * Closing commands look at session state and ask before work is interrupted; the store is changed
 * only after the answer. Renaming goes through a prompt whose callback can run later, so it holds
 * a guarded pointer and the id instead of the session or project itself.
 */
#include "TalvoServices/SessionCommands.h"

#include "TalvoServices/CommandTargets.h"
#include "TalvoServices/TranscriptReads.h"

#include "TalvoServices/DialogService.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoCore/Terminal/TerminalText.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"
#include "TalvoCore/Workspace/SessionText.h"

#include <QApplication>
#include <QKeySequence>
#include <QPointer>
#include <QWidget>

#include <algorithm>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::Session;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::SessionState;
using TalvoCore::Workspace::SplitAxis;

namespace {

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

SessionCommands::SessionCommands(TalvoCore::Workspace::WorkspaceStore& store, CommandTargets& targets,
                                 TranscriptReads& titles, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_targets(targets)
    , m_titles(titles)
{
}

// MARK: Target project

Uuid SessionCommands::targetProject(std::optional<Uuid> projectID)
{
    // An explicit project wins, then the active one; a given id is not checked against the store.
    if (projectID)
        return *projectID;
    if (auto active = m_store.activeProjectID())
        return *active;
    // This changes the store: with no active project, asking for a target creates "Sesje" in the
    // home folder. Call it only when something will be put there.
    return m_store.addProject(TalvoCore::Support::userHomeFolder(), std::string("Sesje")).id;
}

void SessionCommands::newClaude(std::optional<Uuid> projectID)
{
    m_store.addSession(targetProject(projectID), SessionKind::Claude);
}

void SessionCommands::newShell(std::optional<Uuid> projectID)
{
    m_store.addSession(targetProject(projectID), SessionKind::Shell);
}

void SessionCommands::openProject()
{
    const QStringList chosen = dialogService().choosePaths(
        m_targets.window(), DialogFileChoice{QStringLiteral("Wybierz folder (pamięć Claude jest wtedy osobna dla tego folderu)"),
                                 QString(), true, false});
    if (chosen.isEmpty())
        return;
    const auto project = m_store.addProject(chosen.first().toStdString());
    // A new project starts with a Claude session; one that already has sessions is left as it is.
    if (m_store.sessionsIn(project.id).empty())
        newClaude(project.id);
}

void SessionCommands::openDiff(const std::string& path)
{
    openFile(path, true);
}

void SessionCommands::openFilePreview(const std::string& path)
{
    openFile(path, false);
}

void SessionCommands::openFile(const std::string& path, bool diff)
{
    // The deepest project containing the file wins: with projects "/w" and "/w/app",
    // "/w/app/a.cpp" goes to "/w/app" in whatever order they are stored. The slash added to the
    // prefix keeps "/w/app2/a.cpp" out of "/w/app".
    std::optional<Uuid> target;
    std::size_t longest = 0;
    for (const auto& project : m_store.projects()) {
        const std::string prefix = project.path + "/";
        if (path.starts_with(prefix) && (!target || project.path.size() > longest)) {
            target = project.id;
            longest = project.path.size();
        }
    }
    // targetProject() is called only without a match, because it may add a project.
    m_store.openFile(target ? *target : targetProject(std::nullopt), path, diff);
}

void SessionCommands::insertPath(const std::string& path)
{
    CommandPane* pane = m_targets.focusedPane();
    TerminalAccess* terminal = pane ? pane->terminalAccess() : nullptr;
    if (!terminal) {
        m_targets.beep();
        return;
    }
    // Quoted for the shell, so a name with spaces stays one argument; the trailing space lets the
    // user type on. No Enter is sent.
    terminal->sendText(fromStd(TalvoCore::Terminal::TerminalText::shellQuoted({path}) + " "));
    if (m_targets.window())
        terminal->terminalWidget()->setFocus();
}

// Looks for a project at exactly this folder, unlike openFile(): a folder inside a project gets a
// project of its own. The comparison is textual, so "/w/" does not match "/w".
void SessionCommands::openTerminal(const std::string& folder)
{
    std::optional<Uuid> target;
    for (const auto& project : m_store.projects())
        if (project.path == folder) {
            target = project.id;
            break;
        }
    if (!target)
        target = m_store.addProject(folder).id;
    newShell(target);
}

void SessionCommands::split(SplitAxis axis)
{
    if (auto focused = m_store.focusedSessionID())
        if (auto session = m_store.session(*focused)) {
            // The new session joins the focused session's project, and that session's id says
            // which pane to split along `axis`.
            m_store.addSession(session->projectID, SessionKind::Claude, std::nullopt, session->id, axis);
            return;
        }
    // With nothing focused there is no pane to divide, so `axis` is ignored and an ordinary
    // session opens.
    newClaude();
}

// MARK: Closing

bool SessionCommands::isBusy(const Session& session)
{
    // Waiting counts as busy too: Claude has stopped for the user in the middle of a task, and
    // closing would lose it.
    return session.state.is<SessionState::Working>() || session.state.is<SessionState::Waiting>();
}

int SessionCommands::busyCount() const
{
    return static_cast<int>(std::count_if(m_store.sessions().begin(), m_store.sessions().end(),
                                          [](const Session& session) { return isBusy(session); }));
}

// Expects at least 1. One session needs its own sentence because both the noun and the pronoun
// change: "sesji … jego" against "sesjach … ich".
QString SessionCommands::quitInfo(int busy)
{
    if (busy == 1)
        return QStringLiteral("Claude pracuje albo czeka w 1 sesji. Zamknięcie przerwie jego pracę.");
    return QStringLiteral("Claude pracuje albo czeka w %1 sesjach. Zamknięcie przerwie ich pracę.").arg(busy);
}

bool SessionCommands::confirmClose(const Session& session)
{
    DialogAlert alert{QStringLiteral("Zamknąć sesję „%1”?").arg(fromStd(TalvoCore::Workspace::SessionText::title(session))),
                      QStringLiteral("Claude jeszcze pracuje w tej sesji. Zamknięcie przerwie jego pracę."),
                      {QStringLiteral("Zamknij"), kCancel}};
    // 0 is the first button, "Zamknij"; any other answer keeps the session.
    return dialogService().alert(m_targets.window(), alert) == 0;
}

// True means go ahead, and without busy sessions it comes back with no question asked. `action`
// begins the sentence, so "X" with 2 busy sessions reads "X i przerwie pracę w 2 sesjach."
bool SessionCommands::confirmBusy(const Uuid& projectID, const QString& action)
{
    int busy = 0;
    for (const auto& session : m_store.sessionsIn(projectID))
        busy += isBusy(session) ? 1 : 0;
    if (busy == 0)
        return true;
    DialogAlert alert{QStringLiteral("Claude jeszcze pracuje w tej kopii"),
                      QStringLiteral("%1 i przerwie pracę w %2 %3.").arg(action).arg(busy).arg(sessionsLocative(busy)),
                      {QStringLiteral("Kontynuuj"), kCancel}};
    return dialogService().alert(m_targets.window(), alert) == 0;
}

void SessionCommands::close(const Uuid& sessionID)
{
    auto session = m_store.session(sessionID);
    if (!session)
        return;
    // Only a busy Claude session asks first; shells and idle sessions close at once. The order of
    // the conditions keeps the dialog from opening for them.
    if (session->kind == SessionKind::Claude && isBusy(*session) && !confirmClose(*session))
        return;
    m_store.closeSession(sessionID);
}

void SessionCommands::closeFocused()
{
    QWidget* front = QApplication::activeWindow();
    if (!front) {
        // When no window is active, the first visible top-level window stands in for it.
        for (QWidget* candidate : QApplication::topLevelWidgets())
            if (candidate->isVisible() && candidate->isWindow()) {
                front = candidate;
                break;
            }
    }
    // A window-modal sheet belongs to the window beneath it, so the command passes it over and
    // goes on to the focused session.
    const bool isSheet = front && front->windowModality() == Qt::WindowModal;
    // A separate window in front, such as a settings window, is closed itself and no session is
    // touched. With no main window known, this applies to whichever non-sheet window is in front.
    if (front && (!m_targets.window() || front != m_targets.window()) && !isSheet) {
        front->close();
        return;
    }
    auto focused = m_store.focusedSessionID();
    if (!focused) {
        m_targets.beep();
        return;
    }
    close(*focused);
}

void SessionCommands::closeProject(const Uuid& projectID)
{
    auto project = m_store.project(projectID);
    if (!project)
        return;
    const auto sessions = m_store.sessionsIn(projectID);
    // Nothing can be lost in an empty project, so it closes without a question.
    if (sessions.empty()) {
        m_store.closeProject(projectID);
        return;
    }
    const int busy = static_cast<int>(std::count_if(sessions.begin(), sessions.end(), isBusy));
    QString info;
    // Busy sessions change only the wording; a project with idle sessions is confirmed as well.
    // With 3 sessions of which 1 is busy, the text mentions just that 1.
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
    if (dialogService().alert(m_targets.window(), alert) != 0)
        return;
    m_store.closeProject(projectID);
}

// MARK: Names

void SessionCommands::ask(const QString& title, const QString& info, const QString& value, const QString& placeholder,
                   const QString& button, std::function<void(const QString&)> done)
{
    // `done` is handed over to the dialog service, so callbacks must not rely on locals of the
    // method that asked.
    dialogService().prompt(m_targets.window(), DialogTextPrompt{title, info, value, placeholder, button}, std::move(done));
}

void SessionCommands::renameSession(const Uuid& sessionID)
{
    auto session = m_store.session(sessionID);
    if (!session)
        return;
    const QString placeholder =
        session->kind == SessionKind::Claude ? QStringLiteral("np. WMS tury") : QStringLiteral("np. serwer");
    // The answer may come after this object is gone, so the callback checks the guard before
    // touching the store.
    QPointer<SessionCommands> guard(this);
    ask(QStringLiteral("Zmień nazwę sesji"), QStringLiteral("Pusta nazwa = nazwa od Claude (tytuł rozmowy)."),
        fromStd(session->title), placeholder, QStringLiteral("Zapisz"), [guard, sessionID](const QString& text) {
            if (!guard)
                return;
            guard->m_store.renameSession(sessionID, text.toStdString());
            // Spaces and tabs are removed from a copy only to test for blankness; the store
            // receives the text as typed. A name such as "  " therefore counts as empty and has
            // the automatic title fetched again.
            QString blank = text;
            blank.remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
            if (blank.isEmpty())
                guard->m_titles.refreshAutoTitle(sessionID);
        });
}

void SessionCommands::renameProject(const Uuid& projectID)
{
    auto project = m_store.project(projectID);
    if (!project)
        return;
    QPointer<SessionCommands> guard(this);
    // The folder path serves as the explanatory text, telling apart projects with the same name. A
    // blank answer gets no special handling here and goes to the store as typed.
    ask(QStringLiteral("Zmień nazwę projektu"), fromStd(project->path), fromStd(project->name),
        QStringLiteral("Nazwa"), QStringLiteral("Zapisz"), [guard, projectID](const QString& text) {
            if (guard)
                guard->m_store.renameProject(projectID, text.toStdString());
        });
}

