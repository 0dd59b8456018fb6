#pragma once

// The workspace file's text kept part by part for one store, so that a save
// encodes what changed since the last one instead of the whole workspace:
// each session, project and layout as the file holds it. text() hands out the
// parts themselves as the pieces of the file's text (they are never changed,
// only replaced), whose bytes are always exactly those that
// WorkspaceStateFile::encoded gives for the store's snapshot(), without
// making that snapshot or copying the text into one block.
//
// A session's part is made again when the store names one of its saved
// fields changed (note), a project's when the store names the project, a
// layout's when its tree differs from the one it was made of. Parts not made
// yet are made at the next text(), or a slice at a time by prepare().
//
// On the store's thread, like the store.

#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Workspace/LayoutNode.h"
#include "TalvoCore/Workspace/WorkspaceStateFile.h"

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

namespace TalvoCore::Workspace {

class WorkspaceStore;
struct StoreChange;

class WorkspaceFileParts {
public:
    explicit WorkspaceFileParts(const WorkspaceStore& store);

    /// What one operation of the store changed (WorkspaceStore::subscribe).
    void note(const StoreChange& change);

    /// Whether the file's text may differ from the last text(): the store
    /// changed something the file holds since.
    bool changed() const { return m_changed; }

    /// The file's text for the store as it stands.
    WorkspaceStateFile::Encoded text();

    /// Makes up to `count` parts not made yet, sessions first, then projects
    /// and layouts; the number of parts still missing after it.
    std::size_t prepare(std::size_t count);

    /// Parts made so far (tests).
    std::size_t partsMade() const { return m_made; }

private:
    /// An element of one of the file's lists: its lines four spaces deep,
    /// followed by ",\n" (the list's last element drops the comma).
    using Part = std::shared_ptr<const std::string>;
    struct Layout {
        LayoutNode tree;
        Part text;
    };

    const Part& sessionPart(std::size_t index);
    const Part& projectPart(std::size_t index);
    const Part& layoutPart(const Support::Uuid& projectID, const LayoutNode& tree);

    const WorkspaceStore& m_store;
    std::unordered_map<Support::Uuid, Part, Support::UuidHash> m_sessions;
    std::unordered_map<Support::Uuid, Part, Support::UuidHash> m_projects;
    std::unordered_map<Support::Uuid, Layout, Support::UuidHash> m_layouts;
    /// Where prepare() goes on walking each list.
    std::size_t m_nextSession = 0;
    std::size_t m_nextProject = 0;
    /// The project whose layout prepare() made last.
    Support::Uuid m_nextLayout;
    bool m_changed = true;
    /// The layouts were written since their parts were compared with them.
    bool m_layoutsChanged = true;
    std::size_t m_made = 0;
};

} // namespace TalvoCore::Workspace
