/*
 * Creates, merges and discards git worktree copies of a project, asking the user on the GUI thread
 * and running git on a private pool. Each operation captures plain values and a QPointer, marks
 * its project in m_worktreeBusy, and posts the outcome back to this object's thread, where the
 * mark is cleared before any dialog or store change. Merging is a chain: clean check, optional
 * commit text, commit and merge, then the removal that discarding uses too. The store and the
 * dialogs are touched from the GUI thread alone; the pool tasks see nothing but their captured
 * copies.
 */
#include "TalvoServices/WorktreeCommands.h"

#include "TalvoServices/CommandTargets.h"
#include "TalvoServices/SessionCommands.h"

#include "TalvoServices/DialogService.h"
#include "TalvoServices/MenuCommands.h"
#include "TalvoServices/Shortcuts.h"
#include "TalvoCore/Git/Worktree.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <QAction>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenuBar>

#include <exception>
#include <variant>

using TalvoCore::Git::WorktreeError;
using TalvoCore::Git::WorktreeInfo;
using TalvoCore::Support::Uuid;
namespace Worktree = TalvoCore::Git::Worktree;

namespace {

// Works on the text alone, so it serves branch names as well as folders: "/srv/sklep" gives
// "sklep" and "topic/cennik" gives "cennik". A path ending in a slash gives an empty string.
QString lastComponent(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path)).fileName();
}

/// "(Ctrl+Shift+O)" as the menu holds the key now; empty when the item has none.
QString openFolderKeys()
{
    // Read at each call, so a key the user has rebound shows at once. The leading space belongs to
    // the result because the caller puts it straight after a word: "git (Ctrl+O)." with a key,
    // "git." without one.
    const QKeySequence keys = Shortcuts::current(MenuCommands::path(MenuCommand::OpenFolder), QKeySequence());
    return keys.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(Shortcuts::display(keys));
}

/// A failure of the background work: the sentence to show and whether it was a conflict.
struct WorktreeFailure {
    QString text;
    bool conflict = false;
};

// Must get the caught exception by reference: the cast looks at its dynamic type. An exception of
// another type yields a null pointer, so it keeps its text and counts as no conflict.
WorktreeFailure failureOf(const std::exception& error)
{
    const auto* worktree = dynamic_cast<const WorktreeError*>(&error);
    return {QString::fromUtf8(error.what()),
            worktree && std::holds_alternative<WorktreeError::Conflict>(worktree->reason())};
}

} // namespace

