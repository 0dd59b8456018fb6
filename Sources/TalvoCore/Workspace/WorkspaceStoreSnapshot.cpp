// The store's side of persistence: the snapshot it saves and the restore that
// fills an empty store from one. A snapshot comes from a file, so restore
// trusts nothing in it: whatever a damaged or hand-edited file holds, every
// restored session ends up with exactly one pane.

#include "TalvoCore/Workspace/WorkspaceStore.h"
#include "TalvoCore/Support/HugePages.h"
#include "TalvoCore/Workspace/WorkspaceFileRecords.h"

#include <algorithm>
#include <climits>
#include <string_view>
#include <sys/stat.h>
#include <cstdlib>
#include <iterator>
#include <map>
#include <functional>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace TalvoCore::Workspace {

namespace {

// The ids a project's layout must show, sorted, and which of them a pane
// already shows: two blocks of memory for a project, however many panes.
class WantedPanes {
public:
    // Kept from project to project, so that its two blocks are made once.
    void assign(std::span<const Support::Uuid> ids)
    {
        m_ids.assign(ids.begin(), ids.end());
        std::sort(m_ids.begin(), m_ids.end());
        m_ids.erase(std::unique(m_ids.begin(), m_ids.end()), m_ids.end());
        unshow();
    }

    // Every id as not shown yet.
    void unshow() { m_shown.assign(m_ids.size(), false); }

    // Whether every wanted id was shown.
    bool allShown() const { return std::find(m_shown.begin(), m_shown.end(), false) == m_shown.end(); }

    bool contains(const Support::Uuid& id) const { return std::binary_search(m_ids.begin(), m_ids.end(), id); }

