#pragma once

// What the workspace file's format defines at each place: the members an
// object may have, the elements of an array. Both readings that pass over
// what the format does not define (the one that builds the document, and the
// one that streams a file too large to hold) walk these, so they keep the
// same members.

#include "TalvoCore/Workspace/WorkspaceFileRecords.h"

#include <string_view>
#include <utility>
#include <vector>

namespace TalvoCore::Workspace::WorkspaceFileDecoder {

struct Shape {
    enum class Kind { Scalar, Object, Array };
    Kind kind = Kind::Scalar;
    std::vector<std::pair<std::string_view, const Shape*>> members;
    const Shape* element = nullptr;
    /// Where an object of this shape stands, for naming a member passed
    /// over ("w sesjach").
    std::string_view where;

    /// The shape of member `key`; nullptr when the format does not define it.
    const Shape* member(std::string_view key) const
    {
        for (const auto& [name, shape] : members)
            if (name == key)
                return shape;
        return nullptr;
    }
};

struct Shapes {
    Shape scalar;
    Shape node{Shape::Kind::Object, {}, nullptr, "w węzłach układów paneli"};
    Shape pane{Shape::Kind::Object, {}, nullptr, "w panelach układów"};
    Shape split{Shape::Kind::Object, {}, nullptr, "w podziałach układów paneli"};
    Shape children{Shape::Kind::Array, {}, nullptr, {}};
    Shape button{Shape::Kind::Object, {}, nullptr, "w przyciskach poleceń"};
    Shape buttons{Shape::Kind::Array, {}, nullptr, {}};
    Shape worktree{Shape::Kind::Object, {}, nullptr, "w opisach kopii repozytorium"};
    Shape project{Shape::Kind::Object, {}, nullptr, "w projektach"};
    Shape projects{Shape::Kind::Array, {}, nullptr, {}};
    Shape session{Shape::Kind::Object, {}, nullptr, "w sesjach"};
    Shape sessions{Shape::Kind::Array, {}, nullptr, {}};
    Shape layout{Shape::Kind::Object, {}, nullptr, "w układach paneli"};
    Shape layouts{Shape::Kind::Array, {}, nullptr, {}};
    Shape root{Shape::Kind::Object, {}, nullptr, "na najwyższym poziomie pliku"};

    Shapes()
    {
        node.members = {{"pane", &pane}, {"split", &split}};
        pane.members = {{"_0", &scalar}};
        split.members = {{"axis", &scalar}, {"children", &children}};
        children.element = &node;
        button.members = {{"id", &scalar}, {"name", &scalar}, {"text", &scalar}, {"target", &scalar}};
        buttons.element = &button;
        worktree.members = {{"repo", &scalar}, {"branch", &scalar}, {"base", &scalar}};
        project.members = {{"id", &scalar}, {"name", &scalar}, {"path", &scalar}, {"worktree", &worktree},
                           {"buttons", &buttons}};
        projects.element = &project;
        // Every member of a session holds a single value.
        for (std::string_view name : WorkspaceFileRecords::names(WorkspaceFileRecords::kSession))
            session.members.emplace_back(name, &scalar);
        sessions.element = &session;
        layout.members = {{"projectID", &scalar}, {"layout", &node}};
        layouts.element = &layout;
        root.members = {{"version", &scalar},         {"projects", &projects},
                        {"sessions", &sessions},      {"layouts", &layouts},
                        {"activeProjectID", &scalar}, {"focusedSessionID", &scalar}};
    }
};

/// The one set of shapes, built on first use.
inline const Shapes& shapes()
{
    static const Shapes instance;
    return instance;
}

} // namespace TalvoCore::Workspace::WorkspaceFileDecoder
