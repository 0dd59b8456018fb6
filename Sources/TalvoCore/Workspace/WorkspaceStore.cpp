/*
 * Holds the workspace in memory (projects, sessions, pane layouts, focus, zoom and costs) and
 * tells subscribers what each operation changed. A method that changes it opens an Operation;
 * methods it calls nest inside that one, their records gather in m_change, and endOperation
 * delivers them as one change when the outermost ends. Lookups by id go through tables made on
 * first need. Hook messages enter by handle, which drops late ones using m_lastHooks, and state
 * changes from hooks and processes end in setState, which keeps the waiting count and the time of
 * the last transition in step.
 */
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Process/Process.h"
#include "TalvoCore/Support/Time.h"
#include "TalvoCore/Text/NumberText.h"
#include "TalvoCore/Text/Unicode.h"
#include "TalvoCore/Text/VisibleText.h"
#include "TalvoCore/Workspace/CommandButtons.h"
#include "TalvoCore/Workspace/SessionLauncher.h"
#include "TalvoCore/Workspace/SessionReducer.h"

#include <algorithm>
#include <utility>
#include <cassert>
#include <cstdlib>
#include <filesystem>

namespace TalvoCore::Workspace {

namespace {

// What a hook may name as the conversation's transcript. Any local program can
// write to the socket, and the application only ever reads this file, looking
// for the interruption record: a relative path or one with a NUL is refused.
bool isTranscriptPath(std::string_view path)
{
    // A C call that opens the path would stop at a NUL: "/a", a NUL and ".jsonl" passes both the
    // prefix and the suffix test, yet would open "/a".
    return path.starts_with('/') && path.ends_with(".jsonl") && path.find('\0') == std::string_view::npos;
}

// An absolute path without "." and ".." segments or a trailing separator, so
// two ways of writing one folder name one project. An existing folder is also
// resolved through symbolic links: Claude Code names a conversation's
// transcript folder after its resolved working folder, and titles and costs
// are looked up by the project's path.
std::string standardizedPath(std::string_view path)
{
    namespace fs = std::filesystem;
    fs::path p{std::string(path)};
    if (p.is_relative()) {
        std::error_code error;
        // The overload with an error code does not throw; when the current folder is not to be
        // had, the path stays relative and goes on as it is.
        fs::path current = fs::current_path(error);
        if (!error)
            p = current / p;
    }
    // This works on the text alone, so it also covers a folder that does not exist: "/a/./b/../c/"
    // becomes "/a/c/", with the trailing separator still there for the loop below.
    std::string text = p.lexically_normal().string();
    // realpath gives null for a path that does not exist, and the normalized text then stands.
    // Called with a null buffer it allocates the result, which has to be freed here.
    if (char* resolved = ::realpath(text.c_str(), nullptr)) {
        text = resolved;
        std::free(resolved);
    }
    // The size test keeps the root "/" from being emptied.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The name without a number; defaultTitle adds the number. A file preview opened through openFile
// brings its own title and does not use this one.
std::string baseTitle(SessionKind kind, const std::string& shellTitle)
{
    switch (kind) {
    case SessionKind::Claude:
        return "Claude";
    case SessionKind::Shell:
        return shellTitle;
    case SessionKind::File:
        break;
    }
    return "Plik";
}

} // namespace

// Times and shell titles come from these two arguments, so stateSince and the default titles
// follow whatever clock and name the caller hands in.
WorkspaceStore::WorkspaceStore(Clock now, std::string shellTitle)
    : m_now(std::move(now)), m_shellTitle(std::move(shellTitle))
{
}

WorkspaceStore::Clock WorkspaceStore::defaultClock()
{
    return [] { return Support::Time::now(); };
}

std::string WorkspaceStore::defaultShellTitle()
{
    // A login shell of "/bin/zsh" gives "zsh". An empty path or a bare root leaves nothing to show
    // as a title, hence the fallback.
    std::string name = Files::lastPathComponent(SessionLauncher::loginShell(Support::currentEnvironment()));
    return name.empty() || name == "/" ? "sh" : name;
}

// MARK: Observation

bool StoreChange::names(StoreProperty property) const
{
    return std::find(properties.begin(), properties.end(), property) != properties.end();
}

void StoreChange::addProperty(StoreProperty property)
{
    // Keeps the list free of repeats, in the order in which the properties were first touched.
    if (!names(property))
        properties.push_back(property);
}

void StoreChange::addSession(const Support::Uuid& id)
{
    addProperty(StoreProperty::Sessions);
    // Back under its old id (only a restore can do that): the same row, changed.
    if (removedSessions.erase(id))
        changedSessions[id];
    else
        addedSessions.insert(id); // no search when ids come in order
}

void StoreChange::addSessionSet(Support::UuidSet ids)
{
    if (ids.empty())
        return;
    // With no removal recorded, none of these ids can be a session coming back under its old id,
    // so the set is taken over whole instead of id by id.
    if (addedSessions.empty() && removedSessions.empty()) {
        addProperty(StoreProperty::Sessions);
        addedSessions = std::move(ids);
        return;
    }
    for (const Support::Uuid& id : ids)
        addSession(id);
}

void StoreChange::addSessions(std::vector<Support::Uuid> ids)
{
    // In order, each new one goes in at the set's end without a search.
    std::sort(ids.begin(), ids.end());
    for (const Support::Uuid& id : ids)
        addSession(id);
}

void StoreChange::removeSession(const Support::Uuid& id)
{
    addProperty(StoreProperty::Sessions);
    // Fields recorded for a session that is now gone mean nothing to an observer, so they go
    // first. A session both added and removed within one change then leaves no id behind, just the
    // Sessions property.
    changedSessions.erase(id);
    if (!addedSessions.erase(id))
        removedSessions.insert(id);
}

bool StoreChange::changesSavedSessions() const
{
    // A session that came or went alters what is saved in itself; a changed one counts when at
    // least one of its fields passes isSavedSessionField.
    if (!addedSessions.empty() || !removedSessions.empty())
        return true;
    return std::any_of(changedSessions.begin(), changedSessions.end(), [](const auto& entry) {
        // No field named: a session back under its old id, changed as a whole.
        return entry.second.empty() || std::any_of(entry.second.begin(), entry.second.end(), isSavedSessionField);
    });
}

void StoreChange::changeSession(const Support::Uuid& id, SessionField field)
{
    // A cost is kept in m_costs, not in the session record, and setCost names the Costs property
    // beside it, so a cost alone does not announce the session list as changed.
    if (field != SessionField::Cost)
        addProperty(StoreProperty::Sessions);
    // An added session is announced as a whole, so its single fields are not listed. That is why
    // openFile can fill in a path after addSession and observers still hear of just one new
    // session.
    if (!addedSessions.count(id))
        changedSessions[id].insert(field);
}

void StoreChange::absorb(const StoreChange& later)
{
    // The result reads as if both changes had been one: a session added here and removed later
    // drops out, and one removed here and added later ends up under changedSessions.
    for (StoreProperty property : later.properties)
        addProperty(property);
    // As removeSession and addSession for each id, with the ids that go into
    // a list gathered and merged into it at once: two large changes' ids
    // fall between each other.
    if (!later.removedSessions.empty())
        addProperty(StoreProperty::Sessions);
    std::vector<Support::Uuid> removed;
    // An id that this change had added was never announced, so its removal need not be either;
    // just the others are gathered.
    for (const Support::Uuid& id : later.removedSessions) {
        changedSessions.erase(id);
        if (!addedSessions.erase(id))
            removed.push_back(id);
    }
    removedSessions.insertAll(Support::UuidSet(std::move(removed)));
    if (!later.addedSessions.empty())
        addProperty(StoreProperty::Sessions);
    std::vector<Support::Uuid> added;
    for (const Support::Uuid& id : later.addedSessions) {
        if (removedSessions.erase(id))
            changedSessions[id];
        else
            added.push_back(id);
    }
    addedSessions.insertAll(Support::UuidSet(std::move(added)));
    // Runs after the later additions are merged, so that a session new in either change is skipped
    // here and stays announced as a whole.
    for (const auto& [id, fields] : later.changedSessions) {
        if (addedSessions.count(id))
            continue;
        changedSessions[id].insert(fields.begin(), fields.end());
    }
    projectIDs.insert(later.projectIDs.begin(), later.projectIDs.end());
    projectFields.insert(later.projectFields.begin(), later.projectFields.end());
}

WorkspaceStore::SubscriptionID WorkspaceStore::subscribe(Observer observer)
{
    // An observer is handed the change as const; a taker gets it writable and may move its
    // contents out. endOperation tells the two apart by which callable is set.
    return subscribed(Subscription{0, std::move(observer), {}});
}

WorkspaceStore::SubscriptionID WorkspaceStore::subscribeTaking(Taker taker)
{
    return subscribed(Subscription{0, {}, std::move(taker)});
}

WorkspaceStore::SubscriptionID WorkspaceStore::subscribed(Subscription subscription)
{
    // Ids count upwards and are not given out again, so unsubscribing twice with one id cannot hit
    // somebody else's subscription.
    subscription.id = m_nextSubscriptionID++;
    // Shared ownership keeps a subscription, and the callable now running in it, alive in
    // endOperation's copy of the list when it unsubscribes itself.
    m_subscriptions.push_back(std::make_shared<Subscription>(std::move(subscription)));
    return m_subscriptions.back()->id;
}

void WorkspaceStore::unsubscribe(SubscriptionID id)
{
    for (auto it = m_subscriptions.begin(); it != m_subscriptions.end(); ++it) {
        if ((*it)->id == id) {
            (*it)->active = false; // a notification running over a copy of the list skips it
            m_subscriptions.erase(it);
            return;
        }
    }
}

void WorkspaceStore::changed(StoreProperty property)
{
    // Every write of a layout or of the active project is recorded here.
    if (property == StoreProperty::Layouts || property == StoreProperty::ActiveProjectID)
        m_paneNumbers.reset();
    // paneNumber makes the dropped numbers again on its next call, so several layout changes in a
    // row cost one rebuild at most.
    m_change.addProperty(property);
}

void WorkspaceStore::changedSession(const Support::Uuid& id, SessionField field)
{
    m_change.changeSession(id, field);
}

void WorkspaceStore::touchProject(const Support::Uuid& id, std::optional<ProjectField> field)
{
    // Without a field the project itself came or went, as in addProject and closeProject;
    // renameProject and setButtons name the field they changed.
    m_change.addProperty(StoreProperty::Projects);
    m_change.projectIDs.insert(id);
    if (field)
        m_change.projectFields.insert(*field);
}

void WorkspaceStore::endOperation()
{
    // Just the outermost operation delivers. When openFile calls addSession the depth is 2; the
    // end of addSession brings it to 1 and returns here, and the end of openFile brings it to 0
    // and goes on.
    if (--m_operationDepth > 0)
        return;
    // An operation that changed nothing notifies nobody.
    if (m_change.empty()) {
        m_change = {};
        return;
    }
    // m_change is emptied before an observer runs, so an operation started by an observer records
    // into a fresh change.
    m_undelivered.push_back(std::exchange(m_change, {}));
    // An observer that changes the store queues that operation's change
    // behind the one being delivered.
    if (m_deliveringChanges)
        return;
    m_deliveringChanges = true;
    // Walks by index and asks for the size each time, because observers may append to
    // m_undelivered while it runs, which can move its storage and would break an iterator.
    for (std::size_t next = 0; next < m_undelivered.size(); ++next) {
        // Moved out, not copied: a restore's change names every session.
        // Nothing reads the entry again (observers only append).
        StoreChange change = std::move(m_undelivered[next]);
        // A copy, since a callback may subscribe or unsubscribe. One that subscribes during a
        // delivery is first called for the next change in the queue.
        const auto subscriptions = m_subscriptions;
        for (const auto& subscription : subscriptions) {
            if (subscription->active && subscription->observer)
                subscription->observer(change);
        }
        // Then those that keep it, the last of them with the change itself.
        std::shared_ptr<Subscription> lastTaker;
        // Calls each taker one step late, once a further one is found, so that just the last gets
        // the original. With takers A, B and C, A and B are given copies and C the change itself.
        for (const auto& subscription : subscriptions) {
            if (!subscription->active || !subscription->taker)
                continue;
            // Asked again at the time of the call: a callback that ran since this taker was picked
            // may have unsubscribed it.
            if (lastTaker && lastTaker->active) {
                StoreChange copy = change;
                lastTaker->taker(copy);
            }
            lastTaker = subscription;
        }
        if (lastTaker && lastTaker->active)
            lastTaker->taker(change);
    }
    // Cleared after the loop, not entry by entry, so the indexes hold while observers append. The
    // flag falls last; until then nested operations just queue their changes.
    m_undelivered.clear();
    m_deliveringChanges = false;
}

// MARK: Queries

std::optional<std::size_t> WorkspaceStore::sessionIndex(const Support::Uuid& id) const
{
    if (!m_sessionIndex) {
        // The table is made on first need. Its places are not checked against m_sessions as
        // projectIndex checks its own, so code that moves sessions within the list must see to the
        // table; addSession appends its entry itself.
        m_sessionIndex.emplace();
        m_sessionIndex->reserve(m_sessions.size());
        for (std::size_t i = 0; i < m_sessions.size(); ++i)
            m_sessionIndex->emplace(m_sessions[i].id, i); // a repeated id keeps its first entry, as a walk would find
    }
    return m_sessionIndex->find(id);
}

std::optional<std::size_t> WorkspaceStore::projectIndex(const Support::Uuid& id) const
{
    // Every hook message looks up its session's project a few times; with
    // thousands of projects a walk of the list cost more than the rest of
    // the look. A place the table gives is checked, and a table found stale
    // is made again, as is a missing one.
    const auto found = [&]() -> std::optional<std::size_t> {
        // A differing size shows that projects were added or removed; the check of the id at the
        // place found catches a list that kept its size but not its order.
        if (!m_projectIndex || m_projectIndex->size() != m_projects.size())
            return std::nullopt;
        auto place = m_projectIndex->find(id);
        return place && *place < m_projects.size() && m_projects[*place].id == id ? place : std::nullopt;
    };
    if (auto place = found())
        return place;
    // Reached also for an id that no project has, so such a look makes the table anew before it
    // answers with nothing.
    m_projectIndex.emplace();
    m_projectIndex->reserve(m_projects.size());
    for (std::size_t i = 0; i < m_projects.size(); ++i)
        m_projectIndex->emplace(m_projects[i].id, i); // a repeated id keeps its first entry, as a walk would find
    return m_projectIndex->find(id);
}

std::optional<LayoutNode> WorkspaceStore::activeLayout() const
{
    if (!m_activeProjectID)
        return std::nullopt;
    // A project has no entry until its first session is added, and closeSession drops the entry
    // when no pane is left, so an active project without a layout is an ordinary case.
    auto it = m_layouts.find(*m_activeProjectID);
    if (it == m_layouts.end())
        return std::nullopt;
    // A copy, so a caller such as focusPane can go on to change the store while it still reads the
    // layout.
    return it->second;
}

std::optional<Project> WorkspaceStore::project(const Support::Uuid& id) const
{
    if (auto index = projectIndex(id))
        return m_projects[*index];
    return std::nullopt;
}

std::optional<Session> WorkspaceStore::session(const Support::Uuid& id) const
{
    // Returns a copy taken now; later changes to the session do not show in it.
    if (auto index = sessionIndex(id))
        return m_sessions[*index];
    return std::nullopt;
}

std::vector<Session> WorkspaceStore::sessionsIn(const Support::Uuid& projectID) const
{
    std::vector<Session> result;
    for (const Session& session : m_sessions)
        if (session.projectID == projectID)
            result.push_back(session);
    return result;
}

std::optional<int> WorkspaceStore::paneNumber(const Support::Uuid& sessionID) const
{
    if (!m_paneNumbers) {
        // The table is created even when there is no active project or layout. It then stays empty
        // and answers quickly until a layout or the active project changes.
        m_paneNumbers.emplace();
        const auto layout = m_activeProjectID ? m_layouts.find(*m_activeProjectID) : m_layouts.end();
        if (layout != m_layouts.end()) {
            // Numbers start at 1 in the layout's own order, the same order focusPane counts in:
            // panes A, B and C get 1, 2 and 3. Sessions of other projects have no number.
            const std::vector<Support::Uuid> ids = layout->second.paneIDs();
            m_paneNumbers->reserve(ids.size());
            for (std::size_t i = 0; i < ids.size(); ++i)
                m_paneNumbers->emplace(ids[i], static_cast<int>(i) + 1); // the first of a repeated id
        }
    }
    const auto found = m_paneNumbers->find(sessionID);
    if (found == m_paneNumbers->end())
        return std::nullopt;
    return found->second;
}

int WorkspaceStore::waitingCount() const
{
    // Kept up to date by setState, closeSession and restarted one step at a time, so asking costs
    // no walk; closeProject, which may drop many sessions, counts anew.
    return m_waiting;
}

void WorkspaceStore::countWaiting()
{
    // A full walk of m_sessions, so it must run after the list has its final contents.
    m_waiting = static_cast<int>(std::count_if(m_sessions.begin(), m_sessions.end(), [](const Session& session) {
        return session.state.is<SessionState::Waiting>();
    }));
}

bool WorkspaceStore::isVisible(const Support::Uuid& sessionID) const
{
    // A zoomed session hides the other panes of the active project, and a session of another
    // project is not visible even when it is the zoomed one. Focus plays no part.
    auto index = sessionIndex(sessionID);
    if (!index || !m_activeProjectID || m_sessions[*index].projectID != *m_activeProjectID)
        return false;
    return !m_zoomedSessionID || *m_zoomedSessionID == sessionID;
}

std::optional<Support::Uuid> WorkspaceStore::firstPane(const Support::Uuid& projectID) const
{
    auto it = m_layouts.find(projectID);
    if (it == m_layouts.end())
        return std::nullopt;
    // Down the first children: no need to gather every pane for the first.
    const LayoutNode* node = &it->second;
    while (!node->isPane()) {
        if (node->children.empty())
            return std::nullopt; // only a damaged tree has an empty split
        node = &node->children.front();
    }
    return node->sessionID;
}

// MARK: Projects and sessions

Project WorkspaceStore::addProject(std::string_view path, std::optional<std::string> name,
                                   std::optional<Git::WorktreeRef> worktree)
{
    Operation operation(*this);
    // The path is the project's identity here: adding "/x/app/" after "/x/app" finds the existing
    // project.
    const std::string standardized = standardizedPath(path);
    for (const Project& existing : m_projects) {
        // For a known folder the name and worktree passed in are ignored; the project is just made
        // active and returned as it was.
        if (existing.path == standardized) {
            Project found = existing;
            activate(found.id);
            return found;
        }
    }
    Project project;
    project.id = Support::Uuid::random();
    project.name = name ? *name : Files::lastPathComponent(standardized);
    project.path = standardized;
    project.worktree = std::move(worktree);
    m_projects.push_back(project);
    m_projectIndex.reset();
    touchProject(project.id);
    // The new project has no layout yet, so this leaves no session focused until addSession puts
    // one there.
    activate(project.id);
    return project;
}

void WorkspaceStore::activateProject(const Support::Uuid& id)
{
    Operation operation(*this);
    // An unknown id is ignored, because activate itself does not check that the project exists.
    if (projectIndex(id))
        activate(id);
}

void WorkspaceStore::activate(const Support::Uuid& projectID)
{
    // Zoom and focus are settled after the project, so that neither is left on a session of
    // another project.
    assign(m_activeProjectID, std::optional<Support::Uuid>(projectID), StoreProperty::ActiveProjectID);
    // A zoom left on another project's session would make isVisible false for each pane of this
    // one.
    if (m_zoomedSessionID) {
        auto zoomed = sessionIndex(*m_zoomedSessionID);
        if (!zoomed || m_sessions[*zoomed].projectID != projectID)
            assign(m_zoomedSessionID, std::optional<Support::Uuid>(), StoreProperty::ZoomedSessionID);
    }
    // Focus already inside the project stays where it is, so activating the active project again
    // does not jump to its first pane.
    if (m_focusedSessionID) {
        auto focused = sessionIndex(*m_focusedSessionID);
        if (focused && m_sessions[*focused].projectID == projectID)
            return;
    }
    // Without panes firstPane gives nothing, and the focus becomes empty.
    assign(m_focusedSessionID, firstPane(projectID), StoreProperty::FocusedSessionID);
}

std::string WorkspaceStore::defaultTitle(const Support::Uuid& projectID, SessionKind kind) const
{
    // Counts sessions open in this project now, so it must run before the new one is in the list.
    // With two Claude sessions open the next is "Claude 3". Numbers can come back after a close,
    // so a title does not identify a session.
    const auto existing = std::count_if(m_sessions.begin(), m_sessions.end(), [&](const Session& session) {
        return session.projectID == projectID && session.kind == kind;
    });
    std::string title = baseTitle(kind, m_shellTitle);
    if (existing >= 1)
        title += " " + Text::integerText(existing + 1);
    return title;
}

SessionState WorkspaceStore::startState(SessionKind kind)
{
    // Claude Code says by a hook when it is ready; a shell is ready at once,
    // a file preview has nothing to wait for.
    switch (kind) {
    case SessionKind::Claude:
        return SessionState::starting();
    case SessionKind::Shell:
    case SessionKind::File:
        break;
    }
    // Shared by addSession and restarted, so a restarted session begins in the same state as a new
    // one.
    return SessionState::idle();
}

Session WorkspaceStore::addSession(const Support::Uuid& projectID, SessionKind kind, std::optional<std::string> title,
                                   std::optional<Support::Uuid> splitting, SplitAxis axis, std::optional<std::string> resume)
{
    Operation operation(*this);
    // Callers pass only existing projects; the layout and focus invariants rest on it.
    assert(projectIndex(projectID).has_value());

    Session session;
    session.id = Support::Uuid::random();
    session.projectID = projectID;
    session.kind = kind;
    // Worked out before the session joins m_sessions, or defaultTitle would count it too and call
    // the first one "2".
    session.title = title ? *title : defaultTitle(projectID, kind);
    session.state = startState(kind);
    session.stateSince = m_now();
    // An id that could not safely reach the launcher's command line is dropped without an error,
    // and the session then starts with no conversation recorded.
    if (resume && SessionLauncher::isSafeConversationID(*resume))
        session.claudeSessionID = std::move(resume);
    m_sessions.push_back(session);
    // Appending moves no other session, so an existing table just gains one entry; a missing one
    // is left to be made on the next look.
    if (m_sessionIndex)
        m_sessionIndex->emplace(session.id, m_sessions.size() - 1);
    m_change.addSession(session.id);

    auto layout = m_layouts.find(projectID);
    // A missing layout and one without panes are treated alike: the new session becomes the whole
    // layout.
    std::vector<Support::Uuid> panes = layout == m_layouts.end() ? std::vector<Support::Uuid>{} : layout->second.paneIDs();
    if (panes.empty()) {
        m_layouts[projectID] = LayoutNode::pane(session.id);
    } else {
        auto inLayout = [&](const std::optional<Support::Uuid>& id) {
            return id && std::find(panes.begin(), panes.end(), *id) != panes.end();
        };
        // The pane to split is the one asked for, else the focused one, else the last. When the
        // focus is in another project and no pane was named, the last pane is split.
        Support::Uuid target = inLayout(splitting) ? *splitting : inLayout(m_focusedSessionID) ? *m_focusedSessionID : panes.back();
        layout->second = layout->second.splitting(target, session.id, axis);
    }
    changed(StoreProperty::Layouts);

    // A zoom on another pane would hide the new session, so it ends here, before the new session
    // gets the focus.
    assign(m_zoomedSessionID, std::optional<Support::Uuid>(), StoreProperty::ZoomedSessionID);
    assign(m_activeProjectID, std::optional<Support::Uuid>(projectID), StoreProperty::ActiveProjectID);
    assign(m_focusedSessionID, std::optional<Support::Uuid>(session.id), StoreProperty::FocusedSessionID);
    return session;
}

Session WorkspaceStore::openFile(const Support::Uuid& projectID, const std::string& path, bool diff)
{
    Operation operation(*this);
    // A file's name is anybody's text: its direction controls are shown, not
    // obeyed, wherever the title goes (row, header, window title, palette).
    const std::string name = Text::visibleText(Files::lastPathComponent(path));
    // A project has one file preview at a time: opening a second file reuses the pane, and changes
    // its path, diff mode and title in place.
    for (Session& existing : m_sessions) {
        if (existing.projectID == projectID && existing.kind == SessionKind::File) {
            write(existing.filePath, std::optional<std::string>(path), existing.id, SessionField::File);
            write(existing.showDiff, diff, existing.id, SessionField::File);
            write(existing.title, name, existing.id, SessionField::Title);
            const Session result = existing;
            focus(result.id);
            return result;
        }
    }
    const Session added = addSession(projectID, SessionKind::File, name, std::nullopt, SplitAxis::Columns, std::nullopt);
    // addSession returned a copy, so the path has to be written to the stored session. The index
    // is sure to be found, since the session was added just above.
    Session& session = m_sessions[*sessionIndex(added.id)];
    write(session.filePath, std::optional<std::string>(path), session.id, SessionField::File);
    write(session.showDiff, diff, session.id, SessionField::File);
    return session;
}

// MARK: Focus, cycling, zoom

void WorkspaceStore::focus(const Support::Uuid& sessionID)
{
    Operation operation(*this);
    // An id with no session changes nothing, not even the active project.
    auto index = sessionIndex(sessionID);
    if (!index)
        return;
    const Support::Uuid projectID = m_sessions[*index].projectID;
    // Focusing a session of another project switches to that project as well, so the focused
    // session is one of the active project.
    assign(m_activeProjectID, std::optional<Support::Uuid>(projectID), StoreProperty::ActiveProjectID);
    // Zoom stays when the zoomed session is the one being focused, and ends when the focus goes
    // elsewhere, as the target would otherwise be hidden.
    if (m_zoomedSessionID && *m_zoomedSessionID != sessionID)
        assign(m_zoomedSessionID, std::optional<Support::Uuid>(), StoreProperty::ZoomedSessionID);
    assign(m_focusedSessionID, std::optional<Support::Uuid>(sessionID), StoreProperty::FocusedSessionID);
}

void WorkspaceStore::focusPane(int number)
{
    Operation operation(*this);
    auto layout = activeLayout();
    if (!layout)
        return;
    const auto ids = layout->paneIDs();
    // Numbers start at 1 and a number outside the layout is ignored: with three panes, 3 focuses
    // ids[2], while 0 and 4 do nothing.
    if (number < 1 || static_cast<std::size_t>(number) > ids.size())
        return;
    focus(ids[static_cast<std::size_t>(number - 1)]);
}

void WorkspaceStore::focusNeighbor(Direction direction)
{
    Operation operation(*this);
    auto layout = activeLayout();
    if (!m_focusedSessionID || !layout)
        return;
    // With no pane on that side the focus stays where it is; it does not wrap round.
    if (auto neighbor = layout->neighbor(*m_focusedSessionID, direction))
        focus(*neighbor);
}

std::vector<Support::Uuid> WorkspaceStore::cycleOrder() const
{
    std::vector<Support::Uuid> order;
    // Goes by the order of the projects, then of the sessions within each, not by where the panes
    // stand. cycleSession and nextWaitingSessionID share it, so both step through sessions alike.
    for (const Project& project : m_projects)
        for (const Session& session : m_sessions)
            if (session.projectID == project.id)
                order.push_back(session.id);
    return order;
}

void WorkspaceStore::cycleSession(bool forward)
{
    Operation operation(*this);
    const auto order = cycleOrder();
    const std::size_t n = order.size();
    if (n == 0)
        return;
    // With nothing focused, or a focus that is not in the order, both directions start at the
    // first session.
    std::size_t target = 0;
    if (m_focusedSessionID) {
        auto it = std::find(order.begin(), order.end(), *m_focusedSessionID);
        if (it != order.end()) {
            const std::size_t i = static_cast<std::size_t>(it - order.begin());
            // Wraps at both ends. With n = 3, forward from 2 gives 0 and back from 0 gives (0 + 3
            // - 1) % 3 = 2; adding n first keeps the unsigned value from going below zero.
            target = forward ? (i + 1) % n : (i + n - 1) % n;
        }
    }
    focus(order[target]);
}

std::optional<Support::Uuid> WorkspaceStore::nextWaitingSessionID() const
{
    const auto order = cycleOrder();
    const auto n = static_cast<std::ptrdiff_t>(order.size());
    if (n == 0)
        return std::nullopt;
    // One before the start, so that without a focus k = 1 tries place 0: (-1 + 1 + n) % n.
    std::ptrdiff_t i = -1;
    if (m_focusedSessionID) {
        auto it = std::find(order.begin(), order.end(), *m_focusedSessionID);
        if (it != order.end())
            i = it - order.begin();
    }
    // k runs up to n, so the focused session itself is tried last and is returned when it is the
    // one that waits.
    for (std::ptrdiff_t k = 1; k <= n; ++k) {
        const Support::Uuid& candidate = order[static_cast<std::size_t>((i + k + n) % n)];
        auto session = sessionIndex(candidate);
        if (session && m_sessions[*session].state.is<SessionState::Waiting>())
            return candidate;
    }
    return std::nullopt;
}

void WorkspaceStore::toggleZoom()
{
    Operation operation(*this);
    // With nothing focused this assigns an empty zoom, so the toggle has no effect.
    if (!m_zoomedSessionID)
        assign(m_zoomedSessionID, m_focusedSessionID, StoreProperty::ZoomedSessionID);
    else
        assign(m_zoomedSessionID, std::optional<Support::Uuid>(), StoreProperty::ZoomedSessionID);
}

void WorkspaceStore::toggleDiff(const Support::Uuid& sessionID)
{
    Operation operation(*this);
    auto index = sessionIndex(sessionID);
    // Just file previews have a diff to show; other kinds and unknown ids are left alone.
    if (!index || m_sessions[*index].kind != SessionKind::File)
        return;
    m_sessions[*index].showDiff = !m_sessions[*index].showDiff;
    changedSession(sessionID, SessionField::File);
}

void WorkspaceStore::movePane(const Support::Uuid& sessionID, std::optional<Support::Uuid> target, DropEdge edge)
{
    Operation operation(*this);
    if (!m_activeProjectID)
        return;
    auto layout = m_layouts.find(*m_activeProjectID);
    // Works within the active project's layout alone, so a pane of another project cannot be
    // moved.
    if (layout == m_layouts.end() || !layout->second.contains(sessionID))
        return;
    // With a target the pane goes to that pane's edge; without one it goes to the outer edge of
    // the whole layout.
    LayoutNode moved = target ? layout->second.moving(sessionID, *target, edge)
                              : layout->second.movingToOuter(sessionID, edge);
    // A drop that leaves the layout as it was is no change, and then zoom and focus stay as they
    // were too.
    if (moved == layout->second)
        return;
    layout->second = std::move(moved);
    changed(StoreProperty::Layouts);
    // The moved pane is to be seen in its new place, so the zoom ends and the focus follows it.
    assign(m_zoomedSessionID, std::optional<Support::Uuid>(), StoreProperty::ZoomedSessionID);
    assign(m_focusedSessionID, std::optional<Support::Uuid>(sessionID), StoreProperty::FocusedSessionID);
}

// MARK: Closing

void WorkspaceStore::closeSession(const Support::Uuid& sessionID)
{
    Operation operation(*this);
    auto index = sessionIndex(sessionID);
    if (!index)
        return;
    const Support::Uuid projectID = m_sessions[*index].projectID;
    auto layout = m_layouts.find(projectID);
    // Taken before the pane is removed: the next focus is chosen from the place the closed one
    // had.
    const std::vector<Support::Uuid> before = layout == m_layouts.end() ? std::vector<Support::Uuid>{} : layout->second.paneIDs();

    // Must read the state before the erase; afterwards this place holds the next session or none.
    if (m_sessions[*index].state.is<SessionState::Waiting>())
        --m_waiting;
    m_sessions.erase(m_sessions.begin() + static_cast<std::ptrdiff_t>(*index));
    sessionsReordered();
    // Without this the table of hooks would keep an entry for a session that is gone.
    m_lastHooks.erase(sessionID);
    m_change.removeSession(sessionID);
    // The Costs property is named just when the session had a cost, so closing one without leaves
    // the total untouched.
    if (m_costs.erase(sessionID))
        changed(StoreProperty::Costs);

    if (layout != m_layouts.end()) {
        // An empty result means no pane is left, and the project then goes back to having no
        // layout entry.
        if (auto reduced = layout->second.removing(sessionID))
            layout->second = std::move(*reduced);
        else
            m_layouts.erase(layout);
        changed(StoreProperty::Layouts);
    }

    if (m_zoomedSessionID == sessionID)
        assign(m_zoomedSessionID, std::optional<Support::Uuid>(), StoreProperty::ZoomedSessionID);

    if (m_focusedSessionID == sessionID) {
        std::vector<Support::Uuid> remaining;
        std::copy_if(before.begin(), before.end(), std::back_inserter(remaining),
                     [&](const Support::Uuid& id) { return id != sessionID; });
        auto closed = std::find(before.begin(), before.end(), sessionID);
        std::optional<Support::Uuid> next;
        if (closed != before.end() && !remaining.empty()) {
            const auto i = static_cast<std::size_t>(closed - before.begin());
            // The focus goes to the pane that took the closed one's place, or to the last. Of A, B
            // and C, closing B (i = 1) focuses C, and closing C gives min(2, 1) = 1, which is B.
            next = remaining[std::min(i, remaining.size() - 1)];
        }
        // Empty when the closed session was the last pane of its project, even if other projects
        // still have sessions.
        assign(m_focusedSessionID, next, StoreProperty::FocusedSessionID);
    }
}

void WorkspaceStore::closeProject(const Support::Uuid& projectID)
{
    Operation operation(*this);
    auto index = projectIndex(projectID);
    if (!index)
        return;
    // The ids are gathered before the sessions are erased, because the hooks, costs, zoom and
    // focus are cleaned up by them afterwards.
    std::set<Support::Uuid> closed;
    for (const Session& session : m_sessions)
        if (session.projectID == projectID)
            closed.insert(session.id);

    std::erase_if(m_sessions, [&](const Session& session) { return closed.count(session.id) > 0; });
    sessionsReordered();
    // Several of the erased sessions may have been waiting, so the count is made anew from those
    // left.
    countWaiting();
    for (const Support::Uuid& id : closed) {
        m_lastHooks.erase(id);
        m_change.removeSession(id);
    }
    if (m_layouts.erase(projectID))
        changed(StoreProperty::Layouts);
    // The index is a value taken at the start, still right here because nothing above moves
    // m_projects; it is used once more below to choose the next project.
    m_projects.erase(m_projects.begin() + static_cast<std::ptrdiff_t>(*index));
    m_projectIndex.reset();
    touchProject(projectID);
    // The usage card counts the open sessions' costs: closed ones leave it.
    if (std::erase_if(m_costs, [&](const auto& entry) { return closed.count(entry.first) > 0; }) > 0)
        changed(StoreProperty::Costs);

    if (m_zoomedSessionID && closed.count(*m_zoomedSessionID))
        assign(m_zoomedSessionID, std::optional<Support::Uuid>(), StoreProperty::ZoomedSessionID);

    if (m_activeProjectID == projectID) {
        // Cleared first, so that with no project left both stay empty.
        assign(m_activeProjectID, std::optional<Support::Uuid>(), StoreProperty::ActiveProjectID);
        assign(m_focusedSessionID, std::optional<Support::Uuid>(), StoreProperty::FocusedSessionID);
        // The project that moved into the closed one's place becomes active, or the last one: of
        // P, Q and R, closing Q activates R and closing R activates Q.
        if (!m_projects.empty())
            activate(m_projects[std::min(*index, m_projects.size() - 1)].id);
    } else if (m_focusedSessionID && closed.count(*m_focusedSessionID)) {
        // Another project is active, so no replacement is picked for a focus that stood on a
        // closed session.
        assign(m_focusedSessionID, std::optional<Support::Uuid>(), StoreProperty::FocusedSessionID);
    }
}

// MARK: Names, buttons, costs

void WorkspaceStore::renameSession(const Support::Uuid& sessionID, std::string_view text)
{
    Operation operation(*this);
    auto index = sessionIndex(sessionID);
    if (!index)
        return;
    Session& session = m_sessions[*index];
    std::string trimmed = Text::trimWhitespaceAndNewlines(text);
    // Blank text does not blank the title: the old one stays, but the session counts as not named
    // by hand, and applyAutoTitle may replace it again.
    const bool custom = !trimmed.empty();
    if (custom)
        write(session.title, std::move(trimmed), sessionID, SessionField::Title);
    write(session.titleIsCustom, custom, sessionID, SessionField::Title);
}

void WorkspaceStore::applyAutoTitle(const Support::Uuid& sessionID, std::string_view title)
{
    Operation operation(*this);
    auto index = sessionIndex(sessionID);
    if (!index || title.empty())
        return;
    Session& session = m_sessions[*index];
    // A title given by hand wins over the automatic ones; an equal title is left out so that no
    // change is announced.
    if (session.titleIsCustom || session.title == title)
        return;
    session.title = std::string(title);
    changedSession(sessionID, SessionField::Title);
}

void WorkspaceStore::renameProject(const Support::Uuid& projectID, std::string_view text)
{
    Operation operation(*this);
    auto index = projectIndex(projectID);
    std::string trimmed = Text::trimWhitespaceAndNewlines(text);
    // Unlike a session, a project has no automatic title to fall back on, so blank text is refused
    // and the name stays.
    if (!index || trimmed.empty() || m_projects[*index].name == trimmed)
        return;
    m_projects[*index].name = std::move(trimmed);
    touchProject(projectID, ProjectField::Name);
}

void WorkspaceStore::setButtons(const Support::Uuid& projectID, const std::vector<CommandButton>& buttons)
{
    Operation operation(*this);
    auto index = projectIndex(projectID);
    if (!index)
        return;
    auto cleaned = CommandButtons::cleaned(buttons);
    // An empty list is stored as absent, so "no buttons" has one form and the comparison below
    // does not take it for a change.
    std::optional<std::vector<CommandButton>> stored;
    if (!cleaned.empty())
        stored = std::move(cleaned);
    if (m_projects[*index].buttons == stored)
        return;
    m_projects[*index].buttons = std::move(stored);
    touchProject(projectID, ProjectField::Buttons);
}

void WorkspaceStore::setCost(const Support::Uuid& sessionID, const std::optional<Costs::ConversationCost>& cost)
{
    Operation operation(*this);
    // Costs are kept for sessions in the list alone, so one that arrives after its session closed
    // cannot slip into totalCost.
    if (!sessionIndex(sessionID))
        return;
    auto stored = m_costs.find(sessionID);
    // An absent cost removes the stored one. Removing what is not there and storing an equal value
    // both return before anything is recorded.
    if (stored == m_costs.end()) {
        if (!cost)
            return;
        m_costs.emplace(sessionID, *cost);
    } else if (!cost) {
        m_costs.erase(stored);
    } else {
        if (stored->second == *cost)
            return;
        stored->second = *cost;
    }
    changedSession(sessionID, SessionField::Cost);
    changed(StoreProperty::Costs);
}

Costs::ConversationCost WorkspaceStore::totalCost() const
{
    // Summed anew on each call; with no costs stored it is the default value.
    Costs::ConversationCost total;
    for (const auto& [id, cost] : m_costs)
        total += cost;
    return total;
}

// MARK: Hook messages and processes

std::optional<StateTransition> WorkspaceStore::handle(const Claude::BridgeMessage& message)
{
    Operation operation(*this);
    // Usage is about the account's limits, not one session, so it is handled before the message is
    // asked for a session and causes no state transition.
    if (message.type == Claude::BridgeMessage::Kind::Usage) {
        const double at = message.ts;
        Claude::UsageInfo next = m_usage ? m_usage->merged(message.fiveHour, message.sevenDay, at)
                                         : Claude::UsageInfo{message.fiveHour, message.sevenDay, at};
        // A later message is merged with the usage known so far; the first one is taken as it
        // stands.
        assign(m_usage, std::optional<Claude::UsageInfo>(std::move(next)), StoreProperty::Usage);
        return std::nullopt;
    }
    if (!message.session)
        return std::nullopt;
    auto id = Support::Uuid::parse(*message.session);
    if (!id)
        return std::nullopt;
    auto index = sessionIndex(*id);
    // Asked before m_lastHooks is touched: its subscript makes an entry, and messages for unknown
    // sessions must not fill the table.
    if (!index)
        return std::nullopt;
    // A message that waited in the hook's spool or the socket's queue while
    // a later one of its session was applied would move the session back.
    LastHook& last = m_lastHooks[*id];
    // A late message has no effect at all: it changes no conversation, transcript or state, and
    // hookCount does not rise.
    if (SessionReducer::arrivesLate(message.ts, message.made, last.applied))
        return std::nullopt;
    last.applied = SessionReducer::afterApplying(last.applied, message.ts, message.made);

    // Any local program can write to the socket; a conversation id that could
    // not safely reach the launcher's command line is not recorded.
    Session& session = m_sessions[*index];
    // New means named, different from the recorded one and safe. An unsafe id leaves the old
    // conversation in place, together with its transcript.
    const bool newConversation = message.claudeSession && session.claudeSessionID != message.claudeSession
        && SessionLauncher::isSafeConversationID(*message.claudeSession);
    if (newConversation) {
        session.claudeSessionID = message.claudeSession;
        changedSession(session.id, SessionField::ClaudeSessionID);
    }
    // The transcript belongs to the conversation: a new one from a hook that
    // does not name its file must not keep the old conversation's.
    std::optional<std::string> transcript = newConversation ? std::nullopt : session.transcriptPath;
    // A path that fails the check is passed over: the old transcript stays for the same
    // conversation, and a new conversation has none until a hook names it.
    if (message.transcriptPath && isTranscriptPath(*message.transcriptPath))
        transcript = message.transcriptPath;
    if (transcript != session.transcriptPath) {
        session.transcriptPath = std::move(transcript);
        changedSession(session.id, SessionField::TranscriptPath);
    }
    // Claude Code spoke: whatever the state, it is not stale.
    if (session.stateUnsure) {
        // Done here and not left to setState, which returns early when the state is the same and
        // would then leave the mark standing.
        session.stateUnsure = false;
        changedSession(session.id, SessionField::State);
    }
    // Counts applied messages, including those that leave the state as it is, so that idleShown
    // can tell whether Claude Code has spoken since.
    ++last.count;
    last.event = message.event ? std::optional(message.event->value()) : std::nullopt;
    const SessionState next = SessionReducer::apply(message, m_sessions[*index].state);
    // Gives a transition just when the kind of state changes, so the caller hears nothing of a
    // message that left the session as it was.
    return setState(*index, next);
}

void WorkspaceStore::processStarted(const Support::Uuid& sessionID)
{
    Operation operation(*this);
    auto index = sessionIndex(sessionID);
    // Clears the mark once; a further call finds it false and announces nothing.
    if (!index || !m_sessions[*index].launchPending)
        return;
    m_sessions[*index].launchPending = false;
    changedSession(sessionID, SessionField::State);
}

std::uint64_t WorkspaceStore::hookCount(const Support::Uuid& sessionID) const
{
    auto known = m_lastHooks.find(sessionID);
    // A session that no hook has reached counts 0, the same as an unknown one.
    return known == m_lastHooks.end() ? 0 : known->second.count;
}

std::optional<StateTransition> WorkspaceStore::idleShown(const Support::Uuid& sessionID, std::uint64_t hooksWhenShown)
{
    Operation operation(*this);
    auto index = sessionIndex(sessionID);
    // The caller passes the hookCount it read when the idle sign was seen. If it read 4 and the
    // count is now 5, a hook came in between and its state is the newer word, so the sign is
    // dropped.
    if (!index || !m_sessions[*index].state.is<SessionState::Working>() || hookCount(sessionID) != hooksWhenShown)
        return std::nullopt;
    // The last event also decides whether an idle sign may end the turn. With no hook recorded
    // there is nothing against it, and the session goes idle.
    if (auto last = m_lastHooks.find(sessionID); last != m_lastHooks.end() && !SessionReducer::idleSignEndsTurn(last->second.event))
        return std::nullopt;
    return setState(*index, SessionState::idle());
}

void WorkspaceStore::setStateUnsure(const Support::Uuid& sessionID, bool unsure)
{
    Operation operation(*this);
    auto index = sessionIndex(sessionID);
    if (!index)
        return;
    Session& session = m_sessions[*index];
    // The mark can be set just on a working session, but it can be cleared in whatever state the
    // session is.
    if (unsure && !session.state.is<SessionState::Working>())
        return;
    if (session.stateUnsure == unsure)
        return;
    session.stateUnsure = unsure;
    changedSession(sessionID, SessionField::State);
}

std::optional<StateTransition> WorkspaceStore::setState(std::size_t index, const SessionState& state)
{
    Session& session = m_sessions[index];
    // An equal state changes nothing, not even the unsure mark, so callers that need it gone must
    // clear it themselves.
    if (session.state == state)
        return std::nullopt;
    const SessionState old = session.state;
    session.state = state;
    // Adds 1 on entering the waiting state, takes 1 off on leaving it, and adds 0 when both states
    // wait or neither does.
    m_waiting += int(state.is<SessionState::Waiting>()) - int(old.is<SessionState::Waiting>());
    session.stateUnsure = false;
    changedSession(session.id, SessionField::State);
    // The same kind with other details is stored and announced, but stateSince goes on counting
    // from the first of them and no transition is returned.
    if (old.sameKind(state))
        return std::nullopt;
    write(session.stateSince, m_now(), session.id, SessionField::StateSince);
    return StateTransition{m_sessions[index].id, old, state};
}

std::optional<StateTransition> WorkspaceStore::processExited(const Support::Uuid& sessionID, std::int32_t code)
{
    Operation operation(*this);
    auto index = sessionIndex(sessionID);
    if (!index)
        return std::nullopt;
    // Accepted from whatever state the session is in; a second exit with the same code finds an
    // equal state and reports nothing.
    return setState(*index, SessionState::exited(code));
}

std::optional<StateTransition> WorkspaceStore::interrupted(const Support::Uuid& sessionID)
{
    Operation operation(*this);
    auto index = sessionIndex(sessionID);
    if (!index)
        return std::nullopt;
    const SessionState& state = m_sessions[*index].state;
    // There is a turn to interrupt just while the session works or waits; an exited or starting
    // session must not become idle by this.
    if (!state.is<SessionState::Working>() && !state.is<SessionState::Waiting>())
        return std::nullopt;
    return setState(*index, SessionState::idle());
}

void WorkspaceStore::restarted(const Support::Uuid& sessionID)
{
    Operation operation(*this);
    auto index = sessionIndex(sessionID);
    if (!index)
        return;
    Session& session = m_sessions[*index];
    session.stateUnsure = false;
    // This method writes the state without setState, so it has to take the session out of the
    // waiting count itself, before the old state is overwritten. startState never gives a waiting
    // state, so nothing is added back.
    if (session.state.is<SessionState::Waiting>())
        --m_waiting;
    write(session.state, startState(session.kind), sessionID, SessionField::State);
    // The time starts afresh even when the session was already in its start state, and no
    // transition is returned to the caller.
    write(session.stateSince, m_now(), sessionID, SessionField::StateSince);
}

} // namespace TalvoCore::Workspace
