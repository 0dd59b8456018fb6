#include "TalvoCore/Workspace/WorkspaceFileParts.h"

#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Workspace/WorkspaceSnapshot.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace TalvoCore::Workspace {

namespace {

// The file is the snapshot's object written pretty with sorted keys: its
// members two spaces deep, the elements of its lists four.
constexpr std::size_t kMemberIndent = 2;
constexpr std::size_t kElementIndent = 4;

std::shared_ptr<const std::string> partOf(const Json::Value& value)
{
    std::string text(kElementIndent, ' ');
    text += Json::prettyNested(value, kElementIndent);
    text += ",\n";
    return std::make_shared<const std::string>(std::move(text));
}

// A list member as the pretty writer puts it: "[]" when empty, else each
// element on lines of its own, separated by commas.
template <typename Parts>
void appendList(WorkspaceStateFile::Encoded& text, std::string& member, std::string_view key, std::size_t count, Parts&& part)
{
    member.append(kMemberIndent, ' ');
    member += '"';
    member += key;
    member += "\": ";
    if (count == 0) {
        member += "[],\n";
        return;
    }
    member += "[\n";
    text.append(std::make_shared<const std::string>(std::exchange(member, {})));
    for (std::size_t i = 0; i + 1 < count; ++i)
        text.append(part(i));
    const std::string& last = *part(count - 1);
    text.append(std::make_shared<const std::string>(last.substr(0, last.size() - 2) + "\n"));
    member.append(kMemberIndent, ' ');
    member += "],\n";
}

void appendId(std::string& member, std::string_view key, const std::optional<Support::Uuid>& id)
{
    if (!id)
        return;
    member.append(kMemberIndent, ' ');
    member += '"';
    member += key;
    member += "\": \"";
    member += id->text();
    member += "\",\n";
}

} // namespace

WorkspaceFileParts::WorkspaceFileParts(const WorkspaceStore& store)
    : m_store(store)
{
}

void WorkspaceFileParts::note(const StoreChange& change)
{
    // Sessions added or removed, or a saved field of one: only those parts
    // go (made again when the text is next asked for). A hook message that
    // moves a state names no saved field and leaves every part as it is.
    for (const Support::Uuid& id : change.removedSessions)
        m_sessions.erase(id);
    for (const Support::Uuid& id : change.addedSessions)
        m_sessions.erase(id);
    for (const auto& [id, fields] : change.changedSessions)
        if (fields.empty() || std::any_of(fields.begin(), fields.end(), isSavedSessionField))
            m_sessions.erase(id);
    for (const Support::Uuid& id : change.projectIDs)
        m_projects.erase(id);
    if (change.names(StoreProperty::Layouts))
        m_layoutsChanged = true;
    if (change.changesSavedSessions() || change.names(StoreProperty::Projects) || change.names(StoreProperty::Layouts)
        || change.names(StoreProperty::ActiveProjectID) || change.names(StoreProperty::FocusedSessionID))
        m_changed = true;
}

const WorkspaceFileParts::Part& WorkspaceFileParts::sessionPart(std::size_t index)
{
    const Session& session = m_store.sessions()[index];
    auto [part, made] = m_sessions.try_emplace(session.id);
    if (made) {
        part->second = partOf(WorkspaceStore::saved(session).toJson());
        ++m_made;
    }
    return part->second;
}

const WorkspaceFileParts::Part& WorkspaceFileParts::projectPart(std::size_t index)
{
    const Project& project = m_store.projects()[index];
    auto [part, made] = m_projects.try_emplace(project.id);
    if (made) {
        part->second = partOf(project.toJson());
        ++m_made;
    }
    return part->second;
}

const WorkspaceFileParts::Part& WorkspaceFileParts::layoutPart(const Support::Uuid& projectID, const LayoutNode& tree)
{
    auto [part, made] = m_layouts.try_emplace(projectID);
    // A tree is compared only after the layouts were written: a project's
    // layout changes without naming the project.
    if (made || (m_layoutsChanged && !(part->second.tree == tree))) {
        part->second.tree = tree;
        part->second.text = partOf(WorkspaceSnapshot::SavedLayout{projectID, tree}.toJson());
        ++m_made;
    }
    return part->second.text;
}