WorktreeCommands::WorktreeCommands(TalvoCore::Workspace::WorkspaceStore& store, CommandTargets& targets,
                                   SessionCommands& sessions, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_targets(targets)
    , m_sessions(sessions)
{
    // At most two git tasks run at once and further ones queue, so a mark may show for a while
    // before its git call starts. A negative expiry keeps idle threads alive instead of ending
    // them after a timeout.
    m_pool.setMaxThreadCount(2);
    m_pool.setExpiryTimeout(-1);
}

WorktreeCommands::~WorktreeCommands()
{
    // Outcomes of git work still running are dropped: their guard is this object.
    m_pool.clear();
    // Tasks not yet started were dropped above; the running ones must finish here, since they
    // still post to this object through self.data(). Destruction therefore blocks for as long as
    // the git call in progress takes.
    m_pool.waitForDone();
}

// Checks the project, asks for a name, creates the copy on the pool, then adds it to the store as
// a project and opens a Claude session there. Without `from` the active project is the source.
void WorktreeCommands::newWorktreeSession(std::optional<Uuid> from)
{
    const std::optional<Uuid> projectID = from ? from : m_store.activeProjectID();
    const auto project = projectID ? m_store.project(*projectID) : std::nullopt;
    if (!project) {
        dialogService().alert(m_targets.window(), DialogAlert{QStringLiteral("Talvomat"),
                                                  QStringLiteral("Najpierw otwórz folder z repozytorium git%1.").arg(openFolderKeys()),
                                                  {},
                                                  DialogAlert::Style::Information});
        return;
    }
    // A copy of a copy is a sibling copy of the same repository.
    const std::string source = project->worktree ? project->worktree->repo : project->path;
    const QString info = QStringLiteral("Kopia „%1” powstanie obok, na nowej gałęzi. Pracujesz w niej spokojnie, a na końcu "
                                        "„Scal i zamknij” przenosi zmiany do głównego folderu.\n"
                                        "Pamięć Claude (auto-memory) jest w kopii osobna — CLAUDE.md projektu działa normalnie.")
                             .arg(lastComponent(source));
    // The name is asked through a callback and git runs later still, so the lambdas hold a guarded
    // pointer and the project's id and path by value, not the project itself.
    QPointer<WorktreeCommands> self(this);
    const Uuid sourceID = project->id;
    m_sessions.ask(QStringLiteral("Sesja w osobnej kopii"), info, QString(), QStringLiteral("Nazwa, np. nowy cennik"), QStringLiteral("Utwórz"),
        [self, source, sourceID](const QString& name) {
            if (!self)
                return;
            const std::string typed = name.toStdString();
            // `git worktree add` takes seconds in a big repository.
            const bool marked = !self->isWorktreeBusy(sourceID);
            // A source that is busy already keeps the text of its running operation. `marked`
            // travels with the task so that the outcome does not clear a mark this creation did
            // not set.
            if (marked)
                self->setWorktreeActivity(sourceID, QStringLiteral("Tworzenie kopii…"));
            self->m_pool.start([self, source, name, typed, sourceID, marked] {
                // Stays empty when create throws; the outcome below tells failure from success by
                // this, not by the error text.
                std::optional<WorktreeInfo> created;
                QString error;
                try {
                    created = Worktree::create(source, typed);
                } catch (const std::exception& failure) {
                    error = QString::fromUtf8(failure.what());
                }
                // Queued onto this object's thread: the store, the dialogs and the busy map are
                // not to be touched from the pool thread.
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, created, error, name, sourceID, marked] {
                        if (!self)
                            return;
                        if (marked)
                            self->setWorktreeActivity(sourceID, QString());
                        if (!created) {
                            dialogService().alert(self->m_targets.window(), DialogAlert{QStringLiteral("Nie udało się utworzyć kopii"), error});
                            return;
                        }
                        // A name of nothing but spaces and tabs counts as none, and the branch's
                        // last part labels the project instead. For the repository "/srv/sklep",
                        // the name "nowy cennik" gives "sklep · nowy cennik"; a blank name with
                        // the branch "topic/kopia-2" gives "sklep · kopia-2".
                        QString blank = name;
                        blank.remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
                        const QString label = blank.isEmpty() ? lastComponent(created->branch) : name;
                        const QString projectName = lastComponent(created->repo) + QStringLiteral(" · ") + label;
                        // The reference stored with the project is what makes it a copy later:
                        // idleCopy turns away projects without one, so they can be neither merged
                        // nor discarded here.
                        const auto copy = self->m_store.addProject(created->path, projectName.toStdString(),
                                                                   Worktree::reference(*created));
                        self->m_sessions.newClaude(copy.id);
                    },
                    Qt::QueuedConnection);
            });
        });
}

// The gate before finishing or discarding. A missing project or one that is no copy is refused
// silently, a busy one with a beep. The result is a snapshot, so a caller that has waited for the
// user has to check again.
std::optional<TalvoCore::Workspace::Project> WorktreeCommands::idleCopy(const Uuid& projectID)
{
    auto project = m_store.project(projectID);
    if (!project || !project->worktree)
        return std::nullopt;
    if (isWorktreeBusy(projectID)) {
        m_targets.beep();
        return std::nullopt;
    }
    return project;
}

QString WorktreeCommands::worktreeActivity(const Uuid& projectID) const
{
    const auto found = m_worktreeBusy.find(projectID);
    return found == m_worktreeBusy.end() ? QString() : found->second;
}

// An empty text clears the mark, so the map never holds an empty entry and a key's presence alone
// means busy. Clearing a project that has no mark emits nothing; setting one emits each time, also
// when the text is unchanged.
void WorktreeCommands::setWorktreeActivity(const Uuid& projectID, const QString& activity)
{
    if (activity.isEmpty()) {
        if (m_worktreeBusy.erase(projectID) == 0)
            return;
    } else {
        m_worktreeBusy[projectID] = activity;
    }
    emit worktreeBusyChanged(projectID);
}