    // Marks the id shown; false when it is not wanted or already shown.
    bool show(const Support::Uuid& id)
    {
        const auto at = std::lower_bound(m_ids.begin(), m_ids.end(), id);
        if (at == m_ids.end() || *at != id)
            return false;
        const auto index = static_cast<std::size_t>(at - m_ids.begin());
        if (m_shown[index])
            return false;
        m_shown[index] = true;
        return true;
    }

private:
    std::vector<Support::Uuid> m_ids;
    std::vector<bool> m_shown;
};

// Keeps the first pane of every wanted id; later ones would show one
// session twice, and a pane of a session that is not restored shows nothing.
std::optional<LayoutNode> keptPanes(const LayoutNode& node, WantedPanes& wanted)
{
    if (node.isPane()) {
        if (!wanted.show(node.sessionID))
            return std::nullopt;
        return node;
    }
    std::vector<LayoutNode> children;
    children.reserve(node.children.size());
    for (const LayoutNode& child : node.children)
        if (auto kept = keptPanes(child, wanted))
            children.push_back(std::move(*kept));
    return LayoutNode::split(node.axis, std::move(children));
}

// Whether the tree is as removing() leaves one: no split empty or of one
// child, none inside another of its own axis.
bool isNormal(const LayoutNode& node)
{
    if (node.isPane())
        return true;
    if (node.children.size() < 2)
        return false;
    for (const LayoutNode& child : node.children)
        if (!child.isPane() && (child.axis == node.axis || !isNormal(child)))
            return false;
    return true;
}

// Whether each pane shows a wanted id not shown before.
bool showsOnlyWanted(const LayoutNode& node, WantedPanes& wanted)
{
    if (node.isPane())
        return wanted.show(node.sessionID);
    return std::all_of(node.children.begin(), node.children.end(),
                       [&](const LayoutNode& child) { return showsOnlyWanted(child, wanted); });
}

// A tree holding exactly the panes of `ids`, starting from the saved one,
// which is taken as it is when it holds them already (as a file the program
// wrote does). A workspace may hold hundreds of thousands of sessions: every
// step is one walk of the tree or of the ids, none looks an id up in a list.
std::optional<LayoutNode> repairedLayout(LayoutNode* saved, std::span<const Support::Uuid> ids, WantedPanes& wanted)
{
    wanted.assign(ids);
    if (saved && !ids.empty() && isNormal(*saved) && showsOnlyWanted(*saved, wanted) && wanted.allShown())
        return std::move(*saved);
    wanted.unshow();
    std::optional<LayoutNode> tree;
    if (saved) {
        tree = keptPanes(*saved, wanted);
        // Removing an id the tree does not hold normalises it: empty and
        // one-child splits go, so a tree without panes becomes no tree. The
        // nil id is such an id unless a hand-written file gave it to a
        // session (a random one would ask the system for randomness for
        // every project). A tree already normal is not copied again.
        if (tree && !isNormal(*tree)) {
            Support::Uuid absent;
            if (wanted.contains(absent))
                absent = Support::Uuid::random();
            tree = tree->removing(absent);
        }
    }
    std::vector<LayoutNode> missing;
    for (const Support::Uuid& id : ids)
        if (wanted.show(id))
            missing.push_back(LayoutNode::pane(id));
    if (missing.empty())
        return tree;
    if (!tree) {
        tree = std::move(missing.front());
        missing.erase(missing.begin());
        if (missing.empty())
            return tree;
    }
    // Each missing pane goes beside the last one, in columns: into the last
    // pane's parent when that runs in columns, else into a new column split
    // that takes the last pane's place (and that the next ones then join).
    LayoutNode* parent = nullptr;
    LayoutNode* last = &*tree;
    while (!last->isPane()) {
        parent = last;
        last = &last->children.back();
    }
    if (parent && parent->axis == SplitAxis::Columns) {
        std::move(missing.begin(), missing.end(), std::back_inserter(parent->children));
    } else {
        missing.insert(missing.begin(), std::move(*last));
        *last = LayoutNode::split(SplitAxis::Columns, std::move(missing));
    }
    return tree;
}

// The folder a saved project's path leads to. The store keeps paths
// resolved (links and ".." taken out), and everything judged by a project's
// folder is judged by where it really is; a file written by hand or by an
// older version may hold another spelling. A path that does not resolve now
// (a drive not mounted) stays as it was saved.
std::string resolvedFolder(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return path;
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return path;
    return buffer;
}

// resolvedFolder for many projects, most of them side by side in a few
// folders: each parent folder is resolved once (a full resolution reads every
// step of the path), and a last step that is a plain name, not a link, adds
// itself to it; anything else is resolved whole.
class FolderResolver {
public:
    // Most paths are resolved already (the store saves them so): those are
    // left as they are, with no string made, since the projects of a large
    // workspace are resolved beside other work that allocates.
    void resolve(std::string& path)
    {
        const std::size_t slash = path.rfind('/');
        if (path.empty() || path.front() != '/' || slash == std::string::npos || slash + 1 == path.size()
            || path.find("//") != std::string::npos) {
            path = resolvedFolder(path);
            return;
        }
        const std::string_view name = std::string_view(path).substr(slash + 1);
        struct stat st {};
        if (name == "." || name == ".." || ::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
            path = resolvedFolder(path);
            return;
        }
        m_parent.assign(path, 0, slash == 0 ? 1 : slash);
        auto known = m_parents.find(m_parent);
        if (known == m_parents.end())
            known = m_parents.emplace(m_parent, resolvedFolder(m_parent)).first;
        const std::string& base = known->second;
        if (base == m_parent)
            return;
        path = base == "/" ? "/" + std::string(name) : base + "/" + std::string(name);
    }

private:
    std::unordered_map<std::string, std::string> m_parents;
    std::string m_parent; // reused from path to path
};

// Each field of a saved session with the store's field it is saved from and
// restored to; a member of the file's table with no field here fails to
// compile.
template <typename Saved, typename Live>
struct KeptField {
    Saved WorkspaceSnapshot::SavedSession::*saved;
    Live Session::*live;
};

template <typename Saved, typename Live>
KeptField(Saved WorkspaceSnapshot::SavedSession::*, Live Session::*) -> KeptField<Saved, Live>;

constexpr std::tuple kKeptFields{
    KeptField{&WorkspaceSnapshot::SavedSession::id, &Session::id},
    KeptField{&WorkspaceSnapshot::SavedSession::projectID, &Session::projectID},
    KeptField{&WorkspaceSnapshot::SavedSession::kind, &Session::kind},
    KeptField{&WorkspaceSnapshot::SavedSession::title, &Session::title},
    KeptField{&WorkspaceSnapshot::SavedSession::titleIsCustom, &Session::titleIsCustom},
    KeptField{&WorkspaceSnapshot::SavedSession::claudeSessionID, &Session::claudeSessionID},
    KeptField{&WorkspaceSnapshot::SavedSession::filePath, &Session::filePath},
    KeptField{&WorkspaceSnapshot::SavedSession::showDiff, &Session::showDiff},
};

constexpr bool keepsEverySavedField()
{
    bool all = true;
    WorkspaceFileRecords::forEach(WorkspaceFileRecords::kSession, [&](const auto& each) {
        bool kept = false;
        WorkspaceFileRecords::forEach(kKeptFields, [&](const auto& field) {
            if constexpr (std::is_same_v<decltype(field.saved), decltype(each.field)>)
                kept = kept || field.saved == each.field;
        });
        all = all && kept;
    });
    return all;
}

static_assert(keepsEverySavedField(), "every field of a saved session needs its field of the store in kKeptFields");

template <typename Value>
void saveField(Value& saved, const Value& live)
{
    saved = live;
}

// A view's diff is saved only when shown: never false in a snapshot.
void saveField(std::optional<bool>& saved, bool live)
{
    saved = live ? std::optional<bool>(true) : std::nullopt;
}

template <typename Value>
void restoreField(Value& live, Value& saved)
{
    live = std::move(saved);
}

void restoreField(bool& live, std::optional<bool>& saved)
{
    live = saved.value_or(false);
}

} // namespace

