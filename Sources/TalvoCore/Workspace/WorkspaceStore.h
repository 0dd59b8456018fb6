#pragma once

// The single owner of the workspace: projects, sessions, one layout tree per
// project, the active project, the focused and zoomed session, the latest
// usage windows and each session's conversation cost. Every change goes
// through its operations; everything else reads it.
//
// Synchronous and single-threaded (the GUI thread). Observers are told once
// per operation, after it, with one StoreChange naming what the operation
// really changed: the properties whose value differs, the sessions it added,
// removed or changed (with their fields) and the projects it touched. A write
// of a value equal to the stored one (a whole property, one field of a
// session or project, one map entry) is no change, and an operation that
// changes nothing tells nobody. So an observer never needs a copy of the
// store to find out what changed, and can update one row instead of
// re-reading the whole list.
//
// Changing the store from inside a notice is an operation of its own, whose
// StoreChange is delivered after the current one has reached every observer,
// never nested inside it. The application still defers its reactions to the
// next turn of the event loop.
//
// Invariants: each project's layout holds exactly one pane per session of the
// project; the focus and the zoom name a session of the active project or
// nothing; the active project exists unless there is none.

#include "TalvoCore/Claude/BridgeMessage.h"
#include "TalvoCore/Claude/HookEvent.h"
#include "TalvoCore/Costs/ConversationCost.h"
#include "TalvoCore/Claude/UsageInfo.h"
#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Support/UuidIndex.h"
#include "TalvoCore/Support/UuidSet.h"
#include "TalvoCore/Support/Executor.h"
#include "TalvoCore/Workspace/CommandButton.h"
#include "TalvoCore/Workspace/LayoutNode.h"
#include "TalvoCore/Workspace/Project.h"
#include "TalvoCore/Workspace/Session.h"
#include "TalvoCore/Workspace/SessionReducer.h"
#include "TalvoCore/Workspace/StateTransition.h"
#include "TalvoCore/Workspace/WorkspaceSnapshot.h"
#include "TalvoCore/Git/WorktreeRef.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace TalvoCore::Workspace {

enum class StoreProperty {
    Projects,
    Sessions,
    Layouts,
    ActiveProjectID,
    FocusedSessionID,
    ZoomedSessionID,
    Usage,
    Costs,
};

/// A session's own fields, as named in a StoreChange.
enum class SessionField {
    Title, ///< title or titleIsCustom
    State, ///< state or launchPending
    StateSince,
    ClaudeSessionID,
    TranscriptPath,
    File, ///< filePath or showDiff
    Cost, ///< its entry in costs, not a field of Session
};

/// Whether the workspace file holds the field; the others (a hook's state,
/// the transcript's path, the cost) live only while the program runs.
bool isSavedSessionField(SessionField field);

/// A project's own fields, as named in a StoreChange.
enum class ProjectField {
    Name,
    Buttons,
};

/// What one operation of the store changed, or several in a row (absorb).
struct StoreChange {
    /// The properties whose value changed, in the order they were first written.
    std::vector<StoreProperty> properties;
    /// Sessions that were not there before; a session added and closed again
    /// is in no set at all.
    Support::UuidSet addedSessions;
    /// Sessions that were there before and are gone.
    Support::UuidSet removedSessions;
    /// Sessions there before and after, with the fields that changed.
    std::map<Support::Uuid, std::set<SessionField>> changedSessions;
    /// Projects added, removed or changed.
    std::set<Support::Uuid> projectIDs;
    std::set<ProjectField> projectFields;

    bool operator==(const StoreChange&) const = default;

    bool names(StoreProperty property) const;
    bool empty() const { return properties.empty(); }
    /// Whether the sessions as the workspace file holds them changed: one
    /// added or removed, or a saved field of one (isSavedSessionField).
    bool changesSavedSessions() const;
    /// Adds what a later change did, as if one operation had done both: a
    /// session added and then removed disappears, a field changed on a
    /// session added since stays part of the addition.
    void absorb(const StoreChange& later);

    // Recording, used by the store.
    void addProperty(StoreProperty property);
    void addSession(const Support::Uuid& id);
    /// addSession for each, for many at once.
    void addSessions(std::vector<Support::Uuid> ids);
    /// The same for ids gathered already: taken whole into a change that adds
    /// and removes none yet.
    void addSessionSet(Support::UuidSet ids);
    void removeSession(const Support::Uuid& id);
    void changeSession(const Support::Uuid& id, SessionField field);
};