// Runs in stages, each started by the outcome of the one before: confirm the open sessions, check
// for uncommitted changes, ask for a commit text if there are any, merge, remove the copy. A
// failed merge ends the chain with the copy and its project still in place.
void WorktreeCommands::finishWorktree(const Uuid& projectID)
{
    const auto project = idleCopy(projectID);
    if (!project)
        return;
    if (!m_sessions.confirmBusy(projectID, QStringLiteral("Scalenie zamknie sesje tej kopii")))
        return;
    const QString projectName = QString::fromStdString(project->name);
    // Taken by value now, so the pool tasks need neither the store nor the project.
    const WorktreeInfo info = Worktree::info(*project->worktree, project->path);
    QPointer<WorktreeCommands> self(this);
    // Reached either straight from the clean check or from the commit question's answer, so it has
    // to stand on its own: by then the project may be closed or another operation may hold it, and
    // it stops without a word.
    auto run = [self, projectID, projectName, info](const QString& commitMessage) {
        if (!self || !self->m_store.project(projectID) || self->isWorktreeBusy(projectID))
            return;
        self->setWorktreeActivity(projectID, QStringLiteral("Scalanie kopii…"));
        // For the project "sklep · cennik" on the branch "topic/cennik" this reads "Scalenie:
        // sklep · cennik (topic/cennik)".
        const std::string mergeMessage =
            (QStringLiteral("Scalenie: ") + projectName + QStringLiteral(" (") + QString::fromStdString(info.branch) + QLatin1Char(')'))
                .toStdString();
        const std::string message = commitMessage.toStdString();
        self->m_pool.start([self, projectID, projectName, info, message, mergeMessage] {
            // Empty means the merge threw and `failure` holds the reason. Zero is a success with
            // nothing to merge, so the value must not be tested as a plain number.
            std::optional<int> ahead;
            WorktreeFailure failure;
            try {
                ahead = Worktree::commitAndMerge(info, message, mergeMessage);
            } catch (const std::exception& error) {
                failure = failureOf(error);
            }
            QMetaObject::invokeMethod(
                self.data(),
                [self, projectID, projectName, info, ahead, failure] {
                    if (!self)
                        return;
                    self->setWorktreeActivity(projectID, QString());
                    const QString base = QString::fromStdString(info.base);
                    if (!ahead) {
                        DialogAlert alert{QStringLiteral("Nie scalono — kopia zostaje"), failure.text, {QStringLiteral("OK")}};
                        // Only a conflict gets the advice and the second button; other failures
                        // show git's text and OK.
                        if (failure.conflict) {
                            alert.info += QStringLiteral("\n\nNajprościej: w sesji tej kopii poproś Claude: „scal gałąź %1 do tej "
                                                         "gałęzi i rozwiąż konflikty”, potem spróbuj jeszcze raz.")
                                              .arg(base);
                            alert.buttons << QStringLiteral("Kopiuj prośbę dla Claude");
                        }
                        // The answer is the button's index: 0 is OK, 1 the copy button appended
                        // above. Reordering the buttons changes what this test means.
                        if (dialogService().alert(self->m_targets.window(), alert) == 1 && failure.conflict)
                            QGuiApplication::clipboard()->setText(
                                QStringLiteral("Scal gałąź %1 do tej gałęzi i rozwiąż konflikty, potem zrób commit.").arg(base));
                        return;
                    }
                    const int merged = *ahead;
                    // Not forced, unlike discarding: the work has been committed and merged by
                    // now. removeCopy sets the mark again under the same text, so the sidebar
                    // shows one continuing operation.
                    self->removeCopy(projectID, info, false, QStringLiteral("Scalanie kopii…"),
                                     [self, merged, projectName, base](const QString& error) {
                                         if (!error.isEmpty()) {
                                             dialogService().alert(
                                                 self->m_targets.window(),
                                                 DialogAlert{QStringLiteral("Scalone, ale kopii nie udało się usunąć"), error});
                                             return;
                                         }
                                         // A count of 0 gives the "nothing to merge" sentence; 1
                                         // or more names the project and the branch that received
                                         // its changes.
                                         const QString done =
                                             merged < 1 ? QStringLiteral("Nie było nic do scalenia — kopia usunięta.")
                                                        : QStringLiteral("Zmiany z „%1” są w gałęzi %2 głównego folderu, kopia usunięta.")
                                                              .arg(projectName, base);
                                         dialogService().alert(self->m_targets.window(), DialogAlert{QStringLiteral("Gotowe"), done, {},
                                                                                         DialogAlert::Style::Information});
                                     });
                },
                Qt::QueuedConnection);
        });
    };
    // Whether the copy holds changes is git's answer too: asked on the pool,
    // with the project marked meanwhile.
    setWorktreeActivity(projectID, QStringLiteral("Scalanie kopii…"));
    m_pool.start([self, projectID, projectName, run, folder = info.path] {
        const bool clean = Worktree::isClean(folder);
        QMetaObject::invokeMethod(
            self.data(),
            [self, projectID, projectName, run, clean] {
                if (!self)
                    return;
                // Has to come before run(), which returns at once for a busy project: with the
                // mark still set, the merge would never start.
                self->setWorktreeActivity(projectID, QString());
                if (clean) {
                    // A clean copy has nothing to commit, so no text is asked for and an empty one
                    // is passed.
                    run(QString());
                    return;
                }
                // Also stands in when the answer comes back empty, so a copy with changes does not
                // reach the merge with an empty commit text.
                const QString fallback = QStringLiteral("Zmiany z sesji ") + projectName;
                self->m_sessions.ask(QStringLiteral("Zapisać zmiany kopii?"),
                          QStringLiteral("Przed scaleniem zmiany z tej kopii idą do jednego commita. Opisz krótko, co zostało zrobione."),
                          fallback, QStringLiteral("Opis zmian"), QStringLiteral("Zapisz i scal"),
                          [run, fallback](const QString& text) { run(text.isEmpty() ? fallback : text); });
            },
            Qt::QueuedConnection);
    });
}