// Kept beside snapshot(), which decides what is saved: a field saved there
// and not named here would be lost by an autosave that never comes.
bool isSavedSessionField(SessionField field)
{
    switch (field) {
    case SessionField::Title:
    case SessionField::ClaudeSessionID:
    case SessionField::File:
        return true;
    case SessionField::State:
    case SessionField::StateSince:
    case SessionField::TranscriptPath:
    case SessionField::Cost:
        return false;
    }
    return true;
}

WorkspaceSnapshot::SavedSession WorkspaceStore::saved(const Session& session)
{
    WorkspaceSnapshot::SavedSession saved;
    WorkspaceFileRecords::forEach(kKeptFields, [&](const auto& field) { saveField(saved.*field.saved, session.*field.live); });
    return saved;
}

WorkspaceSnapshot WorkspaceStore::snapshot() const
{
    WorkspaceSnapshot snapshot;
    snapshot.version = 1;
    snapshot.projects = m_projects;
    snapshot.sessions.reserve(m_sessions.size());
    for (const Session& session : m_sessions)
        snapshot.sessions.push_back(saved(session));
    for (const Project& project : m_projects) {
        auto layout = m_layouts.find(project.id);
        if (layout != m_layouts.end())
            snapshot.layouts.push_back({project.id, layout->second});
    }
    snapshot.activeProjectID = m_activeProjectID;
    snapshot.focusedSessionID = m_focusedSessionID;
    return snapshot;
}

void WorkspaceStore::restore(const WorkspaceSnapshot& snapshot)
{
    if (!m_sessions.empty() || !m_projects.empty())
        return;
    restore(restored(snapshot, m_now));
}