class WorkspaceStore {
public:
    /// Seconds since 1970.
    using Clock = std::function<double()>;
    using Observer = std::function<void(const StoreChange&)>;
    /// An observer that may keep the change by moving it out (see subscribeTaking).
    using Taker = std::function<void(StoreChange&)>;
    using SubscriptionID = std::uint64_t;

    /// `shellTitle` is the base title of shell sessions: the name of the
    /// user's login shell ("bash", "zsh", …).
    explicit WorkspaceStore(Clock now = defaultClock(), std::string shellTitle = defaultShellTitle());
    WorkspaceStore(const WorkspaceStore&) = delete;
    WorkspaceStore& operator=(const WorkspaceStore&) = delete;

    static Clock defaultClock();
    /// The last component of the login shell's path (SHELL, else passwd, else /bin/sh).
    static std::string defaultShellTitle();

    // The state.
    const std::vector<Project>& projects() const { return m_projects; }
    const std::vector<Session>& sessions() const { return m_sessions; }
    const std::map<Support::Uuid, LayoutNode>& layouts() const { return m_layouts; }
    const std::optional<Support::Uuid>& activeProjectID() const { return m_activeProjectID; }
    const std::optional<Support::Uuid>& focusedSessionID() const { return m_focusedSessionID; }
    const std::optional<Support::Uuid>& zoomedSessionID() const { return m_zoomedSessionID; }
    const std::optional<Claude::UsageInfo>& usage() const { return m_usage; }
    const std::map<Support::Uuid, Costs::ConversationCost>& costs() const { return m_costs; }

    // Observation.
    /// One call per operation that changed something, after the operation.
    SubscriptionID subscribe(Observer observer);
    /// The same for an observer that keeps what it is told: it is told after
    /// the others and may move the change out (the last such observer is
    /// given the change itself, any other a copy), so that a restore's change
    /// naming every session is not copied to be kept.
    SubscriptionID subscribeTaking(Taker taker);
    /// Safe from inside a notification.
    void unsubscribe(SubscriptionID id);

    // Queries.
    std::optional<LayoutNode> activeLayout() const;
    std::optional<Project> project(const Support::Uuid& id) const;
    std::optional<Session> session(const Support::Uuid& id) const;
    /// The session's place in sessions(), found without a walk of the list.
    std::optional<std::size_t> position(const Support::Uuid& sessionID) const { return sessionIndex(sessionID); }
    std::vector<Session> sessionsIn(const Support::Uuid& projectID) const;
    /// 1-based position of the pane in the active layout. Every pane's
    /// header asks for its own: the numbers are gathered once per change of
    /// the layouts or the active project and then looked up by id.
    std::optional<int> paneNumber(const Support::Uuid& sessionID) const;
    /// Sessions waiting for the user, over all projects (the panel badge);
    /// kept as states change, not counted at each asking.
    int waitingCount() const;
    /// The session belongs to the active project and no other pane is zoomed.
    bool isVisible(const Support::Uuid& sessionID) const;

    // Projects and sessions.
    /// Adds a project for the folder, or activates the one with the same
    /// standardized path (then `name` and `worktree` are ignored).
    Project addProject(std::string_view path, std::optional<std::string> name = std::nullopt,
                       std::optional<Git::WorktreeRef> worktree = std::nullopt);
    void activateProject(const Support::Uuid& id);
    /// Adds a session with its pane beside `splitting`, the focused pane or the
    /// last pane; activates its project and focuses it. `projectID` must name
    /// a project. `resume` is kept only when it is a safe conversation id.
    Session addSession(const Support::Uuid& projectID, SessionKind kind, std::optional<std::string> title = std::nullopt,
                       std::optional<Support::Uuid> splitting = std::nullopt, SplitAxis axis = SplitAxis::Columns,
                       std::optional<std::string> resume = std::nullopt);
    /// Shows the file in the project's one file view, creating it when needed.
    Session openFile(const Support::Uuid& projectID, const std::string& path, bool diff);