// Shared by merging and discarding. `done` runs on this object's thread, after the mark is cleared
// and the project closed, and not at all once the commands are gone; callers may therefore use
// their guarded pointer in it without testing it first.
void WorktreeCommands::removeCopy(const Uuid& projectID, const WorktreeInfo& info, bool force, const QString& activity,
                          std::function<void(const QString& error)> done)
{
    // The sessions end first, so nothing of theirs writes into the folder
    // while git removes it; the project stays, marked, until git is done.
    for (const auto& session : m_store.sessionsIn(projectID))
        m_store.closeSession(session.id);
    setWorktreeActivity(projectID, activity);
    QPointer<WorktreeCommands> self(this);
    m_pool.start([self, projectID, info, force, done = std::move(done)] {
        QString error;
        try {
            Worktree::remove(info, force);
        } catch (const std::exception& failure) {
            error = QString::fromUtf8(failure.what());
        }
        QMetaObject::invokeMethod(
            self.data(),
            [self, projectID, error, done] {
                if (!self)
                    return;
                self->setWorktreeActivity(projectID, QString());
                // The project may have been closed while git ran. It is closed here whether or not
                // the removal succeeded; `done` tells the user about an error.
                if (self->m_store.project(projectID))
                    self->m_store.closeProject(projectID);
                done(error);
            },
            Qt::QueuedConnection);
    });
}

// Asks first, then removes the copy by force. Success shows no dialog, since the project's
// disappearance tells it; a failure is reported.
void WorktreeCommands::discardWorktree(const Uuid& projectID)
{
    const auto project = idleCopy(projectID);
    if (!project)
        return;
    const WorktreeInfo info = Worktree::info(*project->worktree, project->path);
    const DialogAlert question{
        QStringLiteral("Usunąć kopię „%1” bez scalania?").arg(QString::fromStdString(project->name)),
        QStringLiteral("Folder kopii i gałąź %1 znikną razem ze wszystkimi zmianami, których nie scalono. Tego nie da się cofnąć.")
            .arg(QString::fromStdString(info.branch)),
        {QStringLiteral("Usuń kopię"), QStringLiteral("Anuluj")}};
    // Index 0 is the delete button, so any other answer keeps the copy. The second idleCopy is
    // needed because the project may have been closed or become busy while the question was open.
    if (dialogService().alert(m_targets.window(), question) != 0 || !idleCopy(projectID))
        return;
    QPointer<WorktreeCommands> self(this);
    // Forced because the copy may hold uncommitted or unmerged work, whose loss the question has
    // just announced.
    removeCopy(projectID, info, true, QStringLiteral("Usuwanie kopii…"), [self](const QString& error) {
        if (!error.isEmpty())
            dialogService().alert(self->m_targets.window(), DialogAlert{QStringLiteral("Nie udało się usunąć kopii"), error});
    });
}