WorkspaceStore::Restored WorkspaceStore::restored(WorkspaceSnapshot snapshot, const Clock& now,
                                                  Support::Executor& executor)
{
    // What the records keep is moved out of the snapshot, not copied: a
    // large start makes them beside other work that allocates, and every
    // copy of a text or a layout waited on malloc's lock.
    Restored result;
    // A project id listed twice would make one set of sessions appear under
    // two projects; the first one stays. Each kept project's place in the list.
    Support::UuidIndex projectAt;
    projectAt.reserve(snapshot.projects.size());
    std::size_t keptProjects = 0;
    for (const Project& project : snapshot.projects)
        keptProjects += projectAt.emplace(project.id, keptProjects) ? 1 : 0;
    if (keptProjects == snapshot.projects.size()) {
        result.projects = std::move(snapshot.projects);
    } else {
        result.projects.reserve(keptProjects);
        for (Project& project : snapshot.projects)
            if (projectAt.find(project.id) == result.projects.size())
                result.projects.push_back(std::move(project));
    }

    const auto restorable = [&](const WorkspaceSnapshot::SavedSession& saved) {
        return projectAt.find(saved.projectID) && (saved.kind != SessionKind::File || saved.filePath);
    };
    // One id, one pane: of the restorable sessions sharing an id the first
    // stays. Found by sorting, not hashing: one block of memory instead of a
    // node for each of tens of thousands.
    std::vector<std::pair<Support::Uuid, std::size_t>> byID;
    byID.reserve(snapshot.sessions.size());
    for (std::size_t i = 0; i < snapshot.sessions.size(); ++i)
        if (restorable(snapshot.sessions[i]))
            byID.emplace_back(snapshot.sessions[i].id, i);
    std::sort(byID.begin(), byID.end());
    std::vector<bool> kept(snapshot.sessions.size());
    for (std::size_t k = 0; k < byID.size(); ++k)
        kept[byID[k].second] = k == 0 || byID[k].first != byID[k - 1].first;

    // Each project's sessions, in their saved order, side by side in one
    // list: the sessions of project p are ids[start[p], start[p + 1]).
    std::vector<std::size_t> start(result.projects.size() + 1);
    for (std::size_t i = 0; i < snapshot.sessions.size(); ++i)
        if (kept[i])
            ++start[*projectAt.find(snapshot.sessions[i].projectID) + 1];
    for (std::size_t p = 1; p < start.size(); ++p)
        start[p] += start[p - 1];
    std::vector<Support::Uuid> ids(start.back());
    {
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < snapshot.sessions.size(); ++i)
            if (kept[i])
                ids[next[*projectAt.find(snapshot.sessions[i].projectID)]++] = snapshot.sessions[i].id;
    }
    const auto idsOf = [&](std::size_t project) {
        return std::span<const Support::Uuid>(ids).subspan(start[project], start[project + 1] - start[project]);
    };

    // Only the first layout saved for a project counts.
    std::vector<LayoutNode*> savedLayouts(result.projects.size());
    for (WorkspaceSnapshot::SavedLayout& layout : snapshot.layouts)
        if (auto at = projectAt.find(layout.projectID); at && !savedLayouts[*at])
            savedLayouts[*at] = &layout.layout;
    // The first or the second half of the projects.
    const auto halfOfProjects = [&](bool first) {
        const std::size_t half = result.projects.size() / 2;
        return first ? std::pair<std::size_t, std::size_t>(0, half) : std::pair(half, result.projects.size());
    };

    // Parts of the work that share nothing they change, beside each other on
    // a large workspace (a start waits for them): the sessions' records, the
    // projects' folders, the layouts, the ids that the restore's change
    // names and the store's index of the sessions. Each of them touches new
    // memory, which is most of what it costs.
    std::map<Support::Uuid, LayoutNode> otherLayouts;
    const std::function<void(std::size_t)> parts = [&](std::size_t part) {
        switch (part) {
        case 0: {
            result.sessions.reserve(Support::hugePageCapacity(ids.size(), sizeof(Session)));
            Support::adviseHugePages(result.sessions.data(), result.sessions.capacity() * sizeof(Session));
            for (std::size_t i = 0; i < snapshot.sessions.size(); ++i) {
                if (!kept[i])
                    continue;
                WorkspaceSnapshot::SavedSession& saved = snapshot.sessions[i];
                Session& session = result.sessions.emplace_back();
                WorkspaceFileRecords::forEach(kKeptFields,
                                              [&](const auto& field) { restoreField(session.*field.live, saved.*field.saved); });
                session.state = startState(saved.kind);
                // Waiting for its pane's process to start, which the state does not tell.
                session.launchPending = session.state.is<SessionState::Starting>();
                session.stateSince = now();
            }
            return;
        }
        case 1:
        case 2: {
            // In two halves: a look at each folder is the slowest part.
            FolderResolver folders;
            for (auto [p, end] = halfOfProjects(part == 1); p < end; ++p)
                folders.resolve(result.projects[p].path);
            return;
        }
        case 3:
        case 4: {
            // In two halves too, each into a table of its own.
            auto& layouts = part == 3 ? result.layouts : otherLayouts;
            WantedPanes wanted;
            for (auto [p, end] = halfOfProjects(part == 3); p < end; ++p)
                if (auto tree = repairedLayout(savedLayouts[p], idsOf(p), wanted))
                    layouts.emplace(result.projects[p].id, std::move(*tree));
            return;
        }
        case 5: {
            std::vector<Support::Uuid> sorted;
            sorted.reserve(byID.size());
            for (std::size_t k = 0; k < byID.size(); ++k)
                if (kept[byID[k].second])
                    sorted.push_back(byID[k].first);
            result.sessionIDs = Support::UuidSet(std::move(sorted));
            return;
        }
        default:
            result.sessionIndex.reserve(ids.size());
            for (std::size_t i = 0, place = 0; i < snapshot.sessions.size(); ++i)
                if (kept[i])
                    result.sessionIndex.emplace(snapshot.sessions[i].id, place++);
            return;
        }
    };
    // A handful of sessions is quicker done than handed over.
    constexpr std::size_t kBesideFrom = 2000;
    (snapshot.sessions.size() >= kBesideFrom ? executor : Support::inlineExecutor()).forEach(7, parts);
    result.layouts.merge(otherLayouts);

    if (snapshot.activeProjectID && projectAt.find(*snapshot.activeProjectID))
        result.activeProjectID = snapshot.activeProjectID;
    else if (!result.projects.empty())
        result.activeProjectID = result.projects.front().id;

    // The saved focus counts only for a pane of the active project; else its
    // layout's first pane.
    const auto& active = result.activeProjectID;
    if (snapshot.focusedSessionID && active) {
        const auto activeIDs = idsOf(*projectAt.find(*active));
        if (std::find(activeIDs.begin(), activeIDs.end(), *snapshot.focusedSessionID) != activeIDs.end())
            result.focusedSessionID = snapshot.focusedSessionID;
    }
    if (!result.focusedSessionID && active)
        if (auto layout = result.layouts.find(*active); layout != result.layouts.end()) {
            const LayoutNode* node = &layout->second;
            while (!node->isPane() && !node->children.empty())
                node = &node->children.front();
            if (node->isPane())
                result.focusedSessionID = node->sessionID;
        }
    return result;
}

void WorkspaceStore::restore(Restored records)
{
    Operation operation(*this);
    if (!m_sessions.empty() || !m_projects.empty())
        return;
    assign(m_projects, std::move(records.projects), StoreProperty::Projects);
    m_projectIndex.reset();
    m_sessions = std::move(records.sessions);
    sessionsReordered();
    countWaiting();
    if (records.sessionIndex.size() == m_sessions.size())
        m_sessionIndex = std::move(records.sessionIndex);
    for (const Project& project : m_projects)
        touchProject(project.id);
    if (records.sessionIDs.size() == m_sessions.size()) {
        m_change.addSessionSet(std::move(records.sessionIDs));
    } else {
        std::vector<Support::Uuid> added;
        added.reserve(m_sessions.size());
        for (const Session& session : m_sessions)
            added.push_back(session.id);
        m_change.addSessions(std::move(added));
    }
    if (!records.layouts.empty()) {
        m_layouts = std::move(records.layouts);
        changed(StoreProperty::Layouts);
    }
    assign(m_activeProjectID, records.activeProjectID, StoreProperty::ActiveProjectID);
    assign(m_focusedSessionID, records.focusedSessionID, StoreProperty::FocusedSessionID);
}

} // namespace TalvoCore::Workspace