    // Focus, cycling, zoom.
    void focus(const Support::Uuid& sessionID);
    void focusPane(int number);
    void focusNeighbor(Direction direction);
    void cycleSession(bool forward);
    /// The first waiting session after the focused one, wrapping around.
    std::optional<Support::Uuid> nextWaitingSessionID() const;
    void toggleZoom();
    void toggleDiff(const Support::Uuid& sessionID);
    /// A drag and drop in the active layout; no target means an outer edge.
    void movePane(const Support::Uuid& sessionID, std::optional<Support::Uuid> target, DropEdge edge);

    // Closing, names, buttons, costs.
    void closeSession(const Support::Uuid& sessionID);
    /// Removes the project, its sessions, their layout and their costs.
    void closeProject(const Support::Uuid& projectID);
    void renameSession(const Support::Uuid& sessionID, std::string_view text);
    void applyAutoTitle(const Support::Uuid& sessionID, std::string_view title);
    void renameProject(const Support::Uuid& projectID, std::string_view text);
    void setButtons(const Support::Uuid& projectID, const std::vector<CommandButton>& buttons);
    void setCost(const Support::Uuid& sessionID, const std::optional<Costs::ConversationCost>& cost);
    /// The open sessions' costs summed per model.
    Costs::ConversationCost totalCost() const;

    // Hook messages and processes.
    /// A usage message merges its windows; a hook message for a known session
    /// records its conversation id and moves its state, unless it arrives
    /// late (SessionReducer::arrivesLate): then it changes nothing. Returns a
    /// transition when the state changed to another case.
    std::optional<StateTransition> handle(const Claude::BridgeMessage& message);
    std::optional<StateTransition> processExited(const Support::Uuid& sessionID, std::int32_t code);
    /// The user interrupted Claude (Esc, a refused permission): Claude Code
    /// sends no hook event for that, the transcript records it. A working or
    /// waiting session becomes idle; any other state is left alone.
    std::optional<StateTransition> interrupted(const Support::Uuid& sessionID);
    /// Back to the start state with a new stateSince; never a transition.
    void restarted(const Support::Uuid& sessionID);
    /// The session's pane started its process: a restored session no longer
    /// waits for its project to be shown.
    void processStarted(const Support::Uuid& sessionID);

    /// Counts the hook messages handled for a session: the number of the
    /// last one, 0 before any. Not observed.
    std::uint64_t hookCount(const Support::Uuid& sessionID) const;
    /// Claude Code showed it is idle (its window title, or its screen once the
    /// pane is quiet) and no hook message
    /// came for the session since the count `hooksWhenShown` was read. Esc
    /// before Claude's first output, or while it thinks before a tool call,
    /// sends no hook and writes nothing to the transcript; this is the only
    /// sign. A working session becomes idle, unless its last hook announced a
    /// tool call: Claude Code then asks its permission question or runs the
    /// tool, and a cancel of either is recorded in the transcript. Any other
    /// state is left alone. The transition is not worth a notification: the
    /// user caused it.
    std::optional<StateTransition> idleShown(const Support::Uuid& sessionID, std::uint64_t hooksWhenShown);
    /// Marks a working session's state as one that may be stale (nothing has
    /// told for a while that it still works), or takes the mark back. Any
    /// change of state, and any hook message, takes it back too.
    void setStateUnsure(const Support::Uuid& sessionID, bool unsure);

    // Persistence.
    WorkspaceSnapshot snapshot() const;
    /// A session as snapshot() saves it.
    static WorkspaceSnapshot::SavedSession saved(const Session& session);
    /// Fills an empty store from a saved workspace, repairing what a damaged
    /// file can hold; ignored when the store holds a project or a session.
    void restore(const WorkspaceSnapshot& snapshot);

    /// What a restore puts in the store, made from a snapshot without one:
    /// all of a restore's work that grows with the workspace, which a start
    /// does on another thread while the window's first parts are made.
    struct Restored {
        std::vector<Project> projects;
        std::vector<Session> sessions;
        std::map<Support::Uuid, LayoutNode> layouts;
        std::optional<Support::Uuid> activeProjectID;
        std::optional<Support::Uuid> focusedSessionID;
        /// The sessions' ids, for the change that announces them.
        Support::UuidSet sessionIDs;
        /// Each session's place in `sessions`, the store's index from the start.
        Support::UuidIndex sessionIndex;
    };
    /// Safe on any thread, with a clock that is: each restored session's state
    /// time is read from `now`, on one of the executor's threads when the
    /// workspace is large (its parts are made there, side by side). What the
    /// records keep is moved out of `snapshot`: a start gives its own.
    static Restored restored(WorkspaceSnapshot snapshot, const Clock& now,
                             Support::Executor& executor = Support::sharedExecutor());
    /// restore, from records made by restored().
    void restore(Restored records);

private:
    struct Subscription {
        SubscriptionID id = 0;
        Observer observer;
        Taker taker; // instead of the observer
        bool active = true;
    };
    SubscriptionID subscribed(Subscription subscription);