std::size_t WorkspaceFileParts::prepare(std::size_t count)
{
    // Each list is walked on from where the last slice stopped, so a slice
    // costs its own parts, not a walk of the whole workspace: slices of a
    // large workspace's start would otherwise cost the square of its size.
    // A part dropped behind the walk (a saved field changed) is found when
    // the walk comes round again, or made with the next text.
    const auto makeMissing = [&](const auto& records, const auto& parts, std::size_t& next,
                                 const Part& (WorkspaceFileParts::*make)(std::size_t)) {
        for (std::size_t seen = 0; seen < records.size() && parts.size() < records.size() && count > 0; ++seen) {
            if (next >= records.size())
                next = 0;
            if (!parts.count(records[next].id)) {
                (this->*make)(next);
                --count;
            }
            ++next;
        }
        // Every part kept is one of a record now in the list (note() drops
        // the others), so what is missing is the difference.
        return records.size() - std::min(parts.size(), records.size());
    };
    const std::size_t sessions = makeMissing(m_store.sessions(), m_sessions, m_nextSession, &WorkspaceFileParts::sessionPart);
    const std::size_t projects = makeMissing(m_store.projects(), m_projects, m_nextProject, &WorkspaceFileParts::projectPart);
    // The layouts too, or the first save makes every project's at once (2,000
    // of them in a large workspace, while hook messages wait). A part kept
    // for a layout that is gone does not count: the walk goes by the store's.
    std::size_t layouts = 0;
    const auto& trees = m_store.layouts();
    auto tree = trees.lower_bound(m_nextLayout);
    for (std::size_t seen = 0; seen < trees.size(); ++seen, ++tree) {
        if (tree == trees.end())
            tree = trees.begin();
        if (m_layouts.count(tree->first))
            continue;
        if (count == 0) {
            ++layouts;
            continue;
        }
        layoutPart(tree->first, tree->second);
        m_nextLayout = tree->first;
        --count;
    }
    return sessions + projects + layouts;
}

WorkspaceStateFile::Encoded WorkspaceFileParts::text()
{
    const auto& sessions = m_store.sessions();
    const auto& projects = m_store.projects();
    // The layouts in the order of the projects that have one; a tree kept
    // for an id that is no project is not saved.
    std::vector<std::pair<const Support::Uuid*, const LayoutNode*>> layouts;
    layouts.reserve(projects.size());
    for (const Project& project : projects)
        if (auto tree = m_store.layouts().find(project.id); tree != m_store.layouts().end())
            layouts.emplace_back(&project.id, &tree->second);

    WorkspaceStateFile::Encoded text;
    text.pieces.reserve(sessions.size() + projects.size() + layouts.size() + 8);
    std::string member = "{\n";
    appendId(member, "activeProjectID", m_store.activeProjectID());
    appendId(member, "focusedSessionID", m_store.focusedSessionID());
    appendList(text, member, "layouts", layouts.size(),
               [&](std::size_t i) { return layoutPart(*layouts[i].first, *layouts[i].second); });
    appendList(text, member, "projects", projects.size(), [&](std::size_t i) { return projectPart(i); });
    appendList(text, member, "sessions", sessions.size(), [&](std::size_t i) { return sessionPart(i); });
    member.append(kMemberIndent, ' ');
    member += "\"version\": 1\n}\n";
    text.append(std::make_shared<const std::string>(std::move(member)));
    // Parts of layouts that are gone go too, once compared.
    if (m_layoutsChanged && m_layouts.size() > layouts.size())
        std::erase_if(m_layouts, [this](const auto& entry) { return !m_store.layouts().count(entry.first); });
    m_layoutsChanged = false;
    m_changed = false;
    return text;
}

} // namespace TalvoCore::Workspace
