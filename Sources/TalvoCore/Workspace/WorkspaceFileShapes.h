#pragma once

// What the workspace file's format defines at each place: the members an
// object may have, the elements of an array. Both readings that pass over
// what the format does not define (the one that builds the document, and the
// one that streams a file too large to hold) walk these, so they keep the
// same members.

#include "TalvoCore/Workspace/WorkspaceFileRecords.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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
        describe(button, WorkspaceFileRecords::kButton);
        buttons.element = &button;
        describe(worktree, WorkspaceFileRecords::kWorktree);
        describe(project, WorkspaceFileRecords::kProject);
        projects.element = &project;
        describe(session, WorkspaceFileRecords::kSession);
        sessions.element = &session;
        layout.members = {{"projectID", &scalar}, {"layout", &node}};
        layouts.element = &layout;
        root.members = {{"version", &scalar},         {"projects", &projects},
                        {"sessions", &sessions},      {"layouts", &layouts},
                        {"activeProjectID", &scalar}, {"focusedSessionID", &scalar}};
    }

private:
    // The members of a record as its table gives them.
    template <typename Members>
    void describe(Shape& shape, const Members& members)
    {
        WorkspaceFileRecords::forEach(members, [&](const auto& each) {
            using Value = typename WorkspaceFileRecords::MemberOf<decltype(each)>::ValueType;
            shape.members.emplace_back(each.name, shapeOf<Value>());
        });
    }

    template <typename Value>
    const Shape* shapeOf() const
    {
        if constexpr (std::is_same_v<Value, std::optional<Git::WorktreeRef>>)
            return &worktree;
        else if constexpr (std::is_same_v<Value, std::optional<std::vector<CommandButton>>>)
            return &buttons;
        else
            return scalarShape<Value>();
    }

    // A member holding one value (or null); a record or list needs its
    // shape named above.
    template <typename Value>
    const Shape* scalarShape() const
    {
        if constexpr (WorkspaceFileRecords::kIsOptional<Value>)
            return scalarShape<typename Value::value_type>();
        static_assert(std::is_arithmetic_v<Value> || std::is_enum_v<Value> || std::is_same_v<Value, std::string>
                          || std::is_same_v<Value, Support::Uuid> || WorkspaceFileRecords::kIsOptional<Value>,
                      "a member that is a record or a list needs a shape of its own");
        return &scalar;
    }
};

/// The one set of shapes, built on first use.
inline const Shapes& shapes()
{
    static const Shapes instance;
    return instance;
}

} // namespace TalvoCore::Workspace::WorkspaceFileDecoder