    // Marks a public operation: the outermost one delivers the StoreChange.
    class Operation {
    public:
        explicit Operation(WorkspaceStore& store) : m_store(store) { ++m_store.m_operationDepth; }
        ~Operation() { m_store.endOperation(); }
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        WorkspaceStore& m_store;
    };

    /// A new or restored session's state, before anything ran.
    static SessionState startState(SessionKind kind);
    void changed(StoreProperty property);
    void changedSession(const Support::Uuid& id, SessionField field);
    void touchProject(const Support::Uuid& id, std::optional<ProjectField> field = std::nullopt);
    template <typename Value>
    void write(Value& field, Value value, const Support::Uuid& sessionID, SessionField name);
    void endOperation();
    template <typename Value>
    void assign(Value& field, Value value, StoreProperty property);

    void activate(const Support::Uuid& projectID);
    std::vector<Support::Uuid> cycleOrder() const;
    std::optional<StateTransition> setState(std::size_t index, const SessionState& state);
    std::optional<std::size_t> sessionIndex(const Support::Uuid& id) const;
    std::optional<std::size_t> projectIndex(const Support::Uuid& id) const;
    std::optional<Support::Uuid> firstPane(const Support::Uuid& projectID) const;
    /// After m_sessions lost or reordered entries (a new last one keeps the index).
    void sessionsReordered() { m_sessionIndex.reset(); }
    /// m_waiting counted afresh, after many sessions came or went at once.
    void countWaiting();
    std::string defaultTitle(const Support::Uuid& projectID, SessionKind kind) const;

    Clock m_now;
    std::string m_shellTitle;

    std::vector<Project> m_projects;
    std::vector<Session> m_sessions;
    std::map<Support::Uuid, LayoutNode> m_layouts;
    std::optional<Support::Uuid> m_activeProjectID;
    std::optional<Support::Uuid> m_focusedSessionID;
    std::optional<Support::Uuid> m_zoomedSessionID;
    std::optional<Claude::UsageInfo> m_usage;
    std::map<Support::Uuid, Costs::ConversationCost> m_costs;
    struct LastHook {
        std::uint64_t count = 0;
        std::optional<Claude::HookEvent> event; ///< absent when the message named none
        SessionReducer::AppliedMoment applied;  ///< when the messages applied were made
    };
    std::map<Support::Uuid, LastHook> m_lastHooks;
    int m_waiting = 0; ///< sessions whose state is waiting

    // Lookups by id, made on first use after a change. Thousands of panes
    // each ask for their session and number on every change of focus or
    // layout; a walk of the list or the tree for each would grow with the
    // square of the panes.
    mutable std::optional<Support::UuidIndex> m_sessionIndex;
    mutable std::optional<Support::UuidIndex> m_projectIndex;
    mutable std::optional<std::unordered_map<Support::Uuid, int>> m_paneNumbers;

    std::vector<std::shared_ptr<Subscription>> m_subscriptions;
    SubscriptionID m_nextSubscriptionID = 1;
    int m_operationDepth = 0;
    StoreChange m_change;
    std::vector<StoreChange> m_undelivered;
    bool m_deliveringChanges = false;
};

template <typename Value>
void WorkspaceStore::assign(Value& field, Value value, StoreProperty property)
{
    // A value equal to the stored one is no change.
    if (field == value)
        return;
    field = std::move(value);
    changed(property);
}

template <typename Value>
void WorkspaceStore::write(Value& field, Value value, const Support::Uuid& sessionID, SessionField name)
{
    if (field == value)
        return;
    field = std::move(value);
    changedSession(sessionID, name);
}

} // namespace TalvoCore::Workspace
